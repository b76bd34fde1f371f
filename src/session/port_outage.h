#pragma once
// A line's port while it is away: missing since the line started (a USB
// adapter that appears late at boot) or lost while in use (pulled out). The
// line tries it again every few seconds meanwhile and says once that it is
// away and once that it is open:
//
//     Порт COM1 не открывается: <why>, повторное открытие каждые 3 с
//     Порт COM1 открыт, ожидание 14 с
//
//     Порт COM1 потерян: <why>, повторное открытие каждые 3 с
//     Порт COM1 снова открыт, перерыв 95 с
//
// The times are given by the caller, so that tests drive them. The lines are
// Windows-1251.

#include <chrono>
#include <string>
#include <string_view>

namespace ormisto {

class PortOutage {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `port` names it in the lines ("COM1"); `retry` is how often it is tried.
    PortOutage(std::string port, std::chrono::milliseconds retry);

    bool Away() const { return kind_ != Kind::kNone; }
    // The port could not be opened when the line started; the line to log.
    std::string Missing(std::string_view why, TimePoint now);
    // The open port's device has gone; the line to log.
    std::string Lost(std::string_view why, TimePoint now);
    // The port is open at last; the line to log (empty when it was not away).
    std::string Opened(TimePoint now);

  private:
    enum class Kind { kNone, kMissing, kLost };

    std::string GoneLine(Kind kind, std::string_view what, std::string_view why, TimePoint now);

    const std::string port_;
    const std::chrono::milliseconds retry_;
    Kind kind_ = Kind::kNone;
    TimePoint since_{};
};

}  // namespace ormisto
