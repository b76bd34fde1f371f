// The configuration dialog's behaviour: what each control does to the editors,
// the model, the two gated buttons and cnf.INI, with the station's
// configuration imported from the station simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace ormisto::test {
namespace {

using Strings = std::vector<std::string>;

// An empty class that only names the suite. The parameterized suites below derive from it to get
// the same dialog, station and file.
class ConfigFormTest : public DialogFixture {};

// The two consoles differ in every number, so a mix-up of rows shows at once. The second one's
// nozzles stand as 2, 1, while dispenser 1 itself proposes 1, 2, so saved nozzles can be told from
// proposed ones.
const std::vector<ConsoleKeys> kTwoConsoles = {
    {.com = 2, .device = 5, .dispenser = 3, .askPin = true, .nozzles = {{1, "АИ-92"}}},
    {.com = 4,
     .device = 6,
     .dispenser = 1,
     .askNozzle = true,
     .askConfirmation = true,
     .nozzles = {{2, "ДТ"}, {1, "АИ-95"}}},
};

// The view's names and the captions cross over: ClickApply and applyEnabled belong to
// "Установить", which stores the editors into the selected console, while ClickOk and okEnabled
// belong to "Применить", which writes the file and closes the dialog.
TEST_F(ConfigFormTest, WithoutConsoleSectionTheListIsEmptyAndApplyingWritesOnlyTheCommonKeys) {
    Show([&](FakeConfigFormView& v) {
        EXPECT_TRUE(v.Rows().empty());
        EXPECT_EQ(v.Selected(), -1);
        EXPECT_FALSE(v.okEnabled);
        v.TypeDevice(9);  // enables "Установить", which then has no console to store into
        EXPECT_TRUE(v.ClickApply());
        EXPECT_TRUE(form_.Settings->Consoles.empty());
        EXPECT_TRUE(v.Rows().empty());
        EXPECT_FALSE(v.okEnabled);
        // The speed is not part of a console, so changing it enables "Применить" directly, with no
        // "Установить" in between.
        v.ChooseSpeed("19200");
        EXPECT_TRUE(v.ClickOk());
    });
    // The one import is that of the showing itself: with no console to load, the dispenser editor
    // never moved.
    EXPECT_EQ(Imports(), 1u);
    EXPECT_EQ(CnfValue("ChanellSpeed"), "19200");
    EXPECT_EQ(CnfValue("VidOpl"), "4");
    EXPECT_EQ(CnfValue("LU0_com"), "");
    EXPECT_EQ(view_.closedWith, std::vector<ModalResult>{ModalResult::Ok});
    EXPECT_EQ(form_.Settings, nullptr);  // freed after the showing
}

// Loading a console into the editors may move the dispenser number, and that alone would propose
// the dispenser's nozzles. The saved nozzles have to be put in after the import, or the proposal
// would replace them.
TEST_F(ConfigFormTest, ShowingSelectsTheFirstConsoleAndShowsItsSavedNozzlesNotTheDispensers) {
    WriteCnf(kTwoConsoles, "38400", "7");
    Show([&](FakeConfigFormView& v) {
        ASSERT_EQ(v.Rows().size(), 2u);
        EXPECT_EQ(v.Rows()[0], (std::array<std::string, 4>{"1", "2", "5", "3"}));
        EXPECT_EQ(v.Selected(), 0);
        // The editor stood at 1: the console's dispenser 3 imported once more.
        EXPECT_EQ(Imports(), 2u);
        EXPECT_EQ(v.Dispenser(), 3);
        EXPECT_EQ(v.dispenserMax, 3);
        EXPECT_EQ(v.PortEntry(), 2);
        EXPECT_EQ(v.DeviceNumber(), 5);
        EXPECT_TRUE(v.Prompt(PromptBox::Pin));
        EXPECT_FALSE(v.Prompt(PromptBox::Nozzle));
        // A saved console shows its unused slots as number 0 with no fuel. Rows emptied by a
        // dispenser change have a blank number instead.
        EXPECT_EQ(v.Column(0), (Strings{"1", "0", "0", "0"}));
        EXPECT_EQ(v.Column(1), (Strings{"АИ-92", "", "", ""}));
        // Filling the editors from the model is not an edit by the operator, so neither button may
        // become enabled by it.
        EXPECT_FALSE(v.applyEnabled);
        EXPECT_FALSE(v.okEnabled);
        EXPECT_EQ(v.SpeedText(), "38400");
        EXPECT_EQ(v.PaymentKindText(), "7");
        // The offered payment kinds with the file's id chosen.
        ASSERT_EQ(v.Kinds().entries.size(), 2u);
        EXPECT_EQ(v.Kinds().selected, 1);

        // Another dispenser number: one import, then the console's own nozzles.
        v.SelectRow(1);
        // The editor goes from dispenser 3 to 1, which makes the third import: one for the
        // showing, one for each of the two consoles loaded.
        EXPECT_EQ(Imports(), 3u);
        EXPECT_EQ(v.Dispenser(), 1);
        EXPECT_EQ(v.Column(0), (Strings{"2", "1", "0", "0"}));
        EXPECT_EQ(v.Column(1), (Strings{"ДТ", "АИ-95", "", ""}));
        EXPECT_FALSE(v.applyEnabled);

        // The same dispenser number imports nothing.
        v.TypeDispenser(1);
        EXPECT_EQ(Imports(), 3u);
    });
}

// The console is on dispenser 1, where the editor already stands, so the count taken first leaves
// just the imports caused by typing.
TEST_F(ConfigFormTest, ChangingTheDispenserProposesItsFirstFourNozzles) {
    WriteCnf({{.dispenser = 1}});
    Show([&](FakeConfigFormView& v) {
        const std::size_t before = Imports();
        v.TypeDispenser(2);  // six nozzles
        EXPECT_EQ(Imports(), before + 1);
        // The grid has four rows, so nozzles 5 and 6 of this dispenser are not proposed.
        EXPECT_EQ(v.Column(0), (Strings{"1", "2", "3", "4"}));
        EXPECT_EQ(v.Column(1), (Strings{"АИ-95", "ДТ", "АИ-92", "ДТ"}));
        EXPECT_TRUE(v.applyEnabled);
        // The proposal is only in the editors so far; there is nothing to save until "Установить"
        // stores it.
        EXPECT_FALSE(v.okEnabled);

        v.TypeDispenser(3);  // one nozzle: the other rows are emptied
        EXPECT_EQ(v.Column(0), (Strings{"1", "", "", ""}));
        EXPECT_EQ(v.Column(1), (Strings{"АИ-92", "", "", ""}));

        // The editor cannot go past the station's dispensers.
        v.TypeDispenser(7);
        EXPECT_EQ(v.Dispenser(), 3);
    });
}

// Adding changes the model at once, without "Установить", which is why "Применить" is enabled
// right after it. The row reads list number, port, device number, dispenser: the new console gets
// port 1, device 1 and dispenser 0.
TEST_F(ConfigFormTest, AddingToTwoConsolesKeepsTheSelectionAndAppendsTheNewConsole) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.SelectRow(1);
        v.ClickAdd();
        ASSERT_EQ(v.Rows().size(), 3u);
        EXPECT_EQ(v.Rows()[2], (std::array<std::string, 4>{"3", "1", "1", "0"}));
        // The selection stays on the old row, so the editors go on showing the console they belong
        // to.
        EXPECT_EQ(v.Selected(), 1);
        EXPECT_TRUE(v.okEnabled);
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("LU2_com"), "1");
    EXPECT_EQ(CnfValue("LU2_kol"), "0");
}

