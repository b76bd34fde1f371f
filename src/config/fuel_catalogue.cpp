#include "config/fuel_catalogue.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/ini_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/ini_open.h"

namespace ormisto {

namespace {

// The host writes its lists in the layout of its ini-file class: "Count" with
// the number of items, then "Item0", "Item1", ... each holding one item.
constexpr std::string_view kCountKey = "Count";
constexpr std::string_view kItemKeyPrefix = "Item";

using ListItemReader = std::function<void(const std::string& itemKey, const std::string& value)>;

// The index of an item key ("Item7" gives 7), written as the list layout writes
// it: decimal, no sign, no leading zeros.
std::optional<int64_t> ItemIndex(std::string_view key) {
    if (key.size() <= kItemKeyPrefix.size() ||
        !Cp1251EqualNoCase(key.substr(0, kItemKeyPrefix.size()), kItemKeyPrefix))
        return std::nullopt;
    const auto digits = key.substr(kItemKeyPrefix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    int64_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + (c - '0');
    }
    return index;
}

// Items 0 .. Count - 1 in index order. The item keys are taken from the keys
// the section holds, so a bogus count costs nothing; an index without a key
// names no fuel and is left out rather than read as an empty name.
void ReadIniList(const IniFile& ini, std::string_view section, const ListItemReader& read) {
    const int32_t count = ini.ReadInteger(section, kCountKey, 0);
    std::vector<int64_t> indices;
    for (const auto& key : ini.ReadSectionKeys(section))
        if (const auto index = ItemIndex(key); index && *index < count) indices.push_back(*index);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (const int64_t index : indices) {
        const std::string itemKey = std::string(kItemKeyPrefix) + std::to_string(index);
        read(itemKey, ini.ReadString(section, itemKey, ""));
    }
}

}  // namespace

std::string Currency::ToString() const {
    const uint64_t magnitude =
        raw_ < 0 ? 0 - static_cast<uint64_t>(raw_) : static_cast<uint64_t>(raw_);
    std::string fraction = std::to_string(magnitude % kScale);
    fraction.insert(0, 4 - fraction.size(), '0');
    return (raw_ < 0 ? "-" : "") + std::to_string(magnitude / kScale) + "." + fraction;
}

int FuelCatalogue::IndexOf(std::string_view name) const {
    const auto found = firstIndex_.find(Cp1251LowerText(name));
    return found == firstIndex_.end() ? -1 : found->second;
}

const FuelCatalogue::Entry& FuelCatalogue::At(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("fuel catalogue index " + std::to_string(index) + " out of range");
    return entries_[static_cast<std::size_t>(index)];
}

const std::string& FuelCatalogue::Name(int index) const {
    return At(index).name;
}

const FuelItem& FuelCatalogue::Item(int index) const {
    return *At(index).item;
}

const std::shared_ptr<FuelItem>& FuelCatalogue::Object(int index) const {
    return At(index).item;
}

void FuelCatalogue::Append(std::string name, std::shared_ptr<FuelItem> item) {
    firstIndex_.try_emplace(Cp1251LowerText(name), Count());
    entries_.push_back({std::move(name), std::move(item)});
}

std::shared_ptr<FuelItem> FuelItemReader::ReadItem(const IniFile& ini, const FuelCatalogue& list,
                                                   std::string_view section,
                                                   std::string_view itemKey,
                                                   std::string_view fuelName) const {
    const int found = list.IndexOf(fuelName);
    auto item = found >= 0 ? list.Object(found) : std::make_shared<FuelItem>();
    const std::string key(itemKey);
    item->Price = Currency::FromHundredths(ini.ReadInteger(section, key + "Price", 0));
    item->WalletNumber = static_cast<uint8_t>(ini.ReadInteger(section, key + "Koshel", 0));
    item->Color = ini.ReadInteger(section, key + "GSMColor", kDefaultFuelColor);
    item->TypeCode = static_cast<uint8_t>(ini.ReadInteger(section, key + "GSMTYPE", 0));
    item->FullName = ini.ReadString(section, key + "FullName", fuelName);
    return item;
}

void LoadCatalogue(FuelCatalogue& list, const std::string& path, std::string_view section,
                   LogSink& log) {
    const IniFile ini = OpenIniFile(path, log);
    const FuelItemReader reader;
    ReadIniList(ini, section, [&](const std::string& itemKey, const std::string& fuelName) {
        auto item = reader.ReadItem(ini, list, section, itemKey, fuelName);
        list.Append(fuelName, std::move(item));
    });
}

const FuelCatalogue& HostFuelCatalogue::Loaded() {
    if (catalogue_.Empty()) LoadCatalogue(catalogue_, GetGsmIniPath(), kFuelCatalogueSection, log_);
    return catalogue_;
}

}  // namespace ormisto
