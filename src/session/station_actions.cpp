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

void LogStartError(LogSink& log, const DispenserOrder& order, std::string_view message) {
    log.Write(std::string("ошибка старта отлива колонка "_cp) + std::to_string(order.dispenser) +
              std::string(" Вид опл "_cp) + std::to_string(order.paymentKind) + " : " +
              std::string(message));
}

}  // namespace

StationActions::StationActions(std::unique_ptr<StationConnection> server,
                               const HostCallback& dispenserStart, SessionClock clock, LogSink& log,
                               DispenserSales* sales)
    : server_(std::move(server)),
      dispenserStart_(dispenserStart),
      clock_(std::move(clock)),
      log_(log),
      sales_(sales) {}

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

// The dispenser is locked while the host is asked and the order goes, so that
// no other client of the server orders it meanwhile.
bool StationActions::TryStart(const DispenserOrder& order) {
    try {
        if (!(order.dose > 0)) throw Exception(std::string(kNoDose));
        StationConnection& server = Server();
        if (!LockDispenser(server, order.dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, order.dispenser);
        auto record = HostStartRecord(order.dispenser);
        const bool allowed = dispenserStart_.Call(record.data());
        if (allowed) {
            int32_t paymentKind = order.paymentKind;
            Variant orderData = OrderData(server, paymentKind, order.key, Variant(order.dose));
            SendStartOrder(server, DispenserStart{.dispenser = order.dispenser,
                                                  .nozzle = order.nozzle,
                                                  .paymentKind = paymentKind,
                                                  .dose = order.dose,
                                                  .orderData = std::move(orderData)});
            // From here the host may end this sale, the unlock still out.
            if (sales_ != nullptr) sales_->Ordered(order.dispenser);
        }
        lock.Release();
        if (!allowed) throw Exception(std::string(kStartRefused));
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
        if (!LockDispenser(server, order.dispenser)) throw Exception(std::string(kBusy));
        DispenserLock lock(server, order.dispenser);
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
