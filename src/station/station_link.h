#pragma once
// Whether the station server can be reached, told to the operator once per
// outage instead of once per customer:
//
//     Нет связи с сервером АЗС: <why the call failed>
//     Связь с сервером АЗС восстановлена, перерыв 95 с, отказано покупателям: 3
//
// An outage begins with the first call or connection that fails and ends with
// the first call the server answers: connecting again in between ends nothing.
//
// Every connection reports its calls here; the station has one server, so
// the lines of all consoles and the configuration dialog share one watch,
// the plug-in's.
// Failures during an outage are counted (RepeatedLines) and summed up every
// ten minutes while it lasts.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "base/log_sink.h"
#include "base/repeated_lines.h"

namespace ormisto {

class StationLinkWatch {
  public:
    // Writes to `log` by the steady clock (or by `clock`); the log must
    // outlive the watch.
    explicit StationLinkWatch(LogSink& log);
    StationLinkWatch(LogSink& log, RepeatedLines::Clock clock);

    // A call or a connection could not reach the server, or got no usable
    // answer; `reason` is the failure's message.
    void Failed(std::string_view reason);
    // The server answered (an error answer included: it was reached).
    void Worked();
    // A customer's session ended because a key check or limit query failed;
    // counted only while the link is down, since a refusal by the server
    // itself is not the link's doing.
    void CustomerRefused();
    // The server sent a line nobody asked for (an answer twice) and it was
    // dropped; the first is logged, the rest counted.
    void StrayLine(std::string_view line);

    bool Down() const;

    // Where the connections reporting here write their other lines too: the
    // station layer's log.
    LogSink& Log() const { return log_; }

  private:
    LogSink& log_;
    mutable std::mutex lock_;
    RepeatedLines lines_;
    bool down_ = false;    // under lock_
    int64_t refused_ = 0;  // under lock_
};

}  // namespace ormisto
