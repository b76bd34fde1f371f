/*
 * Runs the station import against a simulated station server and checks the dispenser table, the
 * payment kind list and the id box it leaves behind, and the errors it raises. A test describes a
 * station in an AzsConfig, which becomes the server's answer; LoadStationConfig then joins the
 * nozzles' fuel codes to the fuel names of that answer, and the names to prices from an INI
 * catalogue. One import object serves all the imports of a test, so what an earlier import wrote
 * is still there for the next one. Fuel and payment kind names are Windows-1251 inside the
 * program, so Cyrillic literals go through _cp before they are compared.
 */
#include "config/station_import.h"

#include <gtest/gtest.h>

#include "azs_config.h"
#include "base/text.h"
#include "fake_views.h"
#include "station/station_wire.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using test::AzsConfig;
using test::Dispenser;
using test::Fuel;
using test::Nozzle;
using test::PaymentKind;
using test::PaymentKinds;

const std::string kAi92 = std::string("АИ-92"_cp);
const std::string kDt = std::string("ДТ"_cp);

// Every import goes to station-sim, a process of its own, over the station
// server's socket; each test gives it the answer of "GetAZSConfig" as it is.
class StationImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue spells the fuel аи-92 while the server says АИ-92, so a price is found
        // only if names match without regard to case. Prices are in hundredths: 245 reads as
        // 2.4500 and 4990 as 49.9000. Members are built before SetUp runs, so fuels_ already
        // exists when the file is written and has to read it later.
        root_.WriteFile("WINDOWS/rqgsm.INI",
                        Utf8ToCp1251("[GSM]\r\nCount=3\r\nItem0=аи-92\r\nItem0Price=245\r\n"
                                     "Item1=ДТ\r\nItem1Price=4990\r\nItem2=Аи-95\r\n"));
        // An import that fills the list removes this entry, so finding it afterwards shows that
        // the list was not touched.
        kinds_.AddEntry("НЕТ"_cp, 0);  // what the dialog shows before any import
    }
    // Takes a bare Variant so that a test can also send an answer of the wrong shape, such as
    // plain text.
    void Serve(const Variant& answer) { sim_.Configure({{"azsConfig", VariantToJson(answer)}}); }

    void Apply(const AzsConfig& config) {
        Serve(config.Build());
        import_.LoadStationConfig();
    }

    // A station whose fuels are 01 = АИ-92 and 02 = ДТ.
    static AzsConfig TwoFuels() {
        AzsConfig config;
        config.fuels = {Fuel("01", kAi92), Fuel("02", kDt)};
        return config;
    }

    // Only EStationConfig is turned into text; another exception leaves the helper and fails the
    // test. The message is converted to UTF-8 so that it compares with plain literals.
    std::string ErrorOf(const AzsConfig& config) {
        try {
            Apply(config);
        } catch (const EStationConfig& e) {
            return Cp1251ToUtf8(e.what());
        }
        // Holds none of the numbers or messages the tests look for, so an import that wrongly
        // succeeds fails their checks.
        return "no error";
    }

    // Order matters: root_ comes first because fuels_ and link_ take its log, and import_ comes
    // last because it is built from the four members before it. Destruction runs the other way, so
    // import_ goes first.
    test::TempRoot root_;
    test::StationSim sim_;
    test::FakePaymentKinds kinds_;
    test::FakeTextBox paymentKindId_{"4"};
    HostFuelCatalogue fuels_{root_.Log()};
    StationLinkWatch link_{root_.Log()};
    StationImport import_{kinds_, paymentKindId_, fuels_, link_};
};

