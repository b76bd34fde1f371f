// The station configuration import: the "GetAZSConfig" answer line as the
// station server sends it, decoded and taken into the dialog's dispenser table
// and payment-kind list.
//
// Input: one byte choosing what the payment-kind id box holds, then the answer
// line. Whatever the answer, the tables stay within their bounds, and every
// nozzle taken in names a fuel of the catalogue with its price.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "config/dialog_views.h"
#include "config/fuel_catalogue.h"
#include "config/station_import.h"
#include "fuzz_support.h"
#include "station/station_wire.h"

namespace ormisto::fuzz {
namespace {

class PaymentKinds : public PaymentKindView {
  public:
    void Clear() override {
        entries.clear();
        selected = -1;
    }
    void AddEntry(std::string_view name, int32_t id) override { entries.emplace_back(name, id); }
    int EntryCount() const override { return static_cast<int>(entries.size()); }
    int32_t EntryId(int index) const override {
        return entries.at(static_cast<std::size_t>(index)).second;
    }
    void SelectIndex(int index) override { selected = index; }

    std::vector<std::pair<std::string, int32_t>> entries;
    int selected = -1;
};

class TextBox : public TextBoxView {
  public:
    explicit TextBox(std::string initial) : text(std::move(initial)) {}
    std::string Text() const override { return text; }
    void SetText(std::string_view value) override { text = value; }

    std::string text;
};

// The catalogue of the import tests: the same fuels in other letter cases.
const FuelCatalogue& Catalogue() {
    static const FuelCatalogue catalogue = [] {
        const auto path = ScratchDir() / "rqgsm.INI";
        WriteFile(path, Utf8ToCp1251("[GSM]\r\nCount=3\r\nItem0=аи-92\r\nItem0Price=245\r\n"
                                     "Item1=ДТ\r\nItem1Price=4990\r\nItem2=Аи-95\r\n"));
        FuelCatalogue list;
        LoadCatalogue(list, path.string(), kFuelCatalogueSection, ScratchLog());
        if (list.Count() != 3) Fail("the fuel catalogue of the import did not load");
        return list;
    }();
    return catalogue;
}

void CheckTables(const StationImport& import, const FuelCatalogue& catalogue) {
    Check(import.LastDispenserIndex >= -1 && import.LastDispenserIndex < kMaxDispensers,
          "LastDispenserIndex beyond the table");
    for (int k = 0; k <= import.LastDispenserIndex; ++k) {
        const StationDispenser& dispenser = import.Dispensers[static_cast<std::size_t>(k)];
        Check(dispenser.Count <= kMaxNozzles, "more nozzles than slots");
        for (std::size_t n = 0; n < dispenser.Count; ++n) {
            const NozzleFuel& nozzle = dispenser.Nozzles[n];
            const int found = catalogue.IndexOf(nozzle.Name);
            Check(found >= 0, "a nozzle's fuel is not in the catalogue");
            Check(catalogue.Item(found).Price == nozzle.Price,
                  "a nozzle's price is not its fuel's");
        }
    }
}

void CheckPaymentKinds(const PaymentKinds& kinds, const TextBox& paymentKindId) {
    Check(kinds.EntryCount() >= 1, "no payment kind offered");
    Check(kinds.selected >= -1 && kinds.selected < kinds.EntryCount(), "selection beyond the list");
    Check(!paymentKindId.text.empty(), "the payment-kind id box was left empty");
    if (kinds.selected >= 0)
        Check(IniFile::ParseInteger(paymentKindId.text) == kinds.EntryId(kinds.selected),
              "the selected kind is not the one in the id box");
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ormisto::fuzz::Catalogue();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    if (size == 0) return 0;
    static const char* const kIdTexts[] = {"", "4", "7", "x"};
    PaymentKinds kinds;
    TextBox paymentKindId(kIdTexts[data[0] % 4]);
    // Never read: the answers are applied with Catalogue().
    HostFuelCatalogue fuels(ScratchLog());
    // Never told anything: no call reaches a server here.
    StationLinkWatch link(ScratchLog());
    StationImport import(kinds, paymentKindId, fuels, link);
    Variant config;
    try {
        std::vector<Variant> args;
        config = DecodeAnswer(AsText(data + 1, size - 1), args);
    } catch (const Exception&) {
        return 0;  // the wire's own faults are fuzz_station_wire's
    }
    const bool listsKinds = config.IsArray() && config.AsArray().size() > kAzsPaymentKindsElement &&
                            config.At(kAzsPaymentKindsElement).IsArray();
    try {
        import.ApplyStationConfig(config, Catalogue());
    } catch (const Exception&) {
        CheckTables(import, Catalogue());
        return 0;
    }
    CheckTables(import, Catalogue());
    if (listsKinds) CheckPaymentKinds(kinds, paymentKindId);
    return 0;
}
