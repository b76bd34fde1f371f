#pragma once
// What a line's dialogue asks for, done against the station server, the
// host's start callback and the plug-in's log. One per line thread: the
// connection is the thread's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "base/log_sink.h"
#include "session/dialogue_actions.h"
#include "session/pacing.h"

namespace ormisto {

class DispenserSales;
class HostCallback;
class StationConnection;
struct Variant;

// True once the line is being stopped: from then on no start order leaves.
using StopRequested = std::function<bool()>;

// The dispensers (from 1) whose unlock failed: the server may still hold them
// for us. One per line, shared by the actions of its worker's lanes, so that a
// stop on one lane knows the lock a start on the other kept.
class HeldDispenserLocks {
  public:
    void Hold(int32_t dispenser) {
        std::lock_guard lock(mutex_);
        held_.insert(dispenser);
    }
    void Drop(int32_t dispenser) {
        std::lock_guard lock(mutex_);
        held_.erase(dispenser);
    }
    bool Holds(int32_t dispenser) const {
        std::lock_guard lock(mutex_);
        return held_.count(dispenser) != 0;
    }

  private:
    mutable std::mutex mutex_;
    std::set<int32_t> held_;
};

class StationActions final : public DialogueActions {
  public:
    // `dispenserStart` is the host's callback asked before a start order goes;
    // answers are stamped by `clock`; the dialogue's lines and the orders'
    // failures go to `log`; a start order that left is told to `sales` (if
    // any) at once, before the dispenser is unlocked; `stopping` is asked
    // before each step of a start that comes before its order; the locks
    // kept by failed unlocks are noted in `held` (its own when null). The
    // callback, the log, the sales and the held locks must outlive this.
    StationActions(
        std::unique_ptr<StationConnection> server, const HostCallback& dispenserStart,
        SessionClock clock, LogSink& log, DispenserSales* sales = nullptr,
        StopRequested stopping = [] { return false; }, HeldDispenserLocks* held = nullptr);
    ~StationActions() override;
    StationActions(const StationActions&) = delete;
    StationActions& operator=(const StationActions&) = delete;

    // The connection as it is, for the line's own calls at its start and end.
    StationConnection& Connection() { return *server_; }

    Replied<std::optional<int32_t>> CheckKey(const KeyCheck& check) override;
    Replied<std::optional<int32_t>> QueryLimit(const LimitQuery& query) override;
    // True when the sale counts as started: the start order left and the
    // server did not refuse it.
    Replied<bool> Start(const DispenserOrder& order) override;
    Replied<bool> Stop(const DispenserOrder& order) override;
    void Log(std::string_view line) override;

  private:
    // The connection, connected again when it was lost.
    StationConnection& Server();
    bool TryStart(const DispenserOrder& order);
    bool TryStop(const DispenserOrder& order);
    void AbandonIfStopping() const;
    // Locks the dispenser for us; a lock we may still hold from an unlock that
    // failed counts as ours.
    bool Lock(StationConnection& server, uint8_t dispenser);
    // The start order itself: an answer that could not be had is logged, the
    // server's refusal and an order that never went out throw.
    void SendStartOrder(StationConnection& server, const DispenserOrder& order, int32_t paymentKind,
                        Variant orderData);
    template <typename T>
    Replied<T> Answer(T value) const {
        return Replied<T>{std::move(value), clock_()};
    }

    std::unique_ptr<StationConnection> server_;
    const HostCallback& dispenserStart_;
    const SessionClock clock_;
    LogSink& log_;
    DispenserSales* const sales_;
    const StopRequested stopping_;
    // Dispensers (from 1) whose unlock failed: the server may still hold them
    // for us.
    HeldDispenserLocks ownHeldLocks_;
    HeldDispenserLocks& heldLocks_;
};

}  // namespace ormisto