// Consoles are given device numbers 10, 11, 12 by their place before the deletion, so the number
// shown afterwards tells which of them the editors hold, whatever row it now has.
struct DeleteCase {
    const char* name;
    int consoles;
    int selected;
    int selectedAfter;  // -1: none
    int deviceShown;    // the editors' device number afterwards
};

class DeleteTest : public ConfigFormTest, public ::testing::WithParamInterface<DeleteCase> {};

// Traced for "FirstOfThree": 10, 11 and 12 are listed, row 0 goes, and the selection stays at row
// 0, which is now the console with device 11. Checking the row alone would miss editors still
// showing device 10.
TEST_P(DeleteTest, SelectsWhatTheEditorsShow) {
    const DeleteCase c = GetParam();
    std::vector<ConsoleKeys> consoles;
    for (int i = 0; i < c.consoles; ++i) consoles.push_back({.device = 10 + i, .dispenser = 1});
    WriteCnf(consoles);
    Show([&](FakeConfigFormView& v) {
        v.SelectRow(c.selected);
        v.ClickDelete();
        EXPECT_EQ(static_cast<int>(v.Rows().size()), c.consoles - 1);
        EXPECT_EQ(v.Selected(), c.selectedAfter);
        EXPECT_EQ(v.DeviceNumber(), c.deviceShown);
        EXPECT_TRUE(v.okEnabled);
    });
}

// The last argument turns the name of a case into the suffix of its test, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTest,
    ::testing::Values(
        // The third of three: the second is selected.
        DeleteCase{"ThirdOfThree", 3, 2, 1, 11},
        // The second of two: the first, rather than a selection-less list whose
        // editors still show the console that is gone.
        DeleteCase{"SecondOfTwo", 2, 1, 0, 10},
        // The first of three: the row keeps its place and shows the next console.
        DeleteCase{"FirstOfThree", 3, 0, 0, 11},
        // The only one: nothing left to select; the editors keep what they showed.
        DeleteCase{"OnlyOne", 1, 0, -1, 10}),
    [](const ::testing::TestParamInfo<DeleteCase>& c) { return std::string(c.param.name); });

