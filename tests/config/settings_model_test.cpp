/*
 * Checks how SettingsModel moves settings between the LUMRA section of cnf.INI, its own console
 * records and the dialog's controls. Each test gets a fresh fixture: a temporary root folder, fake
 * list, speed and text controls, and a model wired to them. Loading tests write bytes, call
 * LoadFromIni and look at the model and the fakes. Saving tests call SaveToIni and read the file
 * back, through IniFile or as raw bytes where the exact form matters. Tests that look at list rows
 * call FillList after changing the consoles.
 */
#include "config/settings_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "fake_views.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

// Section text of consoles first .. last, each with its own values.
std::string Consoles(int first, int last) {
    std::string text;
    // The three values differ so that mixed-up keys show: console 20 gets port 20 % 11 = 9, device
    // 21 and dispenser 22.
    for (int i = first; i <= last; ++i) {
        const std::string lu = "LU" + std::to_string(i);
        text += lu + "_com=" + std::to_string(i % 11) + "\r\n" + lu +
                "_num=" + std::to_string(i + 1) + "\r\n" + lu + "_kol=" + std::to_string(i + 2) +
                "\r\n";
    }
    return text;
}

// The order of the members matters: the model is built from the root's log and the fakes, so it is
// declared last and destroyed first.
class SettingsModelTest : public ::testing::Test {
  protected:
    void WriteCnf(const std::string& bytes) const { root_.WriteFile("WINDOWS/cnf.INI", bytes); }
    std::string ReadCnf() const { return test::ReadFileBytes(root_.WindowsDir() / "cnf.INI"); }

    // Consoles at these ports and device numbers, nothing else set.
    void SetAddresses(const std::vector<std::pair<uint8_t, uint8_t>>& addresses) {
        // Fills the records directly instead of through AddConsole, which picks a free address
        // itself and so could not set up duplicates or gaps.
        model_.Consoles.clear();
        for (const auto& [com, num] : addresses) {
            ConsoleConfig& console = model_.Consoles.emplace_back();
            console.Com = com;
            console.Num = num;
        }
    }
    void AddConsoles(int n) {
        for (int i = 0; i < n; ++i) model_.AddConsole();
    }

    test::TempRoot root_;
    test::FakeConsoleList list_;
    test::FakeSpeedList speed_;
    test::FakeTextBox paymentKindId_{"4"};
    SettingsModel model_{list_, speed_, paymentKindId_, root_.Log()};
};

TEST_F(SettingsModelTest, LoadsAtMost21ConsolesAndSetsTheControls) {
    // 31 consoles, LU0 to LU30, are in the file; the list stops after index 20.
    WriteCnf("[LUMRA]\r\nChanellSpeed=19200\r\nVidOpl=7\r\n" + Consoles(0, 30));
    model_.LoadFromIni();

    ASSERT_EQ(model_.Consoles.size(), 21u);
    EXPECT_EQ(model_.Consoles[20].Com, 20 % 11);
    EXPECT_EQ(model_.Consoles[20].Num, 21);
    EXPECT_EQ(model_.Consoles[20].Dispenser, 22);
    EXPECT_EQ(model_.LineSpeed, 19200);
    EXPECT_EQ(speed_.SelectedText(), "19200");
    EXPECT_EQ(model_.PaymentKind, 7);
    EXPECT_EQ(paymentKindId_.text, "7");
}

TEST_F(SettingsModelTest, AGapInTheNumberingEndsTheList) {
    // LU2 is absent, so reading stops there and LU3 is never reached. The section also lacks the
    // speed and payment keys, which gives the defaults 38400 and 4.
    WriteCnf("[LUMRA]\r\n" + Consoles(0, 1) + Consoles(3, 3));
    model_.LoadFromIni();
    EXPECT_EQ(model_.Consoles.size(), 2u);
    EXPECT_EQ(model_.LineSpeed, 38400);
    EXPECT_EQ(model_.PaymentKind, 4);
}

