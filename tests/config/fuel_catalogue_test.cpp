/*
 * Writes a catalogue INI file under a temporary root and checks what LoadCatalogue makes of it:
 * names in item order, prices in hundredths, defaults for missing keys, and one shared item for
 * names that differ just in letter case. HostFuelCatalogue is then checked for when it reads:
 * again while it is empty, no more once it holds entries. The catalogue's texts are Windows-1251,
 * so Cyrillic literals carry _cp and failure messages are turned back into UTF-8.
 */
#include "config/fuel_catalogue.h"

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

// Cyrillic names in mixed case, a duplicate ("дт" / "ДТ"), missing attribute
// keys, a non-numeric price, a missing item key and a list in another section.
const std::string kCatalogue = Utf8ToCp1251(
    "[Other]\r\n"
    "Count=1\r\n"
    "Item0=Чужой\r\n"
    "\r\n"
    "[GSM]\r\n"
    "Count=6\r\n"
    "Item0=АИ-92\r\n"
    "Item0Price=245\r\n"
    "Item0FullName=Бензин АИ-92\r\n"
    "Item0Koshel=3\r\n"
    "Item0GSMColor=255\r\n"
    "Item0GSMTYPE=2\r\n"
    "Item1=дт\r\n"
    "Item1Price=abc\r\n"
    "Item1FullName=Дизель летний\r\n"
    "Item2=Аи-95\r\n"
    "Item2Price=5210\r\n"
    "Item3=ДТ\r\n"
    "Item3Price=4990\r\n"
    "Item3Koshel=260\r\n"
    "Item5=Газ\r\n");

class FuelCatalogueTest : public ::testing::Test {
  protected:
    void WriteCatalogue(const std::string& bytes) const {
        // This has to be the file that GetGsmIniPath() names under the root, or the loads would
        // find nothing.
        root_.WriteFile("WINDOWS/rqgsm.INI", bytes);
    }

    test::TempRoot root_;
};

TEST_F(FuelCatalogueTest, ReadsTheListWithItsAttributesAndDefaults) {
    WriteCatalogue(kCatalogue);
    FuelCatalogue list;
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());

    ASSERT_EQ(list.Count(), 5);  // Item4 has no key
    EXPECT_EQ(list.Name(0), "АИ-92"_cp);
    // Item5 moves up to index 4, so an index in the list is not the item number of the file.
    EXPECT_EQ(list.Name(4), "Газ"_cp);

    const FuelItem& ai92 = list.Item(0);
    // The file gives hundredths and the raw value counts ten-thousandths: 245 * 100 = 24500, shown
    // as 2.4500.
    EXPECT_EQ(ai92.Price, Currency::FromRaw(24500));
    EXPECT_EQ(ai92.Price.ToString(), "2.4500");
    EXPECT_EQ(ai92.FullName, "Бензин АИ-92"_cp);
    EXPECT_EQ(ai92.WalletNumber, 3);
    EXPECT_EQ(ai92.Color, 255);
    EXPECT_EQ(ai92.TypeCode, 2);

    const FuelItem& ai95 = list.Item(2);
    EXPECT_EQ(ai95.Price.ToString(), "52.1000");
    // Item2 has a price and nothing else: the full name falls back to the item's name, the colour
    // to 0xFFFFFF, the other attributes to 0.
    EXPECT_EQ(ai95.FullName, "Аи-95"_cp);
    EXPECT_EQ(ai95.Color, 0xFFFFFF);
    EXPECT_EQ(ai95.WalletNumber, 0);
    EXPECT_EQ(ai95.TypeCode, 0);

    EXPECT_EQ(list.Item(4).Price, Currency());  // no price key
}

TEST_F(FuelCatalogueTest, DuplicatesShareOneItemWithTheLaterAttributes) {
    WriteCatalogue(kCatalogue);
    FuelCatalogue list;
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());

    EXPECT_EQ(list.Name(1), "дт"_cp);
    EXPECT_EQ(list.Name(3), "ДТ"_cp);
    // Both spellings keep their place in the list but lead to one item, so the attributes read
    // last show under either index.
    EXPECT_EQ(list.Object(1), list.Object(3));
    const FuelItem& dt = list.Item(1);
    EXPECT_EQ(dt.Price.ToString(), "49.9000");  // the earlier "abc" gave way
    EXPECT_EQ(dt.WalletNumber, 4);              // 260, low 8 bits
    // Defaults overwrite too: "Дизель летний" from Item1 is replaced by Item3's own name.
    EXPECT_EQ(dt.FullName, "ДТ"_cp);            // the later item has no full name
}

