// Starting and stopping the dispenser through the station server, and the
// keys of the dispensing states.
#include <array>
#include <exception>

#include "base/errors.h"
#include "base/event_log.h"
#include "base/text.h"
#include "session/dialogue.h"
#include "session/pacing.h"
#include "station/host_callback.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

// The code by which the station server knows this plug-in: the owner of its
// dispenser locks and the sender of its commands.
constexpr int32_t kClientCode = 10;
constexpr int32_t kStartCommand = 9;
constexpr int32_t kStopCommand = 10;
// The host's record for callback 1: zero bytes but the dispenser number.
constexpr std::size_t kHostRecordSize = 256;
constexpr std::size_t kHostRecordTrk = 56;

constexpr auto kStartFailed = "   Ошибка запуска\r       колонки"_cp;
constexpr auto kBusy = "ТРК занята!"_cp;
constexpr auto kStartRefused = "запуск отклонён программой АЗС"_cp;
constexpr auto kNoDose = "нулевая доза"_cp;
constexpr auto kStopping = " ОСТАНОВКА ОТЛИВА! \r ПОВЕСЬТЕ ПИСТОЛЕТ "_cp;
constexpr auto kHangUp = " ПОВЕСЬТЕ ПИСТОЛЕТ \r "_cp;

Variant OrderRequest(const std::string& key, Variant dose) {
    return Variant(VariantArray{Variant("GetParamVedom"), Variant(key), std::move(dose)});
}

// Unlocks the dispenser on every way out of the block that locked it; an error
// of the unlock itself is reported only when nothing failed before it.
class TrkLock {
  public:
    TrkLock(StationConnection& server, int32_t trk) : server_(server), trk_(trk) {}
    void Release() {
        released_ = true;
        Variant empty;
        UnLockTrk(server_, trk_, kClientCode, empty);
    }
    ~TrkLock() {
        if (released_) return;
        try {
            Release();
        } catch (const std::exception&) {
        }
    }

  private:
    StationConnection& server_;
    int32_t trk_;
    bool released_ = false;
};

}  // namespace

void Dialogue::LogStartError(uint8_t n, std::string_view message) const {
    LogNoThrow(std::string("ошибка старта отлива колонка "_cp) + std::to_string(n) +
               std::string(" Вид опл "_cp) + std::to_string(table_.PaymentKind) + " : " +
               std::string(message));
}

// A start that the host refuses leaves no transaction behind, so no end of it
// will ever be reported: it fails like any other start. An end the host
// reported before the start order was answered is an earlier sale's.
bool Dialogue::StartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key,
                               double dose) {
    const bool started = TryStartDispensing(i, n, p, key, dose);
    DropEndOfTransaction(ConsoleAt(i), "до ответа на запуск отпуска"_cp);
    return started;
}

bool Dialogue::TryStartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key,
                                  double dose) {
    const int32_t trk = static_cast<int32_t>(n) - 1;
    try {
        if (!(dose > 0)) throw Exception(std::string(kNoDose));
        StationConnection& server = Server();
        if (!LockTrk(server, trk, kClientCode)) throw Exception(std::string(kBusy));
        TrkLock lock(server, trk);
        std::array<uint8_t, kHostRecordSize> record{};
        record[kHostRecordTrk] = n;
        const bool allowed = trkStart_.Call(record.data());
        if (allowed) {
            int32_t vidOpl = table_.PaymentKind;
            Variant request = OrderRequest(key, Variant(dose));
            Variant order = GetPaymentValue(server, vidOpl, request);
            uint8_t nozzle = p;
            Variant doseArg(dose);
            CommandTrkEx2(server, kClientCode, trk, nozzle, kStartCommand, vidOpl, 0, doseArg, 0,
                          order);
        }
        lock.Release();
        if (!allowed) throw Exception(std::string(kStartRefused));
        return true;
    } catch (const std::exception& e) {
        LogStartError(n, e.what());
        Close(i, ConsoleAt(i), kStartFailed);
        return false;
    }
}

// True when the stop order went out. A dispenser that could not be locked, or
// a remote call that failed, is logged and leaves the dispensing running.
bool Dialogue::StopDispensing(int32_t, uint8_t n, uint8_t p, const std::string& key) {
    const int32_t trk = static_cast<int32_t>(n) - 1;
    try {
        StationConnection& server = Server();
        if (!LockTrk(server, trk, kClientCode)) throw Exception(std::string(kBusy));
        TrkLock lock(server, trk);
        int32_t vidOpl = table_.PaymentKind;
        Variant request = OrderRequest(key, Variant(int32_t{0}));
        GetPaymentValue(server, vidOpl, request);
        uint8_t nozzle = p;
        Variant zero(int32_t{0});
        Variant noOrder(int32_t{0});
        CommandTrkEx2(server, kClientCode, trk, nozzle, kStopCommand, vidOpl, 0, zero, 0, noOrder);
        lock.Release();
        return true;
    } catch (const std::exception& e) {
        LogStartError(n, e.what());
        return false;
    }
}

// A "Стоп" that sent no stop order tells the customer so for a while, then the
// dispensing screen returns and the next "Стоп" tries again.
void Dialogue::StopKey(int32_t i, Console& c) {
    if (c.State == ssDispense) {
        if (!StopDispensing(i, static_cast<uint8_t>(c.Dispenser), c.Pistol, c.Key)) {
            WatchOf(i).stopFailedUntil = clock_() + pacing_.messageTime;
            return;
        }
        SetState(i, ssHangUp);
        Draw(i, c, std::string(kStopping));
    } else {
        Draw(i, c, std::string(kHangUp));
    }
}

}  // namespace ormisto
