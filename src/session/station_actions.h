#pragma once
// What a line's dialogue asks for, done against the station server, the
// host's start callback and the plug-in's log. One per line thread: the
// connection is the thread's own.

#include <memory>
#include <string_view>

#include "base/log_sink.h"
#include "session/dialogue_actions.h"
#include "session/pacing.h"

namespace ormisto {

class DispenserSales;
class HostCallback;
class StationConnection;

class StationActions final : public DialogueActions {
  public:
    // `dispenserStart` is the host's callback asked before a start order goes;
    // answers are stamped by `clock`; the dialogue's lines and the orders'
    // failures go to `log`; a start order answered is told to `sales` (if
    // any) at once, before the dispenser is unlocked. The callback, the log
    // and the sales must outlive this.
    StationActions(std::unique_ptr<StationConnection> server, const HostCallback& dispenserStart,
                   SessionClock clock, LogSink& log, DispenserSales* sales = nullptr);
    ~StationActions() override;
    StationActions(const StationActions&) = delete;
    StationActions& operator=(const StationActions&) = delete;

    // The connection as it is, for the line's own calls at its start and end.
    StationConnection& Connection() { return *server_; }

    Replied<std::optional<int32_t>> CheckKey(const KeyCheck& check) override;
    Replied<std::optional<int32_t>> QueryLimit(const LimitQuery& query) override;
    Replied<bool> Start(const DispenserOrder& order) override;
    Replied<bool> Stop(const DispenserOrder& order) override;
    void Log(std::string_view line) override;

  private:
    // The connection, connected again when it was lost.
    StationConnection& Server();
    bool TryStart(const DispenserOrder& order);
    bool TryStop(const DispenserOrder& order);
    template <typename T>
    Replied<T> Answer(T value) const {
        return Replied<T>{std::move(value), clock_()};
    }

    std::unique_ptr<StationConnection> server_;
    const HostCallback& dispenserStart_;
    const SessionClock clock_;
    LogSink& log_;
    DispenserSales* const sales_;
};

}  // namespace ormisto