// Nothing was removed, so nothing differs from the file and "Применить" has to stay disabled.
TEST_F(ConfigFormTest, DeletingFromAnEmptyListDoesNothing) {
    Show([&](FakeConfigFormView& v) {
        v.ClickDelete();
        EXPECT_FALSE(v.okEnabled);
    });
}

// The order of the edits matters: typing dispenser 2 fills the grid with its proposal 1, 2, 3, 4,
// so the cells have to be edited after it or the proposal would overwrite them.
TEST_F(ConfigFormTest, StoringTheEditorsTakesEveryFieldAndANonNumericNozzleAsZero) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.ChoosePort(7);
        v.TypeDevice(255);  // the largest a byte on the line holds
        v.TypeDispenser(2);
        v.ClickPrompt(PromptBox::Confirm);
        // Text that is not a number is stored as nozzle 0, but the fuel beside it is kept: the
        // slot becomes 0 with "АИ-95".
        v.EditCell(0, 0, "abc");
        v.EditCell(2, 0, "");
        v.EditCell(3, 1, "Газ");
        ASSERT_TRUE(v.ClickApply());
        const ConsoleConfig& s = Console(0);
        EXPECT_EQ(s.Com, 7);
        EXPECT_EQ(s.Num, 255);
        EXPECT_EQ(s.Dispenser, 2);
        // Nobody clicked this box; the value from the file has to survive the storing of all the
        // others.
        EXPECT_TRUE(s.AskPin);
        EXPECT_TRUE(s.AskConfirmation);
        EXPECT_EQ(s.Nozzles[0].Number, 0);
        // The model keeps its text in code page 1251, while the literals here and the texts of the
        // fake view are UTF-8.
        EXPECT_EQ(s.Nozzles[0].Fuel, Utf8ToCp1251("АИ-95"));
        EXPECT_EQ(s.Nozzles[1].Number, 2);
        EXPECT_EQ(s.Nozzles[2].Number, 0);
        EXPECT_EQ(s.Nozzles[3].Fuel, Utf8ToCp1251("Газ"));
        EXPECT_EQ(v.Rows()[0], (std::array<std::string, 4>{"1", "7", "255", "2"}));
        EXPECT_EQ(v.Selected(), 0);
        EXPECT_FALSE(v.applyEnabled);  // the editors were loaded again
        EXPECT_TRUE(v.okEnabled);
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("LU0_p0_NUM"), "0");
    EXPECT_EQ(CnfValue("LU0_p3_GSM"), "Газ");
}

// Two consoles at one address would share one keypad: "Установить" refuses
// to make such a pair, in one box naming both, and stores nothing.
TEST_F(ConfigFormTest, InstallRefusesToPutAConsoleAtTheAddressOfAnother) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.SelectRow(1);
        v.TypePort("2");
        v.TypeDevice(5);
        // The click returns whether the button could be pressed, not whether the console was
        // stored. A refusal therefore still gives true and has to be read from the errors and the
        // model.
        ASSERT_TRUE(v.ClickApply());
        EXPECT_EQ(v.errors,
                  (Strings{"У пультов 1 и 2 одни и те же порт COM2 и № устройства 5: задайте "
                           "одному из них другой № устройства"}));
        EXPECT_EQ(Console(1).Com, 4) << "nothing stored";
        EXPECT_EQ(Console(1).Num, 6);
        EXPECT_FALSE(v.okEnabled);
        EXPECT_EQ(v.DeviceNumber(), 5) << "the editors keep the entry for its correction";

        v.TypeDevice(7);
        ASSERT_TRUE(v.ClickApply());
        // The list of errors grows over the whole showing, so a size still at 1 means that this
        // storing added none.
        EXPECT_EQ(v.errors.size(), 1u);
        EXPECT_EQ(Console(1).Com, 2);
        EXPECT_EQ(Console(1).Num, 7);
        // Without a port a console is not polled: it may keep any number.
        v.SelectRow(0);
        v.ChoosePort(0);
        v.TypeDevice(7);
        ASSERT_TRUE(v.ClickApply());
        EXPECT_EQ(v.errors.size(), 1u);
        EXPECT_EQ(Console(0).Com, 0);
    });
}