TEST_F(SettingsModelTest, MissingKeysAndMalformedValuesGiveTheModelsDefaults) {
    // The section name is in lower case here and must still match. LU1 sets some of its keys and
    // LU2 has numbers outside the byte range, so each console tests another kind of bad input.
    WriteCnf(
        Utf8ToCp1251("[lumra]\r\n"
                     "LU0_com=\r\n"  // present but empty: the console exists
                     "LU1_com=258\r\nLU1_num=x\r\nLU1_QPI=5\r\nLU1_QCF=0\r\n"
                     "LU1_p0_GSM=АИ-92\r\nLU1_p2_NUM=3\r\n"
                     "LU2_com=50\r\nLU2_num=513\r\nLU2_kol=-4\r\n"));
    model_.LoadFromIni();
    ASSERT_EQ(model_.Consoles.size(), 3u);

    const auto& empty = model_.Consoles[0];
    EXPECT_EQ(empty.Com, 0);
    EXPECT_EQ(empty.Num, 0);
    EXPECT_EQ(empty.Dispenser, 0);
    EXPECT_FALSE(empty.AskPin || empty.AskNozzle || empty.AskConfirmation);
    for (const auto& nozzle : empty.Nozzles) {
        EXPECT_EQ(nozzle.Number, 0);  // the live reader would give 1
        EXPECT_EQ(nozzle.Fuel, "");
    }

    const auto& one = model_.Consoles[1];
    EXPECT_EQ(one.Com, 2);  // 258, low 8 bits
    // "x" is no number, so the device becomes 0 and the rest of the console still loads.
    EXPECT_EQ(one.Num, 0);
    EXPECT_TRUE(one.AskPin);
    EXPECT_FALSE(one.AskNozzle);
    EXPECT_FALSE(one.AskConfirmation);
    EXPECT_EQ(one.Nozzles[0].Fuel, "АИ-92"_cp);
    // Name and number of a nozzle are read separately: slot 0 has a name without a number, slot 2
    // a number without a name.
    EXPECT_EQ(one.Nozzles[0].Number, 0);
    EXPECT_EQ(one.Nozzles[2].Number, 3);

    const auto& two = model_.Consoles[2];
    EXPECT_EQ(two.Com, 50);  // a port above 10 is kept
    EXPECT_EQ(two.Num, 1);   // 513, low 8 bits
    EXPECT_EQ(two.Dispenser, -4);
}

TEST_F(SettingsModelTest, MissingSectionGivesAnEmptyListAndLeavesTheControls) {
    AddConsoles(2);
    // Entry 4 of the speed list is "115200". It differs from both the default and the 9600 of the
    // other section, so either one leaking into the control would show.
    speed_.selected = 4;
    paymentKindId_.text = "9";
    WriteCnf("[Other]\r\nChanellSpeed=9600\r\n");
    model_.LoadFromIni();
    EXPECT_TRUE(model_.Consoles.empty());
    EXPECT_EQ(speed_.SelectedText(), "115200");
    EXPECT_EQ(paymentKindId_.text, "9");
}

TEST_F(SettingsModelTest, Saving25WritesAllOfThemInOrderAndLoadingBackGives21) {
    AddConsoles(25);
    model_.Consoles[0].Dispenser = 3;
    model_.Consoles[0].AskPin = true;
    model_.Consoles[0].Nozzles[1] = {2, std::string("ДТ"_cp)};
    // Only the controls are changed here, not LineSpeed or PaymentKind: saving must take both
    // values from the controls.
    speed_.SelectText("57600");
    paymentKindId_.text = "12";
    model_.SaveToIni();

    const IniFile ini(GetCnfIniPath());
    const auto keys = ini.ReadSectionKeys("LUMRA");
    // Two common keys, then 14 for each console: port, device, dispenser, three flags, and a name
    // and a number for each of four nozzles.
    ASSERT_EQ(keys.size(), 2u + 25u * 14u);
    // The two common keys and the 14 of console 0 make 16. The comparison fixes their order as
    // well as their names.
    const std::vector<std::string> firstConsole(keys.begin(), keys.begin() + 16);
    EXPECT_EQ(firstConsole,
              (std::vector<std::string>{"ChanellSpeed", "VidOpl", "LU0_com", "LU0_num", "LU0_kol",
                                        "LU0_QPI", "LU0_QNP", "LU0_QCF", "LU0_p0_GSM", "LU0_p0_NUM",
                                        "LU0_p1_GSM", "LU0_p1_NUM", "LU0_p2_GSM", "LU0_p2_NUM",
                                        "LU0_p3_GSM", "LU0_p3_NUM"}));
    EXPECT_EQ(keys.back(), "LU24_p3_NUM");
    EXPECT_EQ(ini.ReadString("LUMRA", "ChanellSpeed", ""), "57600");
    EXPECT_EQ(ini.ReadString("LUMRA", "VidOpl", ""), "12");
    EXPECT_EQ(ini.ReadString("LUMRA", "LU0_QPI", ""), "1");
    EXPECT_EQ(ini.ReadString("LUMRA", "LU0_QNP", ""), "0");
    EXPECT_EQ(ini.ReadString("LUMRA", "LU0_p1_GSM", ""), "ДТ"_cp);

    // The limit of 21 applies to loading only, so the last four consoles written above are not
    // read back.
    model_.LoadFromIni();
    ASSERT_EQ(model_.Consoles.size(), 21u);
    EXPECT_EQ(model_.Consoles[0].Dispenser, 3);
    EXPECT_TRUE(model_.Consoles[0].AskPin);
    EXPECT_EQ(model_.Consoles[0].Nozzles[1].Number, 2);
    EXPECT_EQ(model_.Consoles[0].Nozzles[1].Fuel, "ДТ"_cp);
    EXPECT_EQ(model_.Consoles[0].Nozzles[2].Number, 0);
}

