/*
 * Turns one answer of the station server into the dialog's dispenser tables and payment-kind list.
 * LoadStationConfig fetches the answer, with the connection opened only for the call if it was
 * closed, and ApplyStationConfig takes it apart in a fixed order: the fuels first, because each
 * nozzle is resolved through its fuel code, then the dispensers, then the payment kinds. Fuels and
 * dispensers are strict and throw EStationConfig on what does not fit; the payment kinds are
 * lenient and fall back to one built-in entry.
 */
#include "config/station_import.h"

#include <initializer_list>

#include "base/ini_file.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kFallbackKindName = "Ведомость"_cp;
constexpr int32_t kOfferedCategory = 4;
// The last three elements of the fuel list are not fuels.
constexpr std::size_t kFuelListTail = 3;
constexpr std::size_t kNozzlesField = 4;

std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

// Disconnects, when the import connected it, whatever way the import ends.
class ConnectionCloser {
  public:
    ConnectionCloser(StationConnection& connection, bool close)
        : connection_(connection), close_(close) {}
    ~ConnectionCloser() {
        if (!close_) return;
        try {
            connection_.SetConnected(false);
        } catch (const std::exception&) {
            // Nothing to do about a connection that will not close; the next
            // import finds it connected and uses it.
        }
    }
    ConnectionCloser(const ConnectionCloser&) = delete;
    ConnectionCloser& operator=(const ConnectionCloser&) = delete;

  private:
    StationConnection& connection_;
    bool close_;
};

}  // namespace

StationImport::StationImport(PaymentKindView& kinds, TextBoxView& paymentKindId,
                             HostFuelCatalogue& fuels, StationLinkWatch& link)
    : kinds_(kinds),
      paymentKindId_(paymentKindId),
      fuels_(fuels),
      connection_(StationServerName::ProgId, link) {
    // Set before the first call can be made, so that connecting from the dialog is already under
    // the dialog's bound.
    connection_.SetCallTimeout(kDialogCallTimeout);
}

void StationImport::SelectKindOfId(PaymentKindView& kinds, std::string_view idText) {
    // An id box that holds no number chooses no kind: it never stops the
    // dialog from opening (the dialog refuses to save it instead).
    const auto id = IniFile::ParseInteger(idText);
    // -1 doubles as "not found yet" and as the index that selects nothing; the loop stops at the
    // first match, so of two kinds with the same id the earlier one is chosen.
    int selected = -1;
    for (int i = 0; id && i < kinds.EntryCount() && selected < 0; ++i)
        if (kinds.EntryId(i) == *id) selected = i;
    kinds.SelectIndex(selected);
}

void StationImport::LoadStationConfig() {
    LoadStationConfig([](const std::function<void()>& work) { work(); });
}

void StationImport::LoadStationConfig(const RunAside& aside) {
    // The catalogue is obtained here, on the caller's thread; the work given to `aside` touches
    // nothing but the connection and the local `config`.
    const FuelCatalogue& catalogue = fuels_.Loaded();
    Variant config;
    aside([this, &config] {
        const bool wasConnected = connection_.Connected();
        if (!wasConnected) connection_.SetConnected(true);
        // Declared after SetConnected(true), so a failed connect leaves nothing to close, and
        // before the call, so an error in GetAZSConfig still disconnects. A connection that was
        // already open stays open.
        const ConnectionCloser closer(connection_, !wasConnected);
        config = GetAZSConfig(connection_);
    });
    ApplyStationConfig(config, catalogue);
}

void StationImport::ApplyStationConfig(const Variant& config, const FuelCatalogue& catalogue) {
    const Variant& dispensers = config.At(kAzsDispensersElement);
    const auto dispenserCount = dispensers.AsArray().size();
    if (dispenserCount > kMaxDispensers)
        throw EStationConfig(
            Join({"станция сообщает колонок: "_cp, std::to_string(dispenserCount),
                  ", а их может быть не больше "_cp, std::to_string(kMaxDispensers)}));
    // An answer with no dispensers gives -1, the same value as before the first import.
    LastDispenserIndex = static_cast<int32_t>(dispenserCount) - 1;
    const Fuels fuels = ReadFuels(config.At(kAzsFuelsElement), catalogue);
    ReadDispensers(dispensers, fuels);
    const Variant& paymentKinds = config.At(kAzsPaymentKindsElement);
    if (paymentKinds.IsArray()) ListPaymentKinds(paymentKinds.At(0));
}

int StationImport::Fuels::Find(std::string_view code) const {
    for (std::size_t p = 0; p < codes.size(); ++p)
        if (Cp1251EqualNoCase(codes[p], code)) return static_cast<int>(p);
    return -1;
}