// A file written by hand (or by an older version) may hold such a pair:
// "Применить" refuses to save it until it is mended.
TEST_F(ConfigFormTest, ApplyRefusesAPairFromTheFileUntilItIsMended) {
    // Only the first and third consoles clash. The second has the same device number but is on
    // another port, so the message must name 1 and 3, counted from one as in the list.
    WriteCnf({{.com = 1, .device = 1}, {.com = 2, .device = 1}, {.com = 1, .device = 1}});
    Show([&](FakeConfigFormView& v) {
        // A pair that came with the file changes nothing by itself; the new speed is what makes
        // "Применить" available to be refused.
        v.ChooseSpeed("19200");
        // Either a click that did not go through or a dialog left open satisfies this line; the
        // empty closedWith below settles that it did not close.
        EXPECT_FALSE(v.ClickOk() && v.closedWith.size() == 1) << "the dialog stays open";
        EXPECT_EQ(v.errors,
                  (Strings{"У пультов 1 и 3 одни и те же порт COM1 и № устройства 1: задайте "
                           "одному из них другой № устройства"}));
        EXPECT_TRUE(v.closedWith.empty());
        v.SelectRow(2);
        v.TypeDevice(2);
        ASSERT_TRUE(v.ClickApply());
        EXPECT_TRUE(v.ClickOk());
        EXPECT_EQ(v.errors.size(), 1u);
    });
    EXPECT_EQ(view_.closedWith, std::vector<ModalResult>{ModalResult::Ok});
    EXPECT_EQ(CnfValue("LU2_num"), "2");
    EXPECT_EQ(CnfValue("ChanellSpeed"), "19200");
}

// On port 1 the numbers 1 and 2 are taken. Number 3 is used too, but on port 3, so it is free here
// and proposed; a search over all ports would have given 4.
TEST_F(ConfigFormTest, PlusProposesAFreeDeviceNumberOnItsPort) {
    WriteCnf({{.com = 1, .device = 1}, {.com = 1, .device = 2}, {.com = 3, .device = 3}});
    Show([&](FakeConfigFormView& v) {
        ASSERT_TRUE(v.ClickAdd());
        ASSERT_EQ(v.Rows().size(), 4u);
        EXPECT_EQ(v.Rows()[3], (std::array<std::string, 4>{"4", "1", "3", "0"}));
        EXPECT_TRUE(v.ClickOk());
        EXPECT_TRUE(v.errors.empty());
    });
    EXPECT_EQ(CnfValue("LU3_num"), "3");
}

TEST_F(ConfigFormTest, TypedPortTextReachesThePortOnlyWhenItNamesOne) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        // Out of range, a leading zero, a name instead of a number, a negative number and an empty
        // box: none of them names a port. Storing still goes through for the other fields, and the
        // console keeps port 2.
        for (const char* typed : {"256", "012", "COM3", "-1", ""}) {
            v.TypePort(typed);
            ASSERT_TRUE(v.ClickApply()) << typed;
            EXPECT_EQ(Console(0).Com, 2) << typed;
            EXPECT_EQ(v.PortEntry(), 2) << typed;  // the stored port is shown again
        }
        v.TypePort("10");
        v.ClickApply();
        EXPECT_EQ(Console(0).Com, 10);
        // This word stands for no port and is stored as 0, unlike the unusable texts above, which
        // leave the old port in place.
        v.TypePort("нет");
        v.ClickApply();
        EXPECT_EQ(Console(0).Com, 0);
        v.TypePort("12");  // a port the system does not list (yet) may be typed
        v.ClickApply();
        EXPECT_EQ(Console(0).Com, 12);
        EXPECT_EQ(v.PortText(), "12");
    });
}

// USB adapters are COM11 and above: those the system has are offered after
// "10", a console on one is shown with its number, and cnf.INI keeps it.
TEST_F(ConfigFormTest, PortsAboveTenThatTheSystemHasAreListedAndKept) {
    std::filesystem::create_directories(root_.Path() / "dosdevices");
    // Wine presents its COM ports as links of this form in dosdevices. com3 lies within the fixed
    // entries, so it must not turn up a second time among the added ones.
    for (const char* link : {"com3", "com12", "com200"})
        std::filesystem::create_symlink("/dev/null", root_.Path() / "dosdevices" / link);
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        // Entries 0 to 10 are fixed: no port and then 1 to 10, where entry and port number agree.
        // The ports found on the system start at entry 11.
        const Strings tail(v.portEntries.begin() + 11, v.portEntries.end());
        EXPECT_EQ(tail, (Strings{"12", "200"}));
        // Here entry and number part: entry 11 is port 12. Storing the entry itself would put the
        // console on COM11.
        v.ChoosePort(11);
        ASSERT_TRUE(v.ClickApply());
        EXPECT_EQ(Console(0).Com, 12);
        EXPECT_EQ(v.Rows()[0][1], "12");
        EXPECT_EQ(v.PortText(), "12");  // shown again as its number
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("LU0_com"), "12");
    // The second showing reads the file again, so this checks the way back from cnf.INI as well as
    // the way into it.
    Show([&](FakeConfigFormView& v) {
        EXPECT_EQ(v.PortText(), "12");
        EXPECT_EQ(Console(0).Com, 12);
    });
}

