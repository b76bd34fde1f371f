#pragma once
// What a start and a stop of a dispenser mean to the station server: the
// client code by which it knows this plug-in (the owner of its dispenser locks
// and the sender of its commands), the start and stop commands, the host's
// record for the start callback, and the server's numbering of dispensers
// from 0. Above this, dispensers count from 1.

#include <array>
#include <cstdint>
#include <string>

#include "station/variant.h"

namespace ormisto {

class StationConnection;

// The start order for a dose.
struct DispenserStart {
    uint8_t dispenser = 0;  // from 1
    uint8_t nozzle = 0;
    int32_t paymentKind = 0;
    double dose = 0;
    // "GetParamVedom"'s answer, passed on as it came.
    Variant orderData;
};

// The stop order.
struct DispenserStop {
    uint8_t dispenser = 0;  // from 1
    uint8_t nozzle = 0;
    int32_t paymentKind = 0;
};

// The host's record for the start callback: zero bytes but the dispenser
// number (from 1).
inline constexpr std::size_t kHostRecordSize = 256;
inline constexpr std::size_t kHostRecordDispenser = 56;
std::array<uint8_t, kHostRecordSize> HostStartRecord(uint8_t dispenser);

// Locks the dispenser for this plug-in; false when another client holds it.
bool LockDispenser(StationConnection& server, uint8_t dispenser);
void UnlockDispenser(StationConnection& server, uint8_t dispenser);

// "GetParamVedom": the order data the server wants with the order for this
// key and dose (a stop asks with the dose 0, as an integer). The payment kind
// comes back as the server left it, for the order that follows.
Variant OrderData(StationConnection& server, int32_t& paymentKind, const std::string& key,
                  Variant dose);

void SendStartOrder(StationConnection& server, const DispenserStart& start);
void SendStopOrder(StationConnection& server, const DispenserStop& stop);

}  // namespace ormisto