TEST_F(FuelCatalogueTest, LookupIgnoresLetterCaseCyrillicIncluded) {
    WriteCatalogue(kCatalogue);
    FuelCatalogue list;
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());

    // "Дт" fits the entries 1 and 3, and the first one is returned. A name from another section,
    // the beginning of a name and an empty name all give -1.
    const struct {
        std::string_view name;
        int index;
    } cases[] = {{"аи-92"_cp, 0},  {"АИ-95"_cp, 2}, {"Дт"_cp, 1}, {"гАЗ"_cp, 4},
                 {"Чужой"_cp, -1}, {"АИ-9"_cp, -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(list.IndexOf(c.name), c.index) << Cp1251ToUtf8(c.name);
}

TEST_F(FuelCatalogueTest, MissingFileSectionOrListLeavesItEmpty) {
    FuelCatalogue list;
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());
    EXPECT_TRUE(list.Empty());
    // [GSM] has an item but no Count, so nothing is taken; the count and item of [Other] do not
    // fill in.
    WriteCatalogue("[GSM]\r\nItem0=X\r\n[Other]\r\nCount=1\r\nItem0=Y\r\n");
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());
    EXPECT_TRUE(list.Empty());
    // A bogus count does not spin; only items with keys below it count.
    WriteCatalogue("[GSM]\r\nCount=2147483647\r\nItem9=Z\r\nItem0=X\r\nItem09=Y\r\n");
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());
    // The result follows the item numbers, not the file: Item0 comes before Item9. Item09 is no
    // key that a count from 0 would form, so Y is left out.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Name(0), "X");
    EXPECT_EQ(list.Name(1), "Z");
}

TEST_F(FuelCatalogueTest, TheOwnersCatalogueIsReadOnceItHoldsEntries) {
    HostFuelCatalogue fuels{root_.Log()};
    EXPECT_TRUE(fuels.Current().Empty());  // nothing read before the first use
    // Absent file: stays empty, so the next use reads again.
    EXPECT_TRUE(fuels.Loaded().Empty());

    WriteCatalogue(kCatalogue);
    // The last use found nothing, so this one reads the file that has appeared since.
    EXPECT_EQ(fuels.Loaded().Count(), 5);

    WriteCatalogue(Utf8ToCp1251("[GSM]\r\nCount=1\r\nItem0=Керосин\r\n"));
    const FuelCatalogue& again = fuels.Loaded();
    // The five old entries are still there although the file now lists one fuel: a filled
    // catalogue is not read again.
    EXPECT_EQ(again.Count(), 5);
    EXPECT_EQ(again.IndexOf("Керосин"_cp), -1);
    // Another owner reads the file as it is now.
    EXPECT_EQ(HostFuelCatalogue(root_.Log()).Loaded().IndexOf("Керосин"_cp), 0);
}

TEST(CurrencyTest, KeepsFourDecimalsWithoutFloatingPoint) {
    EXPECT_EQ(Currency::FromHundredths(245).Raw(), 24500);
    EXPECT_EQ(Currency::FromHundredths(-1).ToString(), "-0.0100");
    // The raw value is 2147483647 * 100 = 214748364700, which does not fit in 32 bits.
    EXPECT_EQ(Currency::FromHundredths(INT32_MAX).ToString(), "21474836.4700");
    EXPECT_LT(Currency::FromHundredths(1), Currency::FromHundredths(2));
}

TEST_F(FuelCatalogueTest, AFileAboveTheBoundLeavesItEmptyWithOneLogLine) {
    FuelCatalogue list;
    // The padding comes after a complete list, so nothing but the size, over twice the bound, can
    // keep the list empty.
    WriteCatalogue(kCatalogue + std::string(2 * 1048576, '\n'));
    LoadCatalogue(list, GetGsmIniPath(), "GSM", root_.Log());
    EXPECT_TRUE(list.Empty());
    const std::string log = root_.LogUtf8();
    EXPECT_NE(log.find(" - Файл " + GetGsmIniPath() + ": больше 1048576 байт, не прочитан\r\n"),
              std::string::npos)
        << log;
    // The first line break is also the end of the log, so there is exactly one line.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2);
}

}  // namespace
}  // namespace ormisto
