// The dialogue's side of starting and stopping the dispenser, and the keys of
// the dispensing states. The orders themselves are StationActions' business.
#include "base/text.h"
#include "session/dialogue.h"
#include "session/pacing.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kStartFailed = "   Ошибка запуска\r       колонки"_cp;
constexpr auto kStopping = " ОСТАНОВКА ОТЛИВА! \r ПОВЕСЬТЕ ПИСТОЛЕТ "_cp;
constexpr auto kHangUp = " ПОВЕСЬТЕ ПИСТОЛЕТ \r "_cp;
constexpr auto kDispenserBusy = "   Колонка занята   \r  Попробуйте позже  "_cp;

}  // namespace

// A start that the host refuses leaves no transaction behind, so no end of it
// will ever be reported: it fails like any other start, and the dispenser is
// free again. Which ends belong to the sale (those after its start order was
// answered) the table's sales decide as the host reports them.
Task<bool> Dialogue::StartDispensing(int32_t i, Console& c) {
    if (!ClaimDispenser(i, c)) co_return false;
    const StartOrder order{OrderOf(c, DoseValue(c.Dose))};
    const StartOrder::Answer started = co_await Ask(order);
    if (started.sent) {
        table_.Sales().Ordered(static_cast<uint8_t>(c.Dispenser));
    } else {
        ReleaseDispenser(i, c);
        Close(i, c, kStartFailed);
    }
    co_return started.sent;
}

// Another of our consoles dispensing there would have its customer's fuel
// ordered on our customer's key, or ours on theirs.
bool Dialogue::ClaimDispenser(int32_t i, Console& c) {
    const auto dispenser = static_cast<uint8_t>(c.Dispenser);
    const int32_t holder = table_.Sales().Claim(dispenser, i, c.ChosenNozzle);
    if (holder == i) return true;
    Log(ConsoleName(static_cast<std::size_t>(i), c) + std::string(": колонка "_cp) +
        std::to_string(dispenser) + std::string(" занята продажей пульта "_cp) +
        std::to_string(holder + 1) + std::string(", запуск не отправлен"_cp));
    Close(i, c, kDispenserBusy);
    return false;
}

void Dialogue::ReleaseDispenser(int32_t i, const Console& c) {
    table_.Sales().Release(static_cast<uint8_t>(c.Dispenser), i);
}

// A "Стоп" that sent no stop order tells the customer so for a while, then the
// dispensing screen returns and the next "Стоп" tries again.
Task<> Dialogue::StopKey(int32_t i, Console& c) {
    if (c.State == ssDispense) {
        const StopOrder order{OrderOf(c, 0)};
        const StopOrder::Answer stopped = co_await Ask(order);
        if (!stopped.sent) {
            WatchOf(i).stopFailedUntil = now_ + pacing_.messageTime;
            co_return;
        }
        co_await SetState(i, ssHangUp);
        Draw(i, c, std::string(kStopping));
    } else {
        Draw(i, c, std::string(kHangUp));
    }
}

}  // namespace ormisto
