#include "session/station_actions.h"

#include <array>
#include <exception>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "model/dispenser_sales.h"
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
constexpr std::size_t kHostRecordDispenser = 56;

constexpr auto kBusy = "ТРК занята!"_cp;
constexpr auto kStartRefused = "запуск отклонён программой АЗС"_cp;
constexpr auto kNoDose = "нулевая доза"_cp;
constexpr auto kStopping = "пульты останавливаются, команда запуска не отправлена"_cp;
constexpr auto kStartUnanswered = "нет ответа на запуск отлива "_cp;
constexpr auto kUnlockAfterStart = "ошибка разблокировки после запуска отлива "_cp;
constexpr auto kTakenAsStarted = "; отпуск считается начатым"_cp;

Variant OrderRequest(const std::string& key, Variant dose) {
    return Variant(VariantArray{Variant("GetParamVedom"), Variant(key), std::move(dose)});
}

std::string OrderPlace(const DispenserOrder& order) {
    return std::string("колонка "_cp) + std::to_string(order.dispenser) +
           std::string(" Вид опл "_cp) + std::to_string(order.paymentKind) + " : ";
}

void LogStartError(LogSink& log, const DispenserOrder& order, std::string_view message) {
    log.Write(std::string("ошибка старта отлива "_cp) + OrderPlace(order) + std::string(message));
}

// A failure after the start order left: the sale goes on as started.
void LogStartedAnyway(LogSink& log, std::string_view what, const DispenserOrder& order,
                      std::string_view message) {
    log.Write(std::string(what) + OrderPlace(order) + std::string(message) +
              std::string(kTakenAsStarted));
}

// Unlocks the dispenser on every way out of the block that locked it; an error
// of the unlock itself is reported only when nothing failed before it. A
// dispenser whose unlock failed is noted in `held`, one unlocked is struck off.
class DispenserLock {
  public:
    DispenserLock(StationConnection& server, int32_t dispenser, std::set<int32_t>& held)
        : server_(server), dispenser_(dispenser), held_(held) {}
    void Release() {
        released_ = true;
        Variant empty;
        held_.insert(dispenser_);
        UnLockTrk(server_, dispenser_, kClientCode, empty);
        held_.erase(dispenser_);
    }
    ~DispenserLock() {
        if (released_) return;
        try {
            Release();
        } catch (const std::exception&) {
        }
    }
    DispenserLock(const DispenserLock&) = delete;
    DispenserLock& operator=(const DispenserLock&) = delete;

  private:
    StationConnection& server_;
    int32_t dispenser_;
    std::set<int32_t>& held_;
    bool released_ = false;
};

}  // namespace

StationActions::StationActions(std::unique_ptr<StationConnection> server,
                               const HostCallback& dispenserStart, SessionClock clock, LogSink& log,
                               DispenserSales* sales, StopRequested stopping)
    : server_(std::move(server)),
      dispenserStart_(dispenserStart),
      clock_(std::move(clock)),
      log_(log),
      sales_(sales),
      stopping_(std::move(stopping)) {}

StationActions::~StationActions() = default;

StationConnection& StationActions::Server() {
    // A server that was away when the line started, or went away since, is
    // reached again on the next remote call; failing that, the call itself
    // reports the error.
    if (!server_->Connected()) {
        try {
            server_->SetConnected(true);
        } catch (const std::exception&) {
        }
    }
    return *server_;
}

Replied<std::optional<int32_t>> StationActions::CheckKey(const KeyCheck& check) {
    const auto r = CheckButton(Server(), check.paymentKind, check.key, check.pin);
    if (!r) server_->LinkWatch().CustomerRefused();
    return Answer(r);
}

Replied<std::optional<int32_t>> StationActions::QueryLimit(const LimitQuery& query) {
    const auto limit = ormisto::QueryLimit(Server(), query.paymentKind, query.key, query.fuel);
    if (!limit) server_->LinkWatch().CustomerRefused();
    return Answer(limit);
}

