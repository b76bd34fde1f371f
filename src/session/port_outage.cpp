#include "session/port_outage.h"

#include <utility>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

// Whole seconds, as the log gives a time that passed.
std::string Seconds(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

constexpr std::string_view kPortWord = "Порт "_cp;

}  // namespace

PortOutage::PortOutage(std::string port, std::chrono::milliseconds retry)
    : port_(std::move(port)), retry_(retry) {}

std::string PortOutage::GoneLine(Kind kind, std::string_view what, std::string_view why,
                                 TimePoint now) {
    kind_ = kind;
    since_ = now;
    const auto every = std::chrono::ceil<std::chrono::seconds>(retry_);
    return std::string(kPortWord) + port_ + std::string(what) + std::string(why) +
           std::string(", повторное открытие каждые "_cp) + std::to_string(every.count()) +
           std::string(" с"_cp);
}

std::string PortOutage::Missing(std::string_view why, TimePoint now) {
    return GoneLine(Kind::kMissing, " не открывается: "_cp, why, now);
}

std::string PortOutage::Lost(std::string_view why, TimePoint now) {
    return GoneLine(Kind::kLost, " потерян: "_cp, why, now);
}

std::string PortOutage::Opened(TimePoint now) {
    const Kind was = std::exchange(kind_, Kind::kNone);
    const std::string waited = Seconds(now - since_);
    switch (was) {
        case Kind::kMissing:
            return std::string(kPortWord) + port_ + std::string(" открыт, ожидание "_cp) + waited +
                   std::string(" с"_cp);
        case Kind::kLost:
            return std::string(kPortWord) + port_ + std::string(" снова открыт, перерыв "_cp) +
                   waited + std::string(" с"_cp);
        case Kind::kNone:
            break;
    }
    return {};
}

}  // namespace ormisto