StationImport::Fuels StationImport::ReadFuels(const Variant& fuels,
                                              const FuelCatalogue& catalogue) {
    const auto& list = fuels.AsArray();
    // The test keeps the unsigned subtraction from wrapping round: 10 elements give 7 fuels, while
    // 3 or fewer give none.
    const std::size_t count = list.size() > kFuelListTail ? list.size() - kFuelListTail : 0;
    if (count > kMaxFuelPositions)
        throw EStationConfig(
            Join({"станция сообщает видов ГСМ: "_cp, std::to_string(count),
                  ", а их может быть не больше "_cp, std::to_string(kMaxFuelPositions)}));
    Fuels result;
    for (std::size_t i = 0; i < count; ++i) {
        result.codes.push_back(list[i].At(0).AsString());
        std::string name = list[i].At(4).AsString();
        const int found = catalogue.IndexOf(name);
        if (found < 0)
            throw EStationConfig(Join({"ГСМ \""_cp, name, "\" нет в справочнике ГСМ"_cp}));
        // Pushed in step with `codes`, so that the position Find returns for a code also indexes
        // `positions`. The price is read before the name is moved away.
        result.positions.push_back({catalogue.Item(found).Price, std::move(name)});
    }
    return result;
}

StationDispenser StationImport::ReadDispenser(const Variant& dispenser, int slot,
                                              const Fuels& fuels) {
    const auto& nozzles = dispenser.At(kNozzlesField).AsArray();
    // Nozzles stand at indices 1 .. high bound; an empty array has none either.
    const std::size_t count = nozzles.empty() ? 0 : nozzles.size() - 1;
    // Error texts count dispensers from 1, while `slot` counts from 0.
    const std::string number = std::to_string(slot + 1);
    if (count > kMaxNozzles)
        throw EStationConfig(
            Join({"у колонки "_cp, number, " пистолетов: "_cp, std::to_string(count),
                  ", а их может быть не больше "_cp, std::to_string(kMaxNozzles)}));
    StationDispenser read;
    read.Count = static_cast<uint8_t>(count);
    for (std::size_t n = 1; n <= count; ++n) {
        const Variant& nozzle = nozzles[n];
        const std::string code = nozzle.At(0).AsString();
        const int p = fuels.Find(code);
        if (p < 0)
            throw EStationConfig(Join({"у пистолета "_cp, std::to_string(n), " колонки "_cp, number,
                                       " неизвестный код ГСМ \""_cp, code, "\""}));
        const auto& fuel = fuels.positions[static_cast<std::size_t>(p)];
        // Nozzle n goes to slot n - 1: with 3 elements in the array, indices 1 and 2 fill slots 0
        // and 1, and element 0 is passed over.
        read.Nozzles[n - 1] = {fuel.price, nozzle.At(2).AsDouble(), fuel.name};
    }
    return read;
}

void StationImport::ReadDispensers(const Variant& dispensers, const Fuels& fuels) {
    const auto& list = dispensers.AsArray();
    for (std::size_t k = 0; k < list.size(); ++k) {
        // The dispenser is read completely before anything is stored: if dispenser 3 is malformed,
        // dispensers 1 and 2 already hold the new data and dispenser 3 keeps its old data.
        StationDispenser read = ReadDispenser(list[k], static_cast<int>(k), fuels);
        // Nozzle slots beyond the count keep what an earlier import left there.
        auto& dispenser = Dispensers[k];
        dispenser.Count = read.Count;
        for (std::size_t n = 0; n < read.Count; ++n)
            dispenser.Nozzles[n] = std::move(read.Nozzles[n]);
    }
}

// Catches its own errors while reading entries, so that a bad list of kinds does not undo an
// import whose dispensers are already stored.
void StationImport::ListPaymentKinds(const Variant& entries) {
    kinds_.Clear();
    try {
        if (entries.IsArray()) {
            for (const Variant& entry : entries.AsArray()) {
                if (entry.At(0).AsInteger() != kOfferedCategory) continue;
                const int32_t id = entry.At(1).AsInteger();
                // An offered kind without a name array has no name to show; it is left out.
                const Variant& names = entry.At(2);
                if (names.IsArray()) kinds_.AddEntry(names.At(0).At(0).AsString(), id);
            }
        }
    } catch (const std::exception&) {
        // A malformed entry ends the listing; the kinds listed so far stay.
    }
    // Reached after a normal listing and after a caught error alike, so the box has an entry to
    // offer. An id the operator already has is kept; only an empty id box gets the fallback, and
    // the selection then follows the id box.
    if (kinds_.EntryCount() == 0) kinds_.AddEntry(kFallbackKindName, kFallbackPaymentKind);
    if (paymentKindId_.Text().empty()) paymentKindId_.SetText(std::to_string(kFallbackPaymentKind));
    SelectKindOfId(kinds_, paymentKindId_.Text());
}

}  // namespace ormisto
