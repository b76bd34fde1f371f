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
Task<bool> Dialogue::StartDispensing(int32_t i, Console& c) {
    const StartOrder order{OrderOf(c, DoseValue(c.Dose))};
    const StartOrder::Answer started = co_await Ask(order);
    if (!started.sent) Close(i, c, kStartFailed);
    DropEndOfTransaction(c, "до ответа на запуск отпуска"_cp);
    co_return started.sent;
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
