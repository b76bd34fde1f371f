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

}  // namespace

// A start that the host refuses leaves no transaction behind, so no end of it
// will ever be reported: it fails like any other start. An end the host
// reported before the start order was answered is an earlier sale's.
void Dialogue::StartDispensing(int32_t i, Machine& m) {
    const ConsoleSession& s = m.session;
    Ask(m, Awaiting::kStart, StartOrder{OrderOf(ConsoleAt(i), s, DoseValue(s.Dose))});
}

void Dialogue::StartAnswered(int32_t i, Machine& m, bool sent) {
    if (!sent) Close(m, kStartFailed);
    DropEndOfTransaction(ConsoleAt(i), "до ответа на запуск отпуска"_cp);
    if (!sent) return;
    m.dispensingSince = now_;
    m.session.State = ssDispense;
}

// A "Стоп" that sent no stop order tells the customer so for a while, then the
// dispensing screen returns and the next "Стоп" tries again.
void Dialogue::StopKey(int32_t i, Machine& m) {
    if (m.session.State == ssDispense)
        Ask(m, Awaiting::kStop, StopOrder{OrderOf(ConsoleAt(i), m.session, 0)});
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
