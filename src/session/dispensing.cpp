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
void Dialogue::StartDispensing(int32_t i, Machine& m) {
    if (!ClaimDispenser(i, m)) return;
    const ConsoleSession& s = m.session;
    Ask(m, Awaiting::kStart, StartOrder{OrderOf(i, s, DoseValue(s.Dose))});
}

void Dialogue::StartAnswered(int32_t i, Machine& m, bool sent) {
    if (!sent) {
        ReleaseDispenser(i);
        Close(m, kStartFailed);
        return;
    }
    table_.Sales().Ordered(static_cast<uint8_t>(ConsoleAt(i).Dispenser), i);
    m.dispensingSince = now_;
    m.session.State = ssDispense;
}

// Another of our consoles dispensing there would have its customer's fuel
// ordered on our customer's key, or ours on theirs.
bool Dialogue::ClaimDispenser(int32_t i, Machine& m) {
    const Console& c = ConsoleAt(i);
    const auto dispenser = static_cast<uint8_t>(c.Dispenser);
    const int32_t holder = table_.Sales().Claim(dispenser, i, m.session.ChosenNozzle);
    if (holder == i) return true;
    Log(ConsoleName(static_cast<std::size_t>(i), c) + std::string(": колонка "_cp) +
        std::to_string(dispenser) + std::string(" занята продажей пульта "_cp) +
        std::to_string(holder + 1) + std::string(", запуск не отправлен"_cp));
    Close(m, kDispenserBusy);
    return false;
}

void Dialogue::ReleaseDispenser(int32_t i) {
    table_.Sales().Release(static_cast<uint8_t>(ConsoleAt(i).Dispenser), i);
}

// A "Стоп" that sent no stop order tells the customer so for a while, then the
// dispensing screen returns and the next "Стоп" tries again.
void Dialogue::StopKey(int32_t i, Machine& m) {
    if (m.session.State == ssDispense)
        Ask(m, Awaiting::kStop, StopOrder{OrderOf(i, m.session, 0)});
    else
        Draw(m, std::string(kHangUp));
}

void Dialogue::StopAnswered(Machine& m, bool sent) {
    if (!sent) {
        m.stopFailedUntil = now_ + pacing_.messageTime;
        return;
    }
    m.session.State = ssHangUp;
    Draw(m, std::string(kStopping));
}

}  // namespace ormisto