// Editing a cell does not enable "Установить", so the typed 3 stays in the grid and the model
// keeps 0. Grid edits are stored only along with a change of another control, as the storing test
// above does with the port.
TEST_F(ConfigFormTest, GridEditsAloneLeaveStoreDisabled) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.EditCell(1, 0, "3");
        v.EditCell(1, 1, "ДТ");
        EXPECT_FALSE(v.applyEnabled);
        EXPECT_FALSE(v.ClickApply());
        EXPECT_EQ(Console(0).Nozzles[1].Number, 0);
    });
}

// Editors and model are separate: the two boxes are changed but never stored. The later save, made
// possible by the speed, writes the model, so the file keeps QPI at 1 and QNP at 0.
TEST_F(ConfigFormTest, CheckBoxesEnableStoreButNotApplyAndUnstoredChangesAreNotSaved) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.ClickPrompt(PromptBox::Pin);
        v.ClickPrompt(PromptBox::Nozzle);
        EXPECT_TRUE(v.applyEnabled);
        EXPECT_FALSE(v.okEnabled);
        // False because the button is disabled; no save was tried.
        EXPECT_FALSE(v.ClickOk());
        v.ChooseSpeed("19200");
        EXPECT_TRUE(v.okEnabled);
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("ChanellSpeed"), "19200");
    EXPECT_EQ(CnfValue("LU0_QPI"), "1");
    EXPECT_EQ(CnfValue("LU0_QNP"), "0");
}

TEST_F(ConfigFormTest, ChoosingAPaymentKindPutsItsIdInTheBoxAndEnablesApply) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        ASSERT_EQ(v.Kinds().entries.size(), 2u);
        EXPECT_EQ(v.Kinds().selected, 0);  // id 4 from the file
        // The argument is the place in the list, not the id: entry 0 is id 4 and entry 1 is id 7,
        // and the id is what goes into the box and the file.
        v.ChooseKind(1);
        EXPECT_EQ(v.PaymentKindText(), "7");
        EXPECT_TRUE(v.okEnabled);
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("VidOpl"), "7");
}

TEST_F(ConfigFormTest, TypingThePaymentKindIdEnablesApply) {
    Show([&](FakeConfigFormView& v) {
        // The station offers only the ids 4 and 7, yet any typed id makes the settings worth
        // saving.
        v.TypePaymentKind("12");
        EXPECT_TRUE(v.okEnabled);
    });
}

// An import of fewer dispensers leaves the slots of the previous one filled. Whether a slot counts
// is decided by LastDispenserIndex, and -1 means that there is none; going by the slot's own count
// would propose nozzles from the earlier import.
TEST_F(ConfigFormTest, AStationWithoutDispensersLeavesNothingToProposeAndReadsNoOldSlot) {
    WriteCnf({{.dispenser = 2}});
    Show([&](FakeConfigFormView& v) {
        ASSERT_EQ(v.Dispenser(), 2);
        // Slots count from 0, so dispenser 2 is slot 1.
        EXPECT_EQ(form_.Station().Dispensers[1].Count, 6);  // left by this import
        auto station = DialogStation();
        station["dispensers"] = nlohmann::json::array();
        sim_.Configure(station);
        // The station is changed while the dialog is open, and this move from 2 to 1 makes the
        // import that finds the list empty.
        v.TypeDispenser(1);
        EXPECT_EQ(form_.Station().LastDispenserIndex, -1);
        // With no dispensers the range shrinks to 1..1 rather than to an empty one, so the editor
        // always has a valid value.
        EXPECT_EQ(v.dispenserMin, 1);
        EXPECT_EQ(v.dispenserMax, 1);
        EXPECT_EQ(v.Column(0), (Strings{"", "", "", ""}));
        EXPECT_EQ(v.Column(1), (Strings{"", "", "", ""}));
        EXPECT_TRUE(v.applyEnabled);
        v.TypeDispenser(2);  // the editor stays within its one value
        EXPECT_EQ(v.Dispenser(), 1);
        EXPECT_EQ(v.Column(1), (Strings{"", "", "", ""}));
    });
}

TEST_F(ConfigFormTest, AFailedImportOnADispenserChangeIsLoggedAndTheDialogStaysUsable) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        auto station = DialogStation();
        station["faults"] = {{"error", {{"GetAZSConfig", "станция занята"}}}};
        sim_.Configure(station);
        v.TypeDispenser(2);
        // The dash separates the time stamp from the text in a log record, so matching it shows
        // that the record begins with these words.
        EXPECT_NE(root_.LogUtf8().find(" - Ошибка получения списка пистолетов: "),
                  std::string::npos)
            << root_.LogUtf8();
        EXPECT_NE(root_.LogUtf8().find("станция занята"), std::string::npos);
        EXPECT_EQ(v.Column(0), (Strings{"", "", "", ""}));  // emptied before the import
        // After a successful import a new dispenser enables "Установить". After a failed one it
        // stays disabled, so the emptied grid cannot be stored over the console's nozzles.
        EXPECT_FALSE(v.applyEnabled);
        v.ClickAdd();
        EXPECT_EQ(v.Rows().size(), 3u);
    });
}