TEST_F(SettingsModelTest, SavingErasesUnknownKeysAndKeepsOtherSectionsByteForByte) {
    // The neighbouring sections differ in line ends, spacing and comments on purpose: a writer
    // that parsed and reprinted them would change some byte.
    const std::string before = "; host settings\r\n[Before]\r\nA = 1 ; comment\r\n\r\n";
    const std::string after = "[After]\nB=2\n\n";
    WriteCnf(before + "[LUMRA]\r\nChanellSpeed=9600\r\nJunk=1\r\nLU0_com=3\r\n\r\n" + after);
    model_.LoadFromIni();
    model_.SaveToIni();

    const std::string saved = ReadCnf();
    // The file now begins with both other sections back to back, so the rewritten LUMRA section
    // has moved from between them to the end.
    ASSERT_EQ(saved.substr(0, before.size() + after.size()), before + after);
    const IniFile ini(GetCnfIniPath());
    EXPECT_FALSE(ini.ValueExists("LUMRA", "Junk"));
    EXPECT_EQ(ini.ReadInteger("LUMRA", "LU0_com", -1), 3);
    EXPECT_EQ(ini.ReadString("LUMRA", "ChanellSpeed", ""), "9600");
}

TEST_F(SettingsModelTest, ASpeedOutsideTheListIsKeptAsAnEntryOfItsOwnAndSavedAsItWas) {
    WriteCnf("[LUMRA]\r\nChanellSpeed=4800\r\n");
    model_.LoadFromIni();
    EXPECT_EQ(model_.LineSpeed, 4800);
    // The unknown speed goes after the standard ones, not into numeric order.
    const std::vector<std::string> withIt = {"9600", "19200", "38400", "57600", "115200", "4800"};
    EXPECT_EQ(speed_.entries, withIt);
    EXPECT_EQ(speed_.SelectedText(), "4800");
    model_.SaveToIni();
    const IniFile ini(GetCnfIniPath());
    EXPECT_EQ(ini.ReadString("LUMRA", "ChanellSpeed", ""), "4800");
    // The list keeps its entries between showings: the speed is not added twice.
    model_.LoadFromIni();
    EXPECT_EQ(speed_.entries, withIt);
    EXPECT_EQ(speed_.SelectedText(), "4800");
}

// "+" never puts a console at the address of another: two consoles at one
// address would run two dialogues on one keypad.
TEST_F(SettingsModelTest, AddConsoleAppendsOnPort1WithAFreeDeviceNumberAndKeepsTheSelection) {
    AddConsoles(3);
    model_.FillList();
    // Row 1 is neither the first row nor the new one, so a selection reset to the top or moved to
    // the added console would be noticed.
    list_.SetSelectedIndex(1);
    model_.AddConsole();
    model_.FillList();

    const auto& added = model_.Consoles[3];
    EXPECT_EQ(added.Com, 1);
    EXPECT_EQ(added.Num, 4) << "devices 1 to 3 are taken on port 1";
    EXPECT_EQ(added.Dispenser, 0);
    EXPECT_FALSE(added.AskPin || added.AskNozzle || added.AskConfirmation);
    for (const auto& nozzle : added.Nozzles)
        EXPECT_FALSE(nozzle.Number != 0 || !nozzle.Fuel.empty());
    ASSERT_EQ(list_.rows.size(), 4u);
    // The cells are the position counted from 1, port, device and dispenser.
    EXPECT_EQ(list_.rows[3], (std::array<std::string, 4>{"4", "1", "4", "0"}));
    EXPECT_EQ(list_.selected, 1);
}

