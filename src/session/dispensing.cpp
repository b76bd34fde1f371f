// Starting and stopping the dispenser through the station server, and the
// keys of the dispensing states.
#include <array>
#include <exception>

#include "base/errors.h"
#include "base/text.h"
#include "host/station_server.h"
#include "session/dialogue.h"
#include "shell/event_log.h"
#include "shell/module_state.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr int32_t kLockOwner = 10;
constexpr int32_t kStartCommand = 9;
constexpr int32_t kStopCommand = 10;
// The host's record for callback 1: zero bytes but the dispenser number.
constexpr std::size_t kHostRecordSize = 256;
constexpr std::size_t kHostRecordTrk = 56;

constexpr auto kStartFailed = "   Ошибка запуска\r       колонки"_cp;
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
        UnLockTrk(server_, trk_, kLockOwner, empty);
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
               std::string(" Вид опл "_cp) + std::to_string(table_.VidOpl) + " : " +
               std::string(message));
}

bool Dialogue::StartDispensing(int32_t i, uint8_t n, uint8_t p, const std::string& key,
                               double dose) {
    const int32_t trk = static_cast<int32_t>(n) - 1;
    try {
        StationConnection& server = Server();
        if (!LockTrk(server, trk, kLockOwner)) throw Exception(std::string("ТРК занята!"_cp));
        TrkLock lock(server, trk);
        std::array<uint8_t, kHostRecordSize> record{};
        record[kHostRecordTrk] = n;
        if (TrkStartCallback.Call(record.data())) {
            int32_t vidOpl = table_.VidOpl;
            Variant request = OrderRequest(key, Variant(dose));
            Variant order = GetPaymentValue(server, vidOpl, request);
            uint8_t nozzle = p;
            Variant doseArg(dose);
            CommandTrkEx2(server, 10, trk, nozzle, kStartCommand, vidOpl, 0, doseArg, 0, order);
        }
        lock.Release();
        return true;
    } catch (const std::exception& e) {
        LogStartError(n, e.what());
        TLUMRA& c = Console(i);
        c.Tablo = std::string(kStartFailed);
        c.State = ssMessage;
        return false;
    }
}

void Dialogue::StopDispensing(int32_t, uint8_t n, uint8_t p, const std::string& key) {
    const int32_t trk = static_cast<int32_t>(n) - 1;
    try {
        StationConnection& server = Server();
        if (!LockTrk(server, trk, kLockOwner)) return;
        TrkLock lock(server, trk);
        int32_t vidOpl = table_.VidOpl;
        Variant request = OrderRequest(key, Variant(int32_t{0}));
        GetPaymentValue(server, vidOpl, request);
        uint8_t nozzle = p;
        Variant zero(int32_t{0});
        Variant noOrder(int32_t{0});
        CommandTrkEx2(server, 10, trk, nozzle, kStopCommand, vidOpl, 0, zero, 0, noOrder);
        lock.Release();
    } catch (const std::exception& e) {
        LogStartError(n, e.what());
    }
}

void Dialogue::StopKey(int32_t i, TLUMRA& c) {
    if (c.State == ssDispense) {
        StopDispensing(i, static_cast<uint8_t>(c.Kol), c.Pistol, c.IButton);
        c.Tablo = std::string(kStopping);
        SetState(i, ssHangUp);
    } else {
        c.Tablo = std::string(kHangUp);
    }
}

}  // namespace ormisto
