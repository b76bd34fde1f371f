#pragma once
// A line's station worker: the remote calls its dialogue asks for, and the
// host's start callback, done off the line's thread, so that the line goes on
// visiting every console while a call is out. Requests go in with their
// console; results come back for the line's thread to hand to the dialogue.
//
// Two lanes, each a thread with its own station connection and COM apartment:
// key checks, limits and start orders one after another on the first, stop
// orders on the second, so that a stop never waits behind another console's
// request. The first lane also makes the line's own calls at its start and
// end ("SetManualSelect").

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/alert.h"
#include "base/log_sink.h"
#include "session/dialogue.h"
#include "session/pacing.h"
#include "session/station_actions.h"
#include "session/worker_wait.h"

namespace ormisto {

class DialogueActions;
class DispenserSales;
class HostCallback;
class StationConnection;

// A request's result for console `console`: its reply, or nothing when the
// request failed and no reply can be had.
struct WorkerResult {
    int32_t console = -1;
    std::optional<Reply> reply;
};

class StationWorker {
  public:
    using ConnectionMaker = std::function<std::unique_ptr<StationConnection>()>;

    // Starts both lanes at once; each makes its connection with `connect`.
    // `dispenserStart` is asked before a start order goes, a start order
    // answered is told to `sales` (if any) before the dispenser is unlocked;
    // no start order leaves once `lineStopping` or Stop says so; answers are
    // stamped by `clock`, the lanes write to `log`; all must outlive the
    // worker.
    StationWorker(const ConnectionMaker& connect, const HostCallback& dispenserStart,
                  DispenserSales* sales, StopRequested lineStopping, SessionClock clock,
                  LogSink& log);
    // Stops (as Stop) and waits for both lanes' end.
    ~StationWorker();
    StationWorker(const StationWorker&) = delete;
    StationWorker& operator=(const StationWorker&) = delete;

    // Console `console`'s request; it has no other out. Dropped once the
    // worker stops.
    void Post(int32_t console, Request request);
    // The oldest result not yet taken.
    std::optional<WorkerResult> TakeResult();
    // No request begins any more; a request under way finishes on its lane,
    // but its result is dropped. Returns at once, with the results that came
    // in before.
    std::vector<WorkerResult> Stop();
    // Waits for both lanes' end (their closing calls included).
    void Join();

  private:
    struct Job {
        int32_t console;
        Request request;
    };
    struct Lane {
        std::deque<Job> jobs;  // under the worker's mutex
        bool ended = false;    // under the worker's mutex
        WorkerWait wait;
        std::thread thread;
    };

    void Serve(Lane& lane, bool lineCalls);
    std::optional<Job> NextJob(Lane& lane);
    WorkerResult Do(DialogueActions& actions, const Job& job);
    void Finish(WorkerResult result);
    void EndLane(Lane& lane);
    // The line or the worker is stopping.
    bool Stopping();
    // The line's own calls at its start and its end, on the first lane.
    void OpenLine(StationConnection& server);
    void CloseLine(StationConnection& server);

    const ConnectionMaker connect_;
    const HostCallback& dispenserStart_;
    DispenserSales* const sales_;
    const StopRequested lineStopping_;
    const SessionClock clock_;
    LogSink& log_;
    ErrorBoxThread startFailureBox_;
    HeldDispenserLocks heldLocks_;
    std::mutex mutex_;
    // Under the mutex.
    bool stopping_ = false;
    std::deque<WorkerResult> results_;
    Lane orders_;
    Lane stops_;
};

}  // namespace ormisto