Replied<bool> StationActions::Start(const DispenserOrder& order) {
    return Answer(TryStart(order));
}

Replied<bool> StationActions::Stop(const DispenserOrder& order) {
    return Answer(TryStop(order));
}

void StationActions::Log(std::string_view line) {
    log_.Write(line);
}

void StationActions::AbandonIfStopping() const {
    if (stopping_()) throw Exception(std::string(kStopping));
}

bool StationActions::Lock(StationConnection& server, int32_t dispenser) {
    return LockTrk(server, dispenser, kClientCode) || heldLocks_.count(dispenser) != 0;
}

// Only the server's own answer refuses a start order that went out; any other
// failure may hide a dispenser the server did start.
void StationActions::SendStartOrder(StationConnection& server, const DispenserOrder& order,
                                    int32_t dispenser, Variant& orderData) {
    int32_t paymentKind = order.paymentKind;
    uint8_t nozzle = order.nozzle;
    Variant doseArg(order.dose);
    try {
        CommandTrkEx2(server, kClientCode, dispenser, nozzle, kStartCommand, paymentKind, 0,
                      doseArg, 0, orderData);
    } catch (const EStationServerError&) {
        throw;
    } catch (const EStationCallNotSent&) {
        throw;
    } catch (const std::exception& e) {
        LogStartedAnyway(log_, kStartUnanswered, order, e.what());
    }
}

// The dispenser is locked while the host is asked and the order goes, so that
// no other client of the server orders it meanwhile. A stop of the line that
// has begun sends no order: the start is given up before each step up to it.
// Once the order left, the sale counts as started unless the server refused
// it, whatever fails after.
bool StationActions::TryStart(const DispenserOrder& order) {
    const int32_t dispenser = static_cast<int32_t>(order.dispenser) - 1;
    try {
        if (!(order.dose > 0)) throw Exception(std::string(kNoDose));
        AbandonIfStopping();
        StationConnection& server = Server();
        if (!Lock(server, dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, dispenser, heldLocks_);
        AbandonIfStopping();
        std::array<uint8_t, kHostRecordSize> record{};
        record[kHostRecordDispenser] = order.dispenser;
        if (!dispenserStart_.Call(record.data())) {
            lock.Release();
            throw Exception(std::string(kStartRefused));
        }
        AbandonIfStopping();
        int32_t paymentKind = order.paymentKind;
        Variant request = OrderRequest(order.key, Variant(order.dose));
        Variant orderData = GetPaymentValue(server, paymentKind, request);
        AbandonIfStopping();
        SendStartOrder(server, order, dispenser, orderData);
        // From here the host may end this sale, the unlock still out.
        if (sales_ != nullptr) sales_->Ordered(order.dispenser);
        try {
            lock.Release();
        } catch (const std::exception& e) {
            LogStartedAnyway(log_, kUnlockAfterStart, order, e.what());
        }
        return true;
    } catch (const std::exception& e) {
        LogStartError(log_, order, e.what());
        return false;
    }
}

// A dispenser that could not be locked, or a remote call that failed, is
// logged and leaves the dispensing running.
bool StationActions::TryStop(const DispenserOrder& order) {
    const int32_t dispenser = static_cast<int32_t>(order.dispenser) - 1;
    try {
        StationConnection& server = Server();
        if (!Lock(server, dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, dispenser, heldLocks_);
        int32_t paymentKind = order.paymentKind;
        Variant request = OrderRequest(order.key, Variant(int32_t{0}));
        GetPaymentValue(server, paymentKind, request);
        uint8_t nozzle = order.nozzle;
        Variant zero(int32_t{0});
        Variant noOrder(int32_t{0});
        CommandTrkEx2(server, kClientCode, dispenser, nozzle, kStopCommand, paymentKind, 0, zero, 0,
                      noOrder);
        lock.Release();
        return true;
    } catch (const std::exception& e) {
        LogStartError(log_, order, e.what());
        return false;
    }
}

}  // namespace ormisto
