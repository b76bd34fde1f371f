#include "session/station_actions.h"

#include <exception>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "model/dispenser_sales.h"
#include "station/dispenser_orders.h"
#include "station/host_callback.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kBusy = "ТРК занята!"_cp;
constexpr auto kStartRefused = "запуск отклонён программой АЗС"_cp;
constexpr auto kNoDose = "нулевая доза"_cp;
constexpr auto kStopping = "пульты останавливаются, команда запуска не отправлена"_cp;
constexpr auto kStartUnanswered = "нет ответа на запуск отлива "_cp;
constexpr auto kUnlockAfterStart = "ошибка разблокировки после запуска отлива "_cp;
constexpr auto kTakenAsStarted = "; отпуск считается начатым"_cp;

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
    DispenserLock(StationConnection& server, uint8_t dispenser, HeldDispenserLocks& held)
        : server_(server), dispenser_(dispenser), held_(held) {}
    void Release() {
        released_ = true;
        held_.Hold(dispenser_);
        UnlockDispenser(server_, dispenser_);
        held_.Drop(dispenser_);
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
    uint8_t dispenser_;
    HeldDispenserLocks& held_;
    bool released_ = false;
};

}  // namespace

StationActions::StationActions(std::unique_ptr<StationConnection> server,
                               const HostCallback& dispenserStart, SessionClock clock, LogSink& log,
                               DispenserSales* sales, StopRequested stopping,
                               HeldDispenserLocks* held)
    : server_(std::move(server)),
      dispenserStart_(dispenserStart),
      clock_(std::move(clock)),
      log_(log),
      sales_(sales),
      stopping_(std::move(stopping)),
      heldLocks_(held != nullptr ? *held : ownHeldLocks_) {}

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

bool StationActions::Lock(StationConnection& server, uint8_t dispenser) {
    return LockDispenser(server, dispenser) || heldLocks_.Holds(dispenser);
}

// Only the server's own answer refuses a start order that went out; any other
// failure may hide a dispenser the server did start.
void StationActions::SendStartOrder(StationConnection& server, const DispenserOrder& order,
                                    int32_t paymentKind, Variant orderData) {
    try {
        ormisto::SendStartOrder(server, DispenserStart{.dispenser = order.dispenser,
                                                       .nozzle = order.nozzle,
                                                       .paymentKind = paymentKind,
                                                       .dose = order.dose,
                                                       .orderData = std::move(orderData)});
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
    try {
        if (!(order.dose > 0)) throw Exception(std::string(kNoDose));
        AbandonIfStopping();
        StationConnection& server = Server();
        if (!Lock(server, order.dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, order.dispenser, heldLocks_);
        AbandonIfStopping();
        auto record = HostStartRecord(order.dispenser);
        if (!dispenserStart_.Call(record.data())) {
            lock.Release();
            throw Exception(std::string(kStartRefused));
        }
        AbandonIfStopping();
        int32_t paymentKind = order.paymentKind;
        Variant orderData = OrderData(server, paymentKind, order.key, Variant(order.dose));
        AbandonIfStopping();
        SendStartOrder(server, order, paymentKind, std::move(orderData));
        // From here the host may end this sale, the unlock still out.
        if (sales_ != nullptr) sales_->Ordered(order.dispenser, order.console);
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
    try {
        StationConnection& server = Server();
        if (!Lock(server, order.dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, order.dispenser, heldLocks_);
        int32_t paymentKind = order.paymentKind;
        OrderData(server, paymentKind, order.key, Variant(int32_t{0}));
        SendStopOrder(server, DispenserStop{.dispenser = order.dispenser,
                                            .nozzle = order.nozzle,
                                            .paymentKind = paymentKind});
        lock.Release();
        return true;
    } catch (const std::exception& e) {
        LogStartError(log_, order, e.what());
        return false;
    }
}

}  // namespace ormisto