// One way for the import to fail. The function changes the description of a working station before
// it is given to the simulator; the text is only the beginning of the message, as technical detail
// may follow it.
struct ImportFailure {
    const char* name;
    void (*breakStation)(nlohmann::json& station);
    const char* operatorText;  // what the error says, after its context
};

class ImportFailureTest : public ConfigFormTest,
                          public ::testing::WithParamInterface<ImportFailure> {
  protected:
    void SetUp() override {
        ConfigFormTest::SetUp();
        // An operator waits 10 s; the test a fraction of that.
        form_.StationServerConnection().SetCallTimeout(std::chrono::milliseconds(300));
    }
    void Break() {
        // Starts from the full working description each time, so the case's fault is the only
        // difference from the other tests.
        nlohmann::json station = DialogStation();
        GetParam().breakStation(station);
        sim_.Configure(station);
    }
};

// A failure during the first import leaves ShowDialog as an exception, before the view is shown.
// It is called directly here, so that the test can catch the exception and read its text.
TEST_P(ImportFailureTest, WhileShowingTheDialogStaysClosedAndTheOperatorReadsWhy) {
    WriteCnf(kTwoConsoles);
    Break();
    std::string what;
    try {
        form_.ShowDialog();
    } catch (const Exception& e) {
        what = Cp1251ToUtf8(e.what());
    }
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the context and the operator's words, whatever detail comes after.
    EXPECT_EQ(
        what.rfind("Ошибка получения конфигурации АЗС: " + std::string(GetParam().operatorText), 0),
        0u)
        << what;
    EXPECT_EQ(view_.showings, 0);
    EXPECT_TRUE(view_.Rows().empty());  // the list is not filled
    // The settings must be freed on the failing way out too, just as after a normal showing.
    EXPECT_EQ(form_.Settings, nullptr);
    // The wait cursor came and went around the call.
    EXPECT_EQ(view_.events, (Strings{"busy", "idle"}));
}

TEST_P(ImportFailureTest, OnADispenserChangeTheOperatorReadsWhyAndTheDialogStaysUsable) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        // The successful import of the showing has already left its own busy and idle events here.
        v.events.clear();
        // Broken only now, since the dialog has to open with a working station first.
        Break();
        v.TypeDispenser(2);
        ASSERT_EQ(v.errors.size(), 1u);
        EXPECT_EQ(
            v.errors[0].rfind(
                "Ошибка получения списка пистолетов: " + std::string(GetParam().operatorText), 0),
            0u)
            << v.errors[0];
        // The wait cursor is taken back before the error box comes up, so the operator does not
        // answer the box under a busy cursor.
        EXPECT_EQ(v.events, (Strings{"busy", "idle", "error"}));
        EXPECT_NE(root_.LogUtf8().find(" - Ошибка получения списка пистолетов: "),
                  std::string::npos);
        sim_.Configure(DialogStation());
        // With the station working again, the next change of dispenser imports as usual; no state
        // of the failure is left over.
        v.TypeDispenser(1);
        EXPECT_EQ(v.Column(1), (Strings{"АИ-95", "ДТ", "", ""}));
        EXPECT_EQ(v.errors.size(), 1u);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFailureTest,
    ::testing::Values(
        ImportFailure{"ServerError",
                      [](nlohmann::json& s) {
                          // The station answers, but with an error, so its own text is passed on
                          // to the operator.
                          s["faults"] = {{"error", {{"GetAZSConfig", "нет конфигурации"}}}};
                      },
                      "сервер АЗС ответил ошибкой: нет конфигурации"},
        ImportFailure{"NoAnswer",
                      [](nlohmann::json& s) {
                          // The request is never answered, so this case lasts as long as the call
                          // timeout; the fixture shortens it for that reason.
                          s["faults"] = {{"hang", {"GetAZSConfig"}}};
                      },
                      "нет связи с сервером АЗС (GetAZSConfig"},
        ImportFailure{"ConnectionClosed",
                      [](nlohmann::json& s) {
                          // A dropped connection reads the same to the operator as no answer at
                          // all; both mean that the station server is out of reach.
                          s["faults"] = {{"close", {"GetAZSConfig"}}};
                      },
                      "нет связи с сервером АЗС (GetAZSConfig"},
        // The technical detail follows the operator's words.
        ImportFailure{"ShortAnswer",
                      [](nlohmann::json& s) {
                          // Three elements give the indexes 0 to 2, while the import also reads
                          // the dispensers at 3 and the payment kinds at 10.
                          s["azsConfig"] = nlohmann::json::array({1, 2, 3});
                      },
                      "неверный ответ сервера АЗС (Variant array index"},
        ImportFailure{"FuelNotInCatalogue",
                      [](nlohmann::json& s) { s["fuels"][1]["name"] = "Керосин"; },
                      "ГСМ \"Керосин\" нет в справочнике ГСМ"}),
    [](const ::testing::TestParamInfo<ImportFailure>& c) { return std::string(c.param.name); });

