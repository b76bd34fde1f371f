// The host's fuel catalogue, rqgsm.INI, read as the station import reads it.
//
// Input: the file's bytes. The list holds only items the count admits, and
// names equal but for letter case share one item, which carries the
// attributes of the later of them.

#include <cstdint>
#include <string>

#include "base/ini_file.h"
#include "config/fuel_catalogue.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ormisto::fuzz::ScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    const auto path = ScratchDir() / "rqgsm.INI";
    WriteFile(path, AsText(data, size));
    FuelCatalogue list;
    LoadCatalogue(list, path.string(), kFuelCatalogueSection, ScratchLog());

    const IniFile ini(path);
    const int32_t count = ini.ReadInteger(kFuelCatalogueSection, "Count", 0);
    Check(list.Count() <= (count > 0 ? count : 0), "more items than the count admits");
    for (int i = 0; i < list.Count(); ++i) {
        const int first = list.IndexOf(list.Name(i));
        Check(first >= 0 && first <= i, "an item's own name is not found");
        Check(list.Object(first) == list.Object(i), "names equal but for case have two items");
        Check(list.Object(i) != nullptr, "an item without its attributes");
        list.Item(i).Price.ToString();
    }
    return 0;
}