TEST_F(StationImportTest, FillsDispensersWithTheirNozzlesAndFuelPrices) {
    AzsConfig config = TwoFuels();
    config.dispensers = {
        Dispenser({Nozzle("01", 1.5), Nozzle("02", 2)}),
        Dispenser({}),
        Dispenser({Nozzle("02", 1), Nozzle("01", 2), Nozzle("01", 3), Nozzle("02", 4),
                   Nozzle("01", 5), Nozzle("02", 6)}),
    };
    Apply(config);

    // This is the index of the last dispenser, not a count: three dispensers give 2.
    EXPECT_EQ(import_.LastDispenserIndex, 2);
    const StationDispenser& first = import_.Dispensers[0];
    ASSERT_EQ(first.Count, 2);
    EXPECT_EQ(first.Nozzles[0].Name, kAi92);  // the server's name, not the catalogue's
    EXPECT_EQ(first.Nozzles[0].Price.ToString(), "2.4500");
    EXPECT_EQ(first.Nozzles[0].NozzleValue, 1.5L);
    EXPECT_EQ(first.Nozzles[1].Name, kDt);
    EXPECT_EQ(first.Nozzles[1].Price.ToString(), "49.9000");
    EXPECT_EQ(import_.Dispensers[1].Count, 0);  // nozzle array of high bound 0
    const StationDispenser& third = import_.Dispensers[2];
    ASSERT_EQ(third.Count, 6);
    EXPECT_EQ(third.Nozzles[5].Name, kDt);
    EXPECT_EQ(third.Nozzles[5].NozzleValue, 6.0L);
    // Past the last index, where the import wrote nothing, the count is still 0.
    EXPECT_EQ(import_.Dispensers[3].Count, 0);
}

TEST_F(StationImportTest, AFuelListOfFiveElementsGivesTwoFuels) {
    AzsConfig config = TwoFuels();
    // Керосин is not in the catalogue, so looking up the tail would make the first import throw.
    // ДТ is in it, so code 04 can fail only for being unknown as a code, which the second import
    // shows.
    config.tail = {Fuel("03", std::string("Керосин"_cp)), Fuel("04", kDt), 0};
    config.dispensers = {Dispenser({Nozzle("02", 1)})};
    Apply(config);  // the tail is not looked up in the catalogue
    EXPECT_EQ(import_.Dispensers[0].Nozzles[0].Name, kDt);

    config.dispensers = {Dispenser({Nozzle("04", 1)})};
    EXPECT_THROW(Apply(config), EStationConfig);  // nor taken as fuel codes
}

TEST_F(StationImportTest, NozzleFuelCodesMatchRegardlessOfLetterCase) {
    AzsConfig config;
    // Nozzle code AB has to find fuel ab, and ДТ has to find дт, so the comparison must fold
    // Cyrillic letters of Windows-1251 as well as Latin ones.
    config.fuels = {Fuel("ab", kAi92), Fuel(std::string("дт"_cp), kDt)};
    config.dispensers = {Dispenser({Nozzle("AB", 1), Nozzle(std::string("ДТ"_cp), 2)})};
    Apply(config);
    EXPECT_EQ(import_.Dispensers[0].Nozzles[0].Name, kAi92);
    EXPECT_EQ(import_.Dispensers[0].Nozzles[1].Name, kDt);
}

TEST_F(StationImportTest, NozzleSlotsBeyondTheCountKeepAnEarlierImport) {
    AzsConfig config = TwoFuels();
    config.dispensers = {Dispenser({Nozzle("01", 1), Nozzle("01", 2), Nozzle("02", 3)})};
    Apply(config);
    config.dispensers = {Dispenser({Nozzle("02", 1)})};
    Apply(config);
    const StationDispenser& dispenser = import_.Dispensers[0];
    // Three nozzles and then one: the second import rewrites slot 0 and the count, while slot 2
    // still holds ДТ with the value 3. Readers must therefore stop at Count and not judge a slot
    // by its contents.
    EXPECT_EQ(dispenser.Count, 1);
    EXPECT_EQ(dispenser.Nozzles[0].Name, kDt);
    EXPECT_EQ(dispenser.Nozzles[2].Name, kDt);
    EXPECT_EQ(dispenser.Nozzles[2].NozzleValue, 3.0L);
}