// The comparison is of bytes, so even a rewrite with equal values but another layout would fail.
// The second showing must not find the added console or the speed 57600, as the edits went with
// the settings of the first.
TEST_F(ConfigFormTest, CancelDropsTheEditsAndTheNextShowingStartsFromTheFile) {
    WriteCnf(kTwoConsoles);
    const std::string file = ReadFileBytes(root_.WindowsDir() / "cnf.INI");
    Show([&](FakeConfigFormView& v) {
        v.ClickAdd();
        v.ChooseSpeed("57600");
        v.ClickCancel();
    });
    EXPECT_EQ(ReadFileBytes(root_.WindowsDir() / "cnf.INI"), file);
    Show([&](FakeConfigFormView& v) {
        EXPECT_EQ(v.Rows().size(), 2u);
        EXPECT_EQ(v.SpeedText(), "9600");
        EXPECT_FALSE(v.okEnabled);
    });
    EXPECT_EQ(view_.showings, 2);
}

TEST_F(ConfigFormTest, ASaveErrorKeepsTheDialogOpenWithTheEditsAndASecondApplySavesThem) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        // A folder where the file should be: the save cannot write it.
        std::filesystem::remove(root_.WindowsDir() / "cnf.INI");
        std::filesystem::create_directory(root_.WindowsDir() / "cnf.INI");
        v.ClickAdd();
        // True although nothing was saved: the button was enabled and pressed. The failure shows
        // in the error box and in the dialog staying open.
        EXPECT_TRUE(v.ClickOk());
        ASSERT_EQ(v.errors.size(), 1u);
        EXPECT_EQ(v.errors[0].rfind("Ошибка записи настроек: файл cnf.INI не удалось записать", 0),
                  0u)
            << v.errors[0];
        EXPECT_TRUE(v.closedWith.empty());
        EXPECT_EQ(v.Rows().size(), 3u);
        EXPECT_TRUE(v.okEnabled);
        EXPECT_NE(root_.LogUtf8().find("Ошибка окна настройки: Ошибка записи настроек"),
                  std::string::npos);

        // With the obstacle gone the same edits are saved by pressing again. Had the failed
        // attempt cleared the changed state, the button would be disabled here and the new console
        // lost.
        std::filesystem::remove(root_.WindowsDir() / "cnf.INI");
        EXPECT_TRUE(v.ClickOk());
        EXPECT_EQ(v.errors.size(), 1u);
        EXPECT_EQ(v.closedWith, std::vector<ModalResult>{ModalResult::Ok});
    });
    EXPECT_EQ(CnfValue("LU2_com"), "1");
    EXPECT_EQ(CnfValue("LU1_num"), "6");
}

TEST_F(ConfigFormTest, AnIdThatIsNotANumberIsNeverSavedAndNeverKeepsTheDialogShut) {
    // No console section: the id box keeps what it showed from one showing to
    // the next.
    Show([&](FakeConfigFormView& v) {
        v.TypePaymentKind("abc");
        EXPECT_TRUE(v.okEnabled);
        EXPECT_EQ(v.Kinds().selected, -1);
        // The id is checked when saving, not while typing, so the button is enabled and the
        // refusal comes as an error box.
        EXPECT_TRUE(v.ClickOk());
        ASSERT_EQ(v.errors.size(), 1u);
        EXPECT_NE(v.errors[0].find("ID вида оплаты должен быть числом"), std::string::npos);
        EXPECT_NE(v.errors[0].find("abc"), std::string::npos);
        EXPECT_TRUE(v.closedWith.empty());
        v.ClickCancel();
    });
    // The check comes before any writing: not even a file with the other settings is made.
    EXPECT_FALSE(std::filesystem::exists(root_.WindowsDir() / "cnf.INI"));
    Show([&](FakeConfigFormView& v) {
        // The bad text left in the box must not stop the next showing; it is simply matched by no
        // entry of the list.
        EXPECT_EQ(v.PaymentKindText(), "abc");
        EXPECT_EQ(v.Kinds().selected, -1);
        // The list follows a typed id as it follows a choice.
        v.TypePaymentKind("7");
        EXPECT_EQ(v.Kinds().selected, 1);
        v.TypePaymentKind("4");
        EXPECT_EQ(v.Kinds().selected, 0);
        v.TypePaymentKind("5");
        EXPECT_EQ(v.Kinds().selected, -1);
        v.TypePaymentKind("7");
        EXPECT_TRUE(v.ClickOk());
    });
    EXPECT_EQ(view_.showings, 2);
    EXPECT_EQ(CnfValue("VidOpl"), "7");
}

