#pragma once
// What a dialogue asks for, answered from a script and written down in the
// order it was asked, as text a table of visits can expect:
//
//     "CheckKey 00000A1B2C3D4E5F 1234"   the key and the PIN as sent
//     "QueryLimit 00000A1B2C3D4E5F АИ-95"
//     "Start 1/2 20.5"                   dispenser/nozzle and the dose
//     "Stop 1/2"
//     "Log Подключен iButton: …"         (UTF-8)
//
// Unscripted questions get a pass: key 0, limit 100, the order goes out.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "session/dialogue_actions.h"

namespace ormisto::test {

class ScriptedActions final : public DialogueActions {
  public:
    struct Reply {
        enum Kind { kCheckKey, kQueryLimit, kStart, kStop } kind;
        // The answer (for a start or a stop, non-zero: the order went out);
        // nothing: no answer could be had.
        std::optional<int32_t> value;
        // How long the question takes to be answered.
        std::chrono::milliseconds takes{0};
        // The host reports an end of transaction while the question is out.
        bool hostEndsMeanwhile = false;
    };

    // The answers' time is the test's clock, moved on by what each one takes;
    // `hostEnds` reports the host's end of a transaction as the plug-in takes
    // it, and answers the line it logs (none when it ends a sale).
    ScriptedActions(SessionTime& now, std::function<std::string()> hostEnds)
        : now_(now), hostEnds_(std::move(hostEnds)) {}

    void Script(Reply reply) { script_.push_back(std::move(reply)); }
    // Scripted answers no question has taken yet.
    std::size_t Unused() const { return script_.size(); }

    // What was asked and logged since the last call.
    std::vector<std::string> TakeDone() { return std::exchange(done_, {}); }

    Replied<std::optional<int32_t>> CheckKey(const KeyCheck& check) override {
        Note("CheckKey " + check.key + " " + check.pin);
        return Answer(Reply::kCheckKey, 0);
    }
    Replied<std::optional<int32_t>> QueryLimit(const LimitQuery& query) override {
        Note("QueryLimit " + query.key + " " + Cp1251ToUtf8(query.fuel));
        return Answer(Reply::kQueryLimit, 100);
    }
    Replied<bool> Start(const DispenserOrder& order) override {
        std::ostringstream dose;
        dose << order.dose;
        Note("Start " + Place(order) + " " + dose.str());
        return Order(Reply::kStart);
    }
    Replied<bool> Stop(const DispenserOrder& order) override {
        Note("Stop " + Place(order));
        return Order(Reply::kStop);
    }
    void Log(std::string_view line) override { Note("Log " + Cp1251ToUtf8(line)); }

  private:
    static std::string Place(const DispenserOrder& order) {
        return std::to_string(order.dispenser) + "/" + std::to_string(order.nozzle);
    }

    void Note(std::string what) { done_.push_back(std::move(what)); }

    Replied<std::optional<int32_t>> Answer(Reply::Kind kind, int32_t pass) {
        std::optional<int32_t> value = pass;
        if (!script_.empty() && script_.front().kind == kind) {
            const Reply reply = std::move(script_.front());
            script_.pop_front();
            now_ += reply.takes;
            if (reply.hostEndsMeanwhile) {
                if (const std::string line = hostEnds_(); !line.empty()) Log(line);
            }
            value = reply.value;
        }
        return {value, now_};
    }

    Replied<bool> Order(Reply::Kind kind) {
        const auto answer = Answer(kind, 1);
        return {answer.value.value_or(0) != 0, answer.at};
    }

    SessionTime& now_;
    const std::function<std::string()> hostEnds_;
    std::deque<Reply> script_;
    std::vector<std::string> done_;
};

}  // namespace ormisto::test
