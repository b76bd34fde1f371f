// Keys count only against the screen the customer saw when pressing them, and
// the keys of one answer act in the order they were pressed.
#include "session_fixture.h"

namespace ormisto::test {
namespace {

const ConsoleSetup kAsksNozzle{.qpi = false, .qnp = true, .qcf = false};
const ConsoleSetup kConfirms{.qpi = false, .qnp = false, .qcf = true};
const ConsoleSetup kAsksNothing{.qpi = false, .qnp = false, .qcf = false};

using KeysTest = StationFixture;

// A double press of "Ввод" on the dose screen, the second in the next answer:
// that one answered a frame still showing the dose, so it confirms nothing.
TEST_F(KeysTest, ConfirmationNeedsAnEnterPressedUnderIt) {
    StartStation();
    StartPluginWith({kConfirms});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    ASSERT_NO_FATAL_FAILURE(Run({test::Present(kKey1), Wait("НАБЕРИТЕ ДОЗУ"), TypeDigits("5"),
                                 Wait("ДОЗУ 5"), Answers({{kEnter}, {kEnter}})}));
    ASSERT_TRUE(Shows("Подтвердите (ввод)"));
    EXPECT_TRUE(KeepsShowing("Подтвердите (ввод)", 10));
    EXPECT_TRUE(Calls("LockTrk").empty());

    ReadScreen();
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    EXPECT_EQ(Calls("CommandTrkEx2").at(0)["args"][6], 5.0);
}

struct KeysCase {
    const char* name;
    ConsoleSetup setup;
    std::vector<Step> steps;
    const char* then;  // what the console goes on to show, and keeps showing
};

void PrintTo(const KeysCase& k, std::ostream* out) {
    *out << k.name;
}

class KeysCaseTest : public StationFixture, public ::testing::WithParamInterface<KeysCase> {};

// None of these starts the dispenser.
TEST_P(KeysCaseTest, KeysActInOrderOnTheirOwnScreen) {
    const KeysCase& k = GetParam();
    StartStation();
    StartPluginWith({k.setup});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    ASSERT_NO_FATAL_FAILURE(Run(k.steps));
    ASSERT_TRUE(Shows(k.then));
    EXPECT_TRUE(KeepsShowing(k.then, 10)) << Console().DisplayUtf8();
    EXPECT_TRUE(Calls("LockTrk").empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreenChange, KeysCaseTest,
    ::testing::Values(
        KeysCase{"DigitThenEnterChoosesThatNozzle",
                 kAsksNozzle,
                 {Present(kKey1), Wait("АИ-95"), Answers({{2, kEnter}})},
                 "Ваш лимит: 500.00 л."},
        KeysCase{"DigitAfterEnterOnTheNozzleIsNoDose",
                 kAsksNozzle,
                 {Present(kKey1), Wait("АИ-95"), Answers({{kEnter, 2}})},
                 "Ваш лимит: 100.00 л.\rНАБЕРИТЕ ДОЗУ 0 "},
        KeysCase{"DigitAfterAFullPinIsNoNozzle",
                 ConsoleSetup{.qpi = true, .qnp = true, .qcf = false},
                 {Present(kKey1), Wait("Введите ПИН-код"), Answers({{1, 2, 3, 4}, {2}})},
                 "АИ-95"},
        KeysCase{"CancelThenEnterOnTheConfirmation",
                 kConfirms,
                 {Present(kKey1), Wait("НАБЕРИТЕ ДОЗУ"), TypeDigits("5"), Wait("ДОЗУ 5"),
                  Key(kEnter), Wait("Подтвердите (ввод)"), Answers({{kCancel, kEnter}})},
                 "НАБЕРИТЕ ДОЗУ 5"},
        // A dose of value 0 orders nothing, whatever its text and the limit.
        KeysCase{"PointZeroDoseWithNoLimit",
                 kAsksNothing,
                 {Present(kKeyNoLimit), Wait("Ваш лимит: .00 л."), Key(kLeft), Wait("ДОЗУ 0."),
                  Key(kEnter)},
                 "ДОЗУ 0."},
        KeysCase{
            "PointZeroDoseUnlimited",
            kAsksNothing,
            {Present(kKeyUnlimited), Wait("НЕОГРАНИЧ."), Key(kRight), Wait("ДОЗУ 0."), Key(kEnter)},
            "ДОЗУ 0."}),
    [](const ::testing::TestParamInfo<KeysCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ormisto::test
