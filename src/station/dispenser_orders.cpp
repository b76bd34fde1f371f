#include "station/dispenser_orders.h"

#include "station/station_server.h"

namespace ormisto {

namespace {

constexpr int32_t kClientCode = 10;
constexpr int32_t kStartCommand = 9;
constexpr int32_t kStopCommand = 10;

int32_t ServerIndex(uint8_t dispenser) {
    return static_cast<int32_t>(dispenser) - 1;
}

}  // namespace

std::array<uint8_t, kHostRecordSize> HostStartRecord(uint8_t dispenser) {
    std::array<uint8_t, kHostRecordSize> record{};
    record[kHostRecordDispenser] = dispenser;
    return record;
}

bool LockDispenser(StationConnection& server, uint8_t dispenser) {
    return LockTrk(server, ServerIndex(dispenser), kClientCode);
}

void UnlockDispenser(StationConnection& server, uint8_t dispenser) {
    Variant empty;
    UnLockTrk(server, ServerIndex(dispenser), kClientCode, empty);
}

Variant OrderData(StationConnection& server, int32_t& paymentKind, const std::string& key,
                  Variant dose) {
    Variant request(VariantArray{Variant("GetParamVedom"), Variant(key), std::move(dose)});
    return GetPaymentValue(server, paymentKind, request);
}

void SendStartOrder(StationConnection& server, const DispenserStart& start) {
    uint8_t nozzle = start.nozzle;
    int32_t paymentKind = start.paymentKind;
    Variant dose(start.dose);
    Variant orderData = start.orderData;
    CommandTrkEx2(server, kClientCode, ServerIndex(start.dispenser), nozzle, kStartCommand,
                  paymentKind, 0, dose, 0, orderData);
}

void SendStopOrder(StationConnection& server, const DispenserStop& stop) {
    uint8_t nozzle = stop.nozzle;
    int32_t paymentKind = stop.paymentKind;
    Variant zero(int32_t{0});
    Variant noOrder(int32_t{0});
    CommandTrkEx2(server, kClientCode, ServerIndex(stop.dispenser), nozzle, kStopCommand,
                  paymentKind, 0, zero, 0, noOrder);
}

}  // namespace ormisto