// At most 21 consoles are read back, with indexes 0 to 20, so a 22nd would be written and then
// ignored. Deleting one makes room for exactly one more, and adding is disabled again.
TEST_F(ConfigFormTest, AddingStopsAtTheConsolesThatAreReadBack) {
    std::vector<ConsoleKeys> consoles(21, ConsoleKeys{});
    WriteCnf(consoles);
    Show([&](FakeConfigFormView& v) {
        ASSERT_EQ(v.Rows().size(), 21u);
        EXPECT_FALSE(v.addEnabled);
        EXPECT_NE(v.addHint.find("21"), std::string::npos) << v.addHint;
        v.ClickDelete();
        EXPECT_TRUE(v.addEnabled);
        EXPECT_EQ(v.addHint, "Добавить пульт");
        EXPECT_TRUE(v.ClickAdd());
        EXPECT_EQ(v.Rows().size(), 21u);
        EXPECT_FALSE(v.addEnabled);
        EXPECT_FALSE(v.ClickAdd());
        v.ClickOk();
    });
    // The console added last, at index 20 and on port 1, is the highest that may be written; a key
    // with index 21 must not exist.
    EXPECT_EQ(CnfValue("LU20_com"), "1");
    const IniFile ini(root_.WindowsDir() / "cnf.INI");
    EXPECT_FALSE(ini.ValueExists("LUMRA", "LU21_com"));
}

// Cut to a byte, 300 would become 44, 256 would become 0 and -1 would become 255, each a valid
// address and perhaps another console's. The number is refused instead, and the stored 5 stays.
TEST_F(ConfigFormTest, ADeviceNumberBeyondAByteIsRefusedNeverCut) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        for (const int32_t typed : {300, 256, -1}) {
            v.TypeDevice(typed);
            EXPECT_TRUE(v.ClickApply()) << typed;
            EXPECT_EQ(Console(0).Num, 5) << typed;
            EXPECT_EQ(v.DeviceNumber(), typed);  // the operator's number stays to mend
            EXPECT_TRUE(v.applyEnabled);
        }
        // One box for each refused number; storing the valid 0 below adds none.
        ASSERT_EQ(v.errors.size(), 3u);
        EXPECT_EQ(v.errors[0], "№ устройства должен быть от 0 до 255, а не 300");
        EXPECT_FALSE(v.okEnabled);
        v.TypeDevice(0);
        v.ClickApply();
        EXPECT_EQ(Console(0).Num, 0);
        EXPECT_EQ(v.errors.size(), 3u);
    });
}

// An INI file has one key per line, so a line break inside a fuel name would start a new line, and
// "LU0_com=9" would be read as the console's port. The breaks are dropped and the text around them
// joined.
TEST_F(ConfigFormTest, LineBreaksInTypedTextNeverReachTheModelOrTheFile) {
    WriteCnf(kTwoConsoles);
    Show([&](FakeConfigFormView& v) {
        v.EditCell(0, 1, "Аи-92\nLU0_com=9");
        v.EditCell(1, 0, "2\r\n");
        v.EditCell(1, 1, "\r\nДТ");
        // Besides testing the port box, this enables "Установить", which the cell edits alone do
        // not.
        v.TypePort("3\n");
        ASSERT_TRUE(v.ClickApply());
        EXPECT_EQ(Console(0).Nozzles[0].Fuel, Utf8ToCp1251("Аи-92LU0_com=9"));
        EXPECT_EQ(Console(0).Nozzles[1].Number, 2);
        EXPECT_EQ(Console(0).Nozzles[1].Fuel, Utf8ToCp1251("ДТ"));
        EXPECT_EQ(Console(0).Com, 3);
        EXPECT_TRUE(v.ClickOk());
        EXPECT_TRUE(v.errors.empty());
    });
    EXPECT_EQ(CnfValue("LU0_p0_GSM"), "Аи-92LU0_com=9");
    EXPECT_EQ(CnfValue("LU0_com"), "3");
}

// The new console is what enables "Применить" here, so the speed is saved without having been
// touched. A list that fell back to one of its own entries would change the line's speed
// unnoticed.
TEST_F(ConfigFormTest, ASpeedTheListDoesNotOfferIsShownAndSavedAsItWas) {
    WriteCnf(kTwoConsoles, "4800");
    Show([&](FakeConfigFormView& v) {
        EXPECT_EQ(v.SpeedText(), "4800");
        v.ClickAdd();
        v.ClickOk();
    });
    EXPECT_EQ(CnfValue("ChanellSpeed"), "4800");
}

}  // namespace
}  // namespace ormisto::test