TEST_F(SettingsModelTest, AddConsoleTakesTheLowestDeviceNumberFreeOnPort1) {
    const struct {
        std::vector<std::pair<uint8_t, uint8_t>> consoles;  // port, device
        uint8_t device;
    } cases[] = {
        {{}, 1},
        {{{1, 1}, {1, 3}}, 2},          // a gap is filled
        {{{2, 1}, {0, 1}, {1, 2}}, 1},  // other ports and no port do not count
        {{{1, 0}, {1, 1}}, 2},          // 0 is never proposed
    };
    for (const auto& c : cases) {
        SetAddresses(c.consoles);
        // Called once on each prepared list; the new console goes last, which is why back() is the
        // one checked.
        model_.AddConsole();
        EXPECT_EQ(model_.Consoles.back().Com, 1);
        EXPECT_EQ(model_.Consoles.back().Num, c.device) << c.consoles.size() << " consoles";
    }
}

TEST_F(SettingsModelTest, TheFirstPairAtOneAddressIsFoundAndConsolesWithoutPortNeverPair) {
    // The third case settles what "first" means. Consoles 0 and 3 share an address, and so do 1
    // and 2; the answer is 1 and 2, because going down the list console 2 is the first to repeat
    // an earlier address.
    const struct {
        std::vector<std::pair<uint8_t, uint8_t>> consoles;
        std::optional<std::pair<std::size_t, std::size_t>> pair;
    } cases[] = {
        {{{1, 1}, {2, 1}, {1, 2}}, std::nullopt},
        {{{0, 1}, {0, 1}}, std::nullopt},
        {{{1, 1}, {1, 2}, {1, 2}, {1, 1}}, std::make_pair(1u, 2u)},
        {{{3, 7}, {1, 1}, {3, 7}}, std::make_pair(0u, 2u)},
    };
    for (const auto& c : cases) {
        SetAddresses(c.consoles);
        EXPECT_EQ(model_.SharedAddress(), c.pair) << c.consoles.size() << " consoles";
    }
}

TEST_F(SettingsModelTest, DeleteConsoleIgnoresIndicesOutsideTheList) {
    AddConsoles(3);
    // The dispenser numbers 1, 2, 3 mark the consoles, so the checks below can tell which one was
    // removed.
    for (int i = 0; i < 3; ++i) model_.Consoles[static_cast<std::size_t>(i)].Dispenser = i + 1;
    model_.DeleteConsole(-1);
    // 3 is the size of the list, one past its last index.
    model_.DeleteConsole(3);
    ASSERT_EQ(model_.Consoles.size(), 3u);
    model_.DeleteConsole(1);
    ASSERT_EQ(model_.Consoles.size(), 2u);
    EXPECT_EQ(model_.Consoles[0].Dispenser, 1);
    EXPECT_EQ(model_.Consoles[1].Dispenser, 3);
}

TEST_F(SettingsModelTest, FillListKeepsTheSelectionWhereItCan) {
    // Nothing selected and a lost selection end differently: the former moves to the first row,
    // the latter stays empty and does not jump to a neighbour.
    const struct {
        int consoles;
        int selectedBefore;
        int deleteIndex;  // -1: nothing deleted
        int selectedAfter;
    } cases[] = {
        {3, -1, -1, 0},   // nothing selected: the first row
        {0, -1, -1, -1},  // nothing to select
        {3, 1, -1, 1},    // an edit keeps the row
        {3, 2, 2, -1},    // the selected last row deleted: none
        {3, 0, 2, 0},
    };
    for (const auto& c : cases) {
        // Clears the model only; the list still holds the previous case's rows until FillList
        // rebuilds it.
        model_.Consoles.clear();
        AddConsoles(c.consoles);
        model_.FillList();
        list_.SetSelectedIndex(c.selectedBefore);
        // For -1 this does nothing, so cases without a deletion take the same path.
        model_.DeleteConsole(c.deleteIndex);
        model_.FillList();
        EXPECT_EQ(list_.selected, c.selectedAfter)
            << c.consoles << " consoles, row " << c.selectedBefore << " selected";
        EXPECT_EQ(list_.RowCount(), static_cast<int>(model_.Consoles.size()));
    }
}

