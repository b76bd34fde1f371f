#include "station/station_link.h"

#include <string>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kNoLink = "Нет связи с сервером АЗС"_cp;

}  // namespace

StationLinkWatch::StationLinkWatch(LogSink& log) : log_(log), lines_(log) {}

StationLinkWatch::StationLinkWatch(LogSink& log, RepeatedLines::Clock clock)
    : log_(log), lines_(log, std::move(clock)) {}

void StationLinkWatch::Failed(std::string_view reason) {
    std::lock_guard guard(lock_);
    // Only the first failure of an outage clears the number; it may be left over when the last
    // outage ended without a summary line.
    if (!down_) refused_ = 0;
    down_ = true;
    lines_.Occurred(kNoLink, std::string(kNoLink) + ": " + PrintableForLog(reason));
}

void StationLinkWatch::Worked() {
    std::lock_guard guard(lock_);
    if (!down_) return;
    down_ = false;
    const auto span = lines_.Finish(kNoLink);
    if (!span) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span->lasted).count();
    lines_.Write(std::string("Связь с сервером АЗС восстановлена, перерыв "_cp) +
                 std::to_string(seconds) + std::string(" с, отказано покупателям: "_cp) +
                 std::to_string(refused_));
    refused_ = 0;
}

void StationLinkWatch::CustomerRefused() {
    std::lock_guard guard(lock_);
    if (down_) ++refused_;
}

void StationLinkWatch::StrayLine(std::string_view line) {
    // A constant of its own: clang 14 crashes on this literal inside the expression.
    static constexpr std::string_view kStray = "Лишняя строка от сервера АЗС отброшена"_cp;
    constexpr std::size_t kShown = 200;  // enough to recognise it by
    const std::string shown = PrintableForLog(line.substr(0, kShown));
    lines_.Occurred(kStray, std::string(kStray) + ": " + shown +
                                (line.size() > kShown ? std::string("...") : std::string()));
}

bool StationLinkWatch::Down() const {
    std::lock_guard guard(lock_);
    return down_;
}

}  // namespace ormisto