TEST_F(StationImportTest, OffersPaymentKindsOfCategory4AndSelectsTheSavedId) {
    AzsConfig config = TwoFuels();
    // An entry holds a category, an id and an array with the name. Id 1 is dropped for its
    // category 3, and id 8 for having text where the array belongs; the listing still goes on to
    // id 9.
    config.paymentKinds = PaymentKinds({
        PaymentKind(3, 1, std::string("Наличные"_cp)),
        PaymentKind(4, 7, std::string("Ведомость АТП"_cp)),
        VariantArray{4, 8, "no name array"},
        PaymentKind(4, 9, std::string("Талоны"_cp)),
    });
    paymentKindId_.text = "9";
    Apply(config);
    ASSERT_EQ(kinds_.entries.size(), 2u);
    EXPECT_EQ(kinds_.entries[0], std::make_pair(std::string("Ведомость АТП"_cp), 7));
    EXPECT_EQ(kinds_.entries[1], std::make_pair(std::string("Талоны"_cp), 9));
    // The selection is a position in the list, not an id: id 9 is the second offered entry, hence
    // 1.
    EXPECT_EQ(kinds_.selected, 1);
    EXPECT_EQ(paymentKindId_.text, "9");

    paymentKindId_.text = "5";
    Apply(config);
    EXPECT_EQ(kinds_.selected, -1);
}

TEST_F(StationImportTest, WithoutOfferedKindsTheListFallsBackToVedomost) {
    // In the first case the kind with id 4 has category 5 and so does not count as offered: the
    // filter looks at the category, not the id.
    const Variant noOffered[] = {
        PaymentKinds({PaymentKind(1, 2, "x"), PaymentKind(5, 4, "y")}),
        VariantArray{"not an array of entries"},
        PaymentKinds({}),
    };
    for (const auto& element10 : noOffered) {
        AzsConfig config = TwoFuels();
        config.paymentKinds = element10;
        paymentKindId_.text = "";
        Apply(config);
        // One entry after each round shows that an import replaces the list rather than adding to
        // it. The empty id box gets 4, the id of the fallback entry, so position 0 is selected.
        ASSERT_EQ(kinds_.entries.size(), 1u);
        EXPECT_EQ(kinds_.entries[0], std::make_pair(std::string("Ведомость"_cp), 4));
        EXPECT_EQ(paymentKindId_.text, "4");
        EXPECT_EQ(kinds_.selected, 0);
    }
}

TEST_F(StationImportTest, AMalformedEntryEndsTheListingSilently) {
    AzsConfig config = TwoFuels();
    // The middle entry has the right category but text for an id and no third element. Unlike an
    // entry that lacks only a proper name array, it stops the listing, so B is lost; A stays and
    // no fallback is added.
    config.paymentKinds =
        PaymentKinds({PaymentKind(4, 7, "A"), VariantArray{4, "seven"}, PaymentKind(4, 8, "B")});
    EXPECT_NO_THROW(Apply(config));
    ASSERT_EQ(kinds_.entries.size(), 1u);
    EXPECT_EQ(kinds_.entries[0].first, "A");
}

TEST_F(StationImportTest, Element10NotAnArrayLeavesTheListAndIdBoxUntouched) {
    AzsConfig config = TwoFuels();
    // A number differs here from an array without usable entries: the array brings the fallback
    // entry and the id 4, the number brings neither.
    config.paymentKinds = 0;
    paymentKindId_.text = "";
    Apply(config);
    ASSERT_EQ(kinds_.entries.size(), 1u);
    EXPECT_EQ(kinds_.entries[0].first, "НЕТ"_cp);
    EXPECT_EQ(paymentKindId_.text, "");
}

TEST_F(StationImportTest, AnIdBoxThatIsNotANumberFillsTheListAndChoosesNoKind) {
    AzsConfig config = TwoFuels();
    config.paymentKinds = PaymentKinds({PaymentKind(4, 7, "A")});
    paymentKindId_.text = "abc";
    EXPECT_NO_THROW(Apply(config));
    ASSERT_EQ(kinds_.entries.size(), 1u);
    EXPECT_EQ(kinds_.selected, -1);
    EXPECT_EQ(paymentKindId_.text, "abc");  // the dialog refuses to save it, the import leaves it
}

