#pragma once
// The station server played by the test in memory: each call gets the reply
// scripted for its method, and every call is recorded as it came. Give it to a
// StationConnection to test what stands above the server without a process:
//
//     auto fake = std::make_shared<test::FakeStationClient>();
//     fake->Reply("LockTrk", FakeStationClient::Answer::Result(true));
//     StationConnection server(fake->Client());
//
// A "GetPaymentValue" call is scripted and recorded under its request's name
// ("GetVedomiButton") when it has one, as station-sim does.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/station_client.h"

namespace ormisto::test {

class FakeStationClient : public std::enable_shared_from_this<FakeStationClient> {
  public:
    // What one call gets.
    struct Answer {
        static Answer Result(Variant result) {
            return Answer{std::move(result), {}, {}, {}, false};
        }
        // The arguments as the server leaves them.
        static Answer Result(Variant result, std::vector<Variant> args) {
            return Answer{std::move(result), std::move(args), {}, {}, false};
        }
        static Answer Error(std::string text) { return Answer{{}, {}, std::move(text), {}, false}; }
        static Answer LinkFailure(std::string why) {
            return Answer{{}, {}, {}, std::move(why), false};
        }
        static Answer Silence() { return Answer{{}, {}, {}, {}, true}; }

        Variant result;
        // The arguments as the server leaves them; unset: as they went.
        std::optional<std::vector<Variant>> args;
        // An error answer with this text (Windows-1251) instead of a result.
        std::optional<std::string> error;
        // The link fails with this text.
        std::optional<std::string> linkFailure;
        // No answer: the call runs into its deadline.
        bool silent = false;
    };

    struct Call {
        std::string name;  // the method, or the request of "GetPaymentValue"
        std::string method;
        std::vector<Variant> args;
    };

    // Replies of one name are given in turn; the last one stays for the calls
    // after it. A name without replies gets an empty result.
    void Reply(const std::string& name, Answer answer) {
        std::lock_guard guard(lock_);
        replies_[name].push_back(std::move(answer));
    }

    // Connecting fails with this text until cleared.
    void RefuseConnections(std::optional<std::string> why) {
        std::lock_guard guard(lock_);
        refusal_ = std::move(why);
    }

    std::vector<Call> Calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }

    std::vector<Call> Calls(const std::string& name) const {
        std::lock_guard guard(lock_);
        std::vector<Call> named;
        for (const Call& c : calls_)
            if (c.name == name) named.push_back(c);
        return named;
    }

    int Connects() const {
        std::lock_guard guard(lock_);
        return connects_;
    }

    // A client of this server; there may be several, all recorded here.
    std::unique_ptr<StationClient> Client() {
        return std::make_unique<Connection>(shared_from_this());
    }

  private:
    class Connection final : public StationClient {
      public:
        explicit Connection(std::shared_ptr<FakeStationClient> server)
            : server_(std::move(server)) {}

        void Connect(Deadline) override {
            if (connected_) return;
            server_->Connecting();
            connected_ = true;
        }

        void Disconnect() override { connected_ = false; }

        std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                    Deadline deadline) override {
            Connect(deadline);
            const Answer answer = server_->Answering(method, args);
            if (answer.linkFailure) throw Exception(*answer.linkFailure);
            if (answer.error) throw EStationServerError(*answer.error);
            if (answer.silent) return std::nullopt;
            if (answer.args) args = *answer.args;
            return answer.result;
        }

      private:
        std::shared_ptr<FakeStationClient> server_;
        bool connected_ = false;
    };

    static std::string NameOf(std::string_view method, const std::vector<Variant>& args) {
        if (method == "GetPaymentValue" && args.size() > 1 && args[1].IsArray() &&
            !args[1].AsArray().empty() &&
            std::holds_alternative<std::string>(args[1].AsArray()[0].value))
            return args[1].AsArray()[0].AsString();
        return std::string(method);
    }

    void Connecting() {
        std::lock_guard guard(lock_);
        if (refusal_) throw Exception(*refusal_);
        ++connects_;
    }

    Answer Answering(std::string_view method, const std::vector<Variant>& args) {
        std::lock_guard guard(lock_);
        const std::string name = NameOf(method, args);
        calls_.push_back({name, std::string(method), args});
        auto& queue = replies_[name];
        if (queue.empty()) return {};
        Answer answer = queue.front();
        if (queue.size() > 1) queue.pop_front();
        return answer;
    }

    mutable std::mutex lock_;
    std::map<std::string, std::deque<Answer>> replies_;
    std::vector<Call> calls_;
    std::optional<std::string> refusal_;
    int connects_ = 0;
};

}  // namespace ormisto::test