TEST_F(SettingsModelTest, FillListShowsPositionPortDeviceAndDispenser) {
    AddConsoles(2);
    // A console without a port is shown with the number 0, not with the port box's word for none.
    model_.Consoles[1].Com = 0;
    model_.Consoles[1].Num = 17;
    model_.Consoles[1].Dispenser = 12;
    model_.FillList();
    ASSERT_EQ(list_.rows.size(), 2u);
    EXPECT_EQ(list_.rows[0], (std::array<std::string, 4>{"1", "1", "1", "0"}));
    EXPECT_EQ(list_.rows[1], (std::array<std::string, 4>{"2", "0", "17", "12"}));
}

TEST_F(SettingsModelTest, APortBoxNamingNoPortNeverReachesCom) {
    // Port 5 is set before each update, so a result of 5 means the text was refused and the old
    // port stayed. Refused are 256, which does not fit a byte, a leading zero as in "07", letters
    // and empty text. The word for no port gives 0 in either case of letters.
    const struct {
        int entry;
        std::string_view text;
        uint8_t com;
    } cases[] = {{0, "НЕТ"_cp, 0}, {10, "10", 10},   {-1, "7", 7},   {-1, "нет"_cp, 0},
                 {-1, "11", 11},   {-1, "255", 255}, {11, "12", 12}, {12, "200", 200},
                 {-1, "256", 5},   {-1, "abc", 5},   {11, "", 5},    {-1, "07", 5},
                 {-1, "", 5},      {-1, "COM12", 5}};
    for (const auto& c : cases) {
        model_.Consoles.assign(1, {});
        model_.Consoles[0].Com = 5;
        // The entry the box reports does not matter: its text names the port.
        ConsoleEditorValues values;
        values.PortText = std::string(c.text);
        // A refused port does not refuse the update: the call still succeeds.
        ASSERT_TRUE(model_.UpdateConsole(0, values));
        EXPECT_EQ(model_.Consoles[0].Com, c.com) << c.entry << " " << Cp1251ToUtf8(c.text);
    }
}

TEST_F(SettingsModelTest, UpdateConsoleStoresTheEditors) {
    AddConsoles(2);
    ConsoleEditorValues values;
    values.PortText = "3";
    // One more than a byte holds plus two: only the low 8 bits are kept, so 258 is stored as 2.
    values.Num = 258;
    values.Dispenser = 7;
    values.AskPin = true;
    values.AskConfirmation = true;
    values.Nozzles[0] = {"2", std::string("АИ-95"_cp)};
    values.Nozzles[1] = {"ab", "X"};
    values.Nozzles[3] = {"", ""};
    // With two consoles index 2 is just past the end. Such an index is reported by false, not by
    // an exception.
    EXPECT_FALSE(model_.UpdateConsole(2, values));
    EXPECT_FALSE(model_.UpdateConsole(-1, values));
    ASSERT_TRUE(model_.UpdateConsole(1, values));

    const auto& s = model_.Consoles[1];
    EXPECT_EQ(s.Com, 3);
    EXPECT_EQ(s.Num, 2);
    EXPECT_EQ(s.Dispenser, 7);
    EXPECT_TRUE(s.AskPin);
    EXPECT_FALSE(s.AskNozzle);
    EXPECT_TRUE(s.AskConfirmation);
    EXPECT_EQ(s.Nozzles[0].Number, 2);
    EXPECT_EQ(s.Nozzles[0].Fuel, "АИ-95"_cp);
    EXPECT_EQ(s.Nozzles[1].Number, 0);  // letters: an empty slot
    EXPECT_EQ(s.Nozzles[1].Fuel, "X");
    // The other console keeps the port AddConsole gave it.
    EXPECT_EQ(model_.Consoles[0].Com, 1);
}

