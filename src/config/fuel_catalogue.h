#pragma once
// The host's fuel catalogue ("ГСМ"), read from rqgsm.INI in the Windows
// directory. The host writes the file; the plug-in only reads it, and only the
// station configuration import uses it, to find each fuel's price.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/log_sink.h"

namespace ormisto {

class IniFile;

// Money as the host keeps it: a signed fixed-point amount with four decimal
// places, stored as amount x 10 000. No floating point ever touches a price.
class Currency {
  public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t raw) { return Currency(raw); }
    // The catalogue keeps prices in hundredths: 245 is 2.45.
    static constexpr Currency FromHundredths(int64_t hundredths) {
        return Currency(hundredths * (kScale / 100));
    }

    constexpr int64_t Raw() const { return raw_; }
    // "2.4500", "-0.0100": always four decimals, for logs and test failures.
    std::string ToString() const;

    friend constexpr auto operator<=>(Currency, Currency) = default;

  private:
    constexpr explicit Currency(int64_t raw) : raw_(raw) {}
    int64_t raw_ = 0;
};

inline constexpr int32_t kDefaultFuelColor = 0xFFFFFF;

// One fuel kind with the attributes the host configures for it.
struct FuelItem {
    Currency Price;
    uint8_t WalletNumber = 0;           // "Koshel": the wallet (purse) the fuel is paid from
    int32_t Color = kDefaultFuelColor;  // "GSMColor"
    uint8_t TypeCode = 0;               // "GSMTYPE"
    std::string FullName;
};

// The catalogue list: fuel names in file order, duplicates admitted, each name
// with its item. Names that are equal but for letter case share one item.
class FuelCatalogue {
  public:
    int Count() const { return static_cast<int>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }

    // First entry whose name equals the given one regardless of letter case
    // (Cyrillic included); -1 when there is none. Looked up in an index, not
    // by walking the list: the host's catalogue may be long.
    int IndexOf(std::string_view name) const;
    // Index must be within 0 .. Count() - 1.
    const std::string& Name(int index) const;
    const FuelItem& Item(int index) const;
    const std::shared_ptr<FuelItem>& Object(int index) const;

    void Append(std::string name, std::shared_ptr<FuelItem> item);

  private:
    struct Entry {
        std::string name;
        std::shared_ptr<FuelItem> item;
    };
    const Entry& At(int index) const;

    std::vector<Entry> entries_;
    // Each name in lower case (Windows-1251) with its first entry.
    std::unordered_map<std::string, int> firstIndex_;
};

// Reads one list item's attributes. Stateless; it exists for one load.
class FuelItemReader {
  public:
    // The item of the fuel name: the one already in the list under that name
    // (its attributes are overwritten, so duplicates end with the later ones),
    // or a new one.
    std::shared_ptr<FuelItem> ReadItem(const IniFile& ini, const FuelCatalogue& list,
                                       std::string_view section, std::string_view itemKey,
                                       std::string_view fuelName) const;
};

// Appends the list of the section (keys "Count", "Item0", "Item1", ...) to the
// given list. A missing file, section or list adds nothing and reports nothing.
// What is wrong with the file goes to `log`.
void LoadCatalogue(FuelCatalogue& list, const std::string& path, std::string_view section,
                   LogSink& log);

inline constexpr std::string_view kFuelCatalogueSection = "GSM";

// The host's catalogue as one owner keeps it: read from rqgsm.INI, section
// "GSM", when the import first needs it, and again only while it holds no
// entries. A filled catalogue is never read again, so the host's later changes
// to the file reach the next owner only; the plug-in keeps its catalogue from
// the module's load to its unload. Used on the host's user-interface thread
// only.
class HostFuelCatalogue {
  public:
    // What is wrong with rqgsm.INI goes to `log`, which must outlive this.
    explicit HostFuelCatalogue(LogSink& log) : log_(log) {}

    // The catalogue, read first when it holds no entries.
    const FuelCatalogue& Loaded();
    // The catalogue as read so far, without reading.
    const FuelCatalogue& Current() const { return catalogue_; }

  private:
    LogSink& log_;
    FuelCatalogue catalogue_;
};

}  // namespace ormisto