TEST_F(StationImportTest, AnswersBeyondTheTablesAreRefusedBeforeWritingPastThem) {
    AzsConfig tooManyDispensers = TwoFuels();
    // One more than the 32 dispensers the table takes; the message must name the number received.
    // The limits tested below are 8 nozzles and 17 fuels.
    tooManyDispensers.dispensers.assign(33, Dispenser({Nozzle("01", 1)}));
    EXPECT_NE(ErrorOf(tooManyDispensers).find("33"), std::string::npos);
    EXPECT_EQ(import_.LastDispenserIndex, -1);

    AzsConfig tooManyNozzles = TwoFuels();
    tooManyNozzles.dispensers = {Dispenser(std::vector<Variant>(9, Nozzle("01", 1)))};
    EXPECT_NE(ErrorOf(tooManyNozzles).find("9"), std::string::npos);
    EXPECT_EQ(import_.Dispensers[0].Count, 0);

    AzsConfig tooManyFuels;
    for (int i = 0; i < 18; ++i) tooManyFuels.fuels.push_back(Fuel(std::to_string(i), kAi92));
    EXPECT_NE(ErrorOf(tooManyFuels).find("18"), std::string::npos);

    AzsConfig atCapacity;
    for (int i = 0; i < 17; ++i) atCapacity.fuels.push_back(Fuel(std::to_string(i), kDt));
    // At the limit in fuels, dispensers and nozzles at once. Codes run from 0 to 16, so nozzles
    // with code 16 need the seventeenth fuel, and the checks read the last slot of the last
    // dispenser.
    atCapacity.dispensers.assign(32, Dispenser(std::vector<Variant>(8, Nozzle("16", 1))));
    Apply(atCapacity);
    EXPECT_EQ(import_.LastDispenserIndex, 31);
    EXPECT_EQ(import_.Dispensers[31].Count, 8);
    EXPECT_EQ(import_.Dispensers[31].Nozzles[7].Name, kDt);
}

TEST_F(StationImportTest, UnknownFuelsAreRefused) {
    AzsConfig unknownCode = TwoFuels();
    unknownCode.dispensers = {Dispenser({Nozzle("01", 1)}), Dispenser({Nozzle("07", 1)})};
    // Numbers in the message count from 1: the nozzle at fault is Nozzles[0] of Dispensers[1].
    EXPECT_EQ(ErrorOf(unknownCode), "у пистолета 1 колонки 2 неизвестный код ГСМ \"07\"");

    AzsConfig notInCatalogue = TwoFuels();
    // No nozzle set here uses code 03; standing in the fuel list is enough for the refusal.
    notInCatalogue.fuels.push_back(Fuel("03", std::string("Керосин"_cp)));
    EXPECT_EQ(ErrorOf(notInCatalogue), "ГСМ \"Керосин\" нет в справочнике ГСМ");
}

TEST_F(StationImportTest, MissingOrMisshapenElementsFail) {
    // The second shape has eleven elements, so element 10 exists and the number 7 at index 3 is
    // what makes it fail.
    const Variant shapes[] = {
        VariantArray(5),                                             // no element 10
        VariantArray{0, 0, VariantArray{}, 7, 0, 0, 0, 0, 0, 0, 0},  // dispensers not an array
        Variant("text"),
    };
    for (const auto& shape : shapes) {
        Serve(shape);
        // The test asks for no more than Exception, so callers should not count on EStationConfig
        // for a misshapen answer.
        EXPECT_THROW(import_.LoadStationConfig(), Exception);
    }
}

