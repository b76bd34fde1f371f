#pragma once
// The station's dispensers, nozzles, fuels and payment kinds, imported from the
// station server ("GetAZSConfig") for the configuration dialog, with each
// fuel's price from the host's fuel catalogue.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "config/dialog_views.h"
#include "config/fuel_catalogue.h"
#include "station/station_server.h"
#include "station/variant.h"

namespace ormisto {

inline constexpr int kMaxDispensers = 32;
inline constexpr int kMaxNozzles = 8;
inline constexpr int kMaxFuelPositions = 17;
inline constexpr int32_t kFallbackPaymentKind = 4;
// The dialog's calls block the host's window: an operator waits this long for
// the station server, not the exchange threads' bound.
inline constexpr std::chrono::milliseconds kDialogCallTimeout{10000};

// Elements of the "GetAZSConfig" result that the import reads.
inline constexpr std::size_t kAzsFuelsElement = 2;
inline constexpr std::size_t kAzsDispensersElement = 3;
inline constexpr std::size_t kAzsPaymentKindsElement = 10;

// An answer of the station server that the import cannot take: more than the
// tables hold, a nozzle of an unknown fuel, a fuel the catalogue lacks.
class EStationConfig : public Exception {
  public:
    using Exception::Exception;
};

// One nozzle of a dispenser with its fuel.
struct NozzleFuel {
    Currency Price;
    long double NozzleValue = 0;
    std::string Name;
};

// One dispenser: nozzle n (from 1) is in slot n - 1.
struct StationDispenser {
    uint8_t Count = 0;
    std::array<NozzleFuel, kMaxNozzles> Nozzles{};
};

// The dialog's import. It owns the dialog's own station-server connection,
// separate from the exchange threads' one, bounded by kDialogCallTimeout, and
// connects it only for the call when it was not connected. The prices come
// from `fuels`; the connection reports to `link`. Both must outlive the import.
class StationImport {
  public:
    StationImport(PaymentKindView& kinds, TextBoxView& paymentKindId, HostFuelCatalogue& fuels,
                  StationLinkWatch& link);

    std::array<StationDispenser, kMaxDispensers> Dispensers{};
    int32_t LastDispenserIndex = -1;  // the number of dispensers minus one

    StationConnection& Connection() { return connection_; }

    // Fetches the configuration and fills Dispensers, LastDispenserIndex and the payment kinds.
    // Errors (connection, call, malformed or oversized answer, unknown fuel)
    // propagate; what was stored before the error stays.
    void LoadStationConfig();
    // The same with the remote call (connecting included) run by `aside`, which
    // runs the work it gets and returns when it is done or rethrows its error:
    // the dialog runs it off its user-interface thread. Everything else stays
    // on the caller's thread.
    using RunAside = std::function<void(const std::function<void()>&)>;
    void LoadStationConfig(const RunAside& aside);

    // The part of LoadStationConfig after the remote call: takes one answer.
    void ApplyStationConfig(const Variant& config, const FuelCatalogue& catalogue);

    // Chooses the first kind whose id the text names; none when no kind has
    // it or the text is not a number.
    static void SelectKindOfId(PaymentKindView& kinds, std::string_view idText);

  private:
    struct FuelPosition {
        Currency price;
        std::string name;
    };
    struct Fuels {
        std::vector<std::string> codes;  // position p has codes[p]
        std::vector<FuelPosition> positions;
        int Find(std::string_view code) const;
    };

    static Fuels ReadFuels(const Variant& fuels, const FuelCatalogue& catalogue);
    static StationDispenser ReadDispenser(const Variant& dispenser, int slot, const Fuels& fuels);
    void ReadDispensers(const Variant& dispensers, const Fuels& fuels);
    void ListPaymentKinds(const Variant& entries);

    PaymentKindView& kinds_;
    TextBoxView& paymentKindId_;
    HostFuelCatalogue& fuels_;
    // The dialog's own connection names the server by its ProgID.
    StationConnection connection_;
};

}  // namespace ormisto
