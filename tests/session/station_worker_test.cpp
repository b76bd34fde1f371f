// The line's station worker on its own, with a station server of the test's
// that holds back the answers it is told to: a stop never waits behind an
// order, results come in the order of their requests, a stop drops what has
// not begun, and the host's callback runs on the worker, not the caller.
#include "session/station_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "recording_log.h"
#include "station/host_callback.h"
#include "station/host_program.h"
#include "station/station_server.h"
#include "wait.h"

namespace ormisto::test {
namespace {

// Answers every call at once but those it holds, which wait for Release.
class HeldStation {
  public:
    struct Call {
        std::string name;
        std::thread::id thread;
    };

    // Set a hold before posting the request it is meant for: Answer tests held_ only when a call
    // arrives or the condition is notified, so a call already answered is not affected.
    void Hold(std::string name) {
        std::lock_guard lock(mutex_);
        held_.insert(std::move(name));
    }
    // Drops every hold at once, not just one name. Later calls under those names pass straight
    // through until Hold is called again.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        released_.notify_all();
    }
    // Returns a copy taken under the lock, so a test can walk it while lanes go on adding calls.
    std::vector<Call> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool Made(const std::string& name) const {
        for (const Call& call : Calls())
            if (call.name == name) return true;
        return false;
    }
    // Each client keeps a reference to this station, so all connections share one record and one
    // set of holds, and the station must outlive them.
    std::unique_ptr<StationClient> Client() { return std::make_unique<Connection>(*this); }

  private:
    class Connection final : public StationClient {
      public:
        explicit Connection(HeldStation& station) : station_(station) {}
        void Connect(Deadline) override {}
        void Disconnect() override {}
        std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                    Deadline) override {
            return station_.Answer(NameOf(method, args));
        }

      private:
        HeldStation& station_;
    };

    // GetPaymentValue carries the real request as the first element of its array argument, so a
    // call whose args[1] starts with "GetVedomiButton" is recorded and held under that name. Other
    // methods keep their own.
    static std::string NameOf(std::string_view method, const std::vector<Variant>& args) {
        if (method == "GetPaymentValue" && args.size() > 1 && args[1].IsArray())
            return args[1].AsArray().at(0).AsString();
        return std::string(method);
    }

    Variant Answer(const std::string& name) {
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so Made turns true while the call is still held; the tests use
        // that to know a request is under way.
        calls_.push_back(Call{name, std::this_thread::get_id()});
        // Waiting gives up the mutex, so calls under other names are still recorded and answered
        // on other threads meanwhile.
        released_.wait(lock, [&] { return !held_.contains(name); });
        if (name == "LockTrk") return Variant(true);
        if (name == "GetVedomiButton" || name == "GetVedomLimit") return Variant(int32_t{7});
        return Variant();
    }

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string> held_;
    std::vector<Call> calls_;
};

class StationWorkerTest : public ::testing::Test {
  protected:
    // The members, worker_ included, are built before this body runs, so dispenserStart_ is bound
    // only after the worker was handed it. No test posts an order before that.
    StationWorkerTest() { dispenserStart_ = BindHostMethod(host_); }
    // Runs before the members are destroyed. A test that leaves early on a failed ASSERT may still
    // have a call held, and that call would otherwise wait forever.
    ~StationWorkerTest() override { station_.Release(); }

    // The results until `count` came, in their order.
    std::vector<WorkerResult> Results(std::size_t count) {
        // Takes whatever is ready, so it may return more than `count`, or fewer if the wait times
        // out; callers therefore assert the size. Results taken here are gone from the worker, and
        // a second call sees only newer ones.
        std::vector<WorkerResult> results;
        WaitFor([&] {
            while (auto r = worker_.TakeResult()) results.push_back(std::move(*r));
            return results.size() >= count;
        });
        return results;
    }

    const KeyCheck check_{4, "00000A1B2C3D4E5F", "1234"};
    const LimitQuery limit_{4, "00000A1B2C3D4E5F", "ДТ"};
    const DispenserOrder order_{2, 1, 4, "00000A1B2C3D4E5F", 10};

    // Declared before worker_, like the log and the callback, so that they are destroyed after the
    // worker that uses them.
    HeldStation station_;
    RecordingLog log_;
    // Keeps the id that stands for no thread until the callback runs, which is how a test tells
    // that it ran at all.
    std::thread::id hostThread_;
    std::function<bool(void*)> host_ = [this](void*) {
        hostThread_ = std::this_thread::get_id();
        return true;
    };
    HostCallback dispenserStart_;
    StationWorker worker_{
        [this] { return std::make_unique<StationConnection>(station_.Client(), log_); },
        dispenserStart_,
        nullptr,
        [] { return false; },
        [] { return std::chrono::steady_clock::now(); },
        log_};
};