// The simulator's own layout of a station, built from its configuration: fuel
// codes as text and as numbers, nozzles naming them in another letter case.
TEST_F(StationImportTest, ReadsAStationInTheServersOwnLayout) {
    sim_.Configure(R"({
        "fuels": [{"code": "a1", "name": "АИ-92"}, {"code": 2, "name": "дт"}],
        "dispensers": [
            {"nozzles": [{"fuel": "A1", "value": 1.5}, {"fuel": 2}]},
            {"nozzles": []},
            {"nozzles": [{"fuel": 2}, {"fuel": "a1"}, {"fuel": 2}, {"fuel": 2}, {"fuel": 2},
                         {"fuel": "A1", "value": 6}]}],
        "paymentKinds": [{"category": 3, "id": 1, "name": "Наличные"},
                         {"category": 4, "id": 9, "name": "Талоны"}]
    })"_json);
    paymentKindId_.text = "";
    import_.LoadStationConfig();

    EXPECT_EQ(import_.LastDispenserIndex, 2);
    ASSERT_EQ(import_.Dispensers[0].Count, 2);
    EXPECT_EQ(import_.Dispensers[0].Nozzles[0].Name, kAi92);
    EXPECT_EQ(import_.Dispensers[0].Nozzles[0].Price.ToString(), "2.4500");
    EXPECT_EQ(import_.Dispensers[0].Nozzles[0].NozzleValue, 1.5L);
    // The server's spelling is kept, though the catalogue entry that gives the price is written
    // ДТ.
    EXPECT_EQ(import_.Dispensers[0].Nozzles[1].Name, "дт"_cp);
    EXPECT_EQ(import_.Dispensers[0].Nozzles[1].Price.ToString(), "49.9000");
    EXPECT_EQ(import_.Dispensers[1].Count, 0);
    ASSERT_EQ(import_.Dispensers[2].Count, 6);
    EXPECT_EQ(import_.Dispensers[2].Nozzles[5].Name, kAi92);
    EXPECT_EQ(import_.Dispensers[2].Nozzles[5].NozzleValue, 6.0L);

    ASSERT_EQ(kinds_.entries.size(), 1u);
    EXPECT_EQ(kinds_.entries[0], std::make_pair(std::string("Талоны"_cp), 9));
    // An empty id box becomes 4 even when kinds were offered, whether or not one of them has that
    // id.
    EXPECT_EQ(paymentKindId_.text, "4");
    EXPECT_EQ(kinds_.selected, -1);  // no kind has the id 4
}

TEST_F(StationImportTest, ConnectsOnlyForTheCallUnlessAlreadyConnected) {
    Apply(TwoFuels());
    EXPECT_FALSE(import_.Connection().Connected());

    import_.Connection().SetConnected(true);
    Apply(TwoFuels());
    Apply(TwoFuels());
    EXPECT_TRUE(import_.Connection().Connected());
    // Call 0 came from the import that connected for itself, calls 1 and 2 from those made while
    // the connection was held open.
    const auto calls = sim_.Calls("GetAZSConfig");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1]["conn"], calls[2]["conn"]);  // the open connection was used as it was
    EXPECT_NE(calls[0]["conn"], calls[1]["conn"]);
}

TEST_F(StationImportTest, FailuresOfTheServerReachTheCallerAndCloseTheConnection) {
    sim_.Configure(R"({"faults": {"error": {"GetAZSConfig": "нет связи с ТРК"}}})"_json);
    try {
        import_.LoadStationConfig();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The server's text must arrive as it was sent, with nothing put before or after it.
        EXPECT_EQ(Cp1251ToUtf8(e.what()), "нет связи с ТРК");
    }
    EXPECT_FALSE(import_.Connection().Connected());

    // With the process gone there is no answer at all, which is a different path from an error the
    // server reports.
    sim_.Stop();
    EXPECT_THROW(import_.LoadStationConfig(), Exception);
    EXPECT_FALSE(import_.Connection().Connected());
    // Neither failure got as far as changing the list, so it still holds the one entry from SetUp.
    EXPECT_EQ(kinds_.entries.size(), 1u);  // the list as it was
}

TEST_F(StationImportTest, TheCatalogueIsReadOnceItHoldsEntries) {
    Apply(TwoFuels());
    // The new file knows neither fuel, so a second reading would make the next import throw.
    root_.WriteFile("WINDOWS/rqgsm.INI", "[GSM]\r\nCount=1\r\nItem0=X\r\n");
    EXPECT_NO_THROW(Apply(TwoFuels()));  // АИ-92 and ДТ are still known
    EXPECT_EQ(fuels_.Current().IndexOf("X"), -1);
}

}  // namespace
}  // namespace ormisto