TEST_F(SettingsModelTest, QuotedValuesReadAsThePlatformReadsThemAndSaveUnquoted) {
    // One matching pair of quotes, single or double, is taken off, and blanks outside it are
    // dropped. A pair that does not match stays, so "2' is no number and reads as 0, as an empty
    // pair does.
    struct Case {
        const char* raw;
        uint8_t com;
        const char* savedCom;
    } cases[] = {{"\"2\"", 2, "2"},    {"'3'", 3, "3"},  {" \"4\" ", 4, "4"},
                 {"\"12\"", 12, "12"}, {"\"2'", 0, "0"}, {"\"\"", 0, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        WriteCnf(Utf8ToCp1251(std::string("[LUMRA]\r\nLU0_com=") + c.raw +
                              "\r\nLU0_kol=\"5\"\r\nLU0_p0_GSM=\"АИ-92\"\r\n"
                              "LU0_p0_NUM='1'\r\nLU0_p1_GSM=\" ДТ \"\r\n"));
        model_.LoadFromIni();
        // The same model loads every case in turn, so a size of 1 also shows that loading replaces
        // the consoles and does not add to them.
        ASSERT_EQ(model_.Consoles.size(), 1u);
        EXPECT_EQ(model_.Consoles[0].Com, c.com);
        EXPECT_EQ(model_.Consoles[0].Dispenser, 5);
        EXPECT_EQ(model_.Consoles[0].Nozzles[0].Fuel, "АИ-92"_cp);
        EXPECT_EQ(model_.Consoles[0].Nozzles[0].Number, 1);
        EXPECT_EQ(model_.Consoles[0].Nozzles[1].Fuel, " ДТ "_cp);

        model_.SaveToIni();
        const std::string saved = ReadCnf();
        // The line ends on both sides make this match the whole line, so a leftover quote or a
        // longer number would fail.
        EXPECT_NE(saved.find(std::string("\r\nLU0_com=") + c.savedCom + "\r\n"), std::string::npos)
            << saved;
        EXPECT_NE(saved.find("\r\nLU0_p0_GSM=АИ-92\r\n"_cp), std::string::npos);
        // A name with blanks at its ends keeps them through quotes.
        EXPECT_NE(saved.find("\r\nLU0_p1_GSM=\" ДТ \"\r\n"_cp), std::string::npos);
    }
}

TEST_F(SettingsModelTest, AFileTooLargeToReadIsNeverSavedOver) {
    // The settings at the top are valid; the filler after them alone takes the file past the
    // limit.
    const std::string bytes =
        "[Host]\r\nKeep=1\r\n[LUMRA]\r\nLU0_com=1\r\n" + std::string(2 * kMaxIniFileSize, ';');
    WriteCnf(bytes);
    model_.LoadFromIni();
    EXPECT_TRUE(model_.Consoles.empty());
    // Gives the model something to save. Written out, it would replace the unread file, the Host
    // section included.
    AddConsoles(1);
    EXPECT_THROW(model_.SaveToIni(), EInOutError);
    EXPECT_EQ(ReadCnf(), bytes);
    EXPECT_NE(root_.LogUtf8().find("больше 1048576 байт, не прочитан"), std::string::npos);
}

TEST_F(SettingsModelTest, AByteOrderMarkIsReadPastAndKeptOnSave) {
    // The mark stands directly before the bracket. Taken as part of the line, it would hide the
    // section header and nothing would load.
    WriteCnf("\xEF\xBB\xBF[LUMRA]\r\nVidOpl=6\r\n" + Consoles(0, 1));
    model_.LoadFromIni();
    EXPECT_EQ(model_.Consoles.size(), 2u);
    EXPECT_EQ(paymentKindId_.text, "6");
    model_.SaveToIni();
    EXPECT_TRUE(ReadCnf().starts_with("\xEF\xBB\xBF[LUMRA]\r\n"));
    EXPECT_NE(root_.LogUtf8().find("метка пропущена"), std::string::npos);
}

// The dialog reads a Notepad-saved file's fuel names as the names they are
// and saves it in UTF-8 again, the form it was read in.
TEST_F(SettingsModelTest, AUtf8FileIsReadAndSavedAsUtf8) {
    // The names here are plain literals, so their bytes in the file are UTF-8, unlike the _cp
    // literals of the other tests.
    WriteCnf("[LUMRA]\r\n" + Consoles(0, 0) + "LU0_p0_GSM=АИ-92\r\nLU0_p0_NUM=1\r\n");
    model_.LoadFromIni();
    ASSERT_EQ(model_.Consoles.size(), 1u);
    // In memory the name is Windows-1251 whatever the file's encoding was.
    EXPECT_EQ(model_.Consoles[0].Nozzles[0].Fuel, "АИ-92"_cp);
    // Added after loading, so this name shows that saving converts new text too, not just text it
    // had read.
    model_.Consoles[0].Nozzles[1] = {2, std::string("ДТ"_cp)};
    model_.SaveToIni();
    const std::string saved = ReadCnf();
    EXPECT_NE(saved.find("LU0_p0_GSM=АИ-92\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("LU0_p1_GSM=ДТ\r\n"), std::string::npos) << saved;
    // The Windows-1251 bytes of the name must not turn up: a file in two encodings could not be
    // read back properly.
    EXPECT_EQ(saved.find(std::string("ДТ"_cp)), std::string::npos);
    EXPECT_NE(root_.LogUtf8().find("прочитан и будет сохранён как UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace ormisto