TEST_F(StationWorkerTest, AStopGoesOutWhileAnotherConsolesKeyCheckIsHeld) {
    station_.Hold("GetVedomiButton");
    worker_.Post(0, check_);
    // Without this wait the stop could go out before the key check had begun, and the test would
    // prove nothing.
    ASSERT_TRUE(WaitFor([&] { return station_.Made("GetVedomiButton"); }));
    worker_.Post(1, StopOrder{order_});
    // The key check is still held, so the only result that can arrive is the stop's.
    const auto stopped = Results(1);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].console, 1);
    ASSERT_TRUE(stopped[0].reply);
    EXPECT_TRUE(std::get<StopOrder::Answer>(stopped[0].reply->value).sent);
    station_.Release();
    const auto checked = Results(1);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].console, 0);
    // The 7 is what Answer gives for GetVedomiButton, so the reply really came from the held call.
    EXPECT_EQ(std::get<KeyCheck::Answer>(checked[0].reply->value).result, 7);
}

TEST_F(StationWorkerTest, OrdersAreAnsweredInTheOrderOfTheirRequests) {
    // Posted for consoles 2, 0, 1, so results sorted by console number would fail the checks
    // below.
    worker_.Post(2, limit_);
    worker_.Post(0, check_);
    worker_.Post(1, StartOrder{order_});
    const auto results = Results(3);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].console, 2);
    EXPECT_EQ(results[1].console, 0);
    EXPECT_EQ(results[2].console, 1);
    EXPECT_TRUE(std::get<StartOrder::Answer>(results[2].reply->value).sent);
}

TEST_F(StationWorkerTest, TheHostIsAskedOnTheWorkerAndTheLineCallsAreItsFirstAndLast) {
    worker_.Post(0, StartOrder{order_});
    ASSERT_EQ(Results(1).size(), 1u);
    EXPECT_NE(hostThread_, std::thread::id{});
    EXPECT_NE(hostThread_, std::this_thread::get_id());
    worker_.Stop();
    // The closing SetManualSelect is certain to be in the record only once the worker's threads
    // have ended, so the calls are read after the join.
    worker_.Join();
    const auto calls = station_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().name, "SetManualSelect");
    EXPECT_EQ(calls.back().name, "SetManualSelect");
    for (const auto& call : calls) {
        if (call.name == "LockTrk") {
            EXPECT_EQ(call.thread, hostThread_);
        }
    }
}

TEST_F(StationWorkerTest, AStopReturnsAtOnceAndDropsWhatHasNotBegun) {
    station_.Hold("GetVedomiButton");
    worker_.Post(0, check_);
    ASSERT_TRUE(WaitFor([&] { return station_.Made("GetVedomiButton"); }));
    worker_.Post(1, limit_);
    // The key check is still held here and is released only further down, so a Stop that waited
    // for it would hang the test.
    EXPECT_TRUE(worker_.Stop().empty());
    worker_.Post(2, limit_);
    station_.Release();
    // Must follow Release, since a lane stuck in the held call could not end.
    worker_.Join();
    // Even the key check that had begun yields no result after the stop.
    EXPECT_FALSE(worker_.TakeResult());
    // Covers both limit queries: the one queued before the stop and the one posted after it.
    EXPECT_FALSE(station_.Made("GetVedomLimit"));
}

// Lanes that cannot start (no connection to be had) leave no console waiting:
// a request is answered as failed, whether it came before their end or after.
TEST(StationWorkerWithoutLanes, RequestsAreAnsweredAsFailed) {
    RecordingLog log;
    HostCallback dispenserStart;
    StationWorker worker(
        []() -> std::unique_ptr<StationConnection> { throw Exception("keine Verbindung"); },
        dispenserStart, nullptr, [] { return false; },
        [] { return std::chrono::steady_clock::now(); }, log);
    worker.Post(0, KeyCheck{4, "00000A1B2C3D4E5F", "1234"});
    // Once the exception's text is in the log a connection attempt has failed, so the stop below
    // is posted after that failure, while the key check was posted without waiting for it.
    ASSERT_TRUE(WaitFor([&] { return log.Holds("keine Verbindung"); }));
    worker.Post(1, StopOrder{DispenserOrder{2, 1, 4, "00000A1B2C3D4E5F", 0}});
    std::vector<WorkerResult> results;
    ASSERT_TRUE(WaitFor([&] {
        while (auto r = worker.TakeResult()) results.push_back(std::move(*r));
        return results.size() == 2;
    }));
    // A result without a reply is how a failed request is reported; the console still gets its
    // result.
    for (const WorkerResult& result : results) EXPECT_FALSE(result.reply);
}

}  // namespace
}  // namespace ormisto::test
