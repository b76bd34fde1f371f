// One dispenser, one customer, one end, tried through the consoles' lines as a
// station lives it: consoles that share a dispenser, on one line or on two,
// ends the host reports for other nozzles and at odd moments, and a stolen key
// whose PIN is guessed at.
#include "session_fixture.h"

namespace ormisto::test {
namespace {

const ConsoleSetup kQuick{.qpi = false, .qnp = false, .qcf = false};
const std::string kNoSaleLine = ": на пультах нет продажи на этом пистолете, пульты не изменены";

class OneSaleTest : public StationFixture {
  protected:
    // A customer orders `dose` litres of the first nozzle at a console that
    // asks nothing before the dose, and presses Enter.
    void Order(std::size_t console, const std::string& dose = "5") {
        ASSERT_TRUE(Shows("Здравствуйте!", console));
        Present(kKey1, console);
        ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ", console));
        Type(dose, console);
        ASSERT_TRUE(Shows("ДОЗУ " + dose, console));
        Press({kEnter}, console);
    }

    int Orders(int command) {
        int n = 0;
        for (const auto& call : Calls("CommandTrkEx2")) n += call["args"][3] == command ? 1 : 0;
        return n;
    }

    // Whether any frame the console was sent so far showed the text.
    bool EverShowed(const std::string& text, std::size_t console) {
        for (const auto& frame : Console(console).Frames())
            if (FrameText(frame).find(text) != std::string::npos) return true;
        return false;
    }

    // The closing text's time passes at once.
    void CloseTextRead() { clock_->Advance(std::chrono::seconds(3)); }

    static constexpr int kStart = 9;
    static constexpr int kStopOrder = 10;
};

// ---- An end ends exactly its own sale --------------------------------------

// The host numbers an end's nozzle as the start order carried it: an end on
// nozzle 1, or on nozzle 0, is not the end of a dispensing on nozzle 2.
TEST_F(OneSaleTest, AnEndOnAnotherNozzleLeavesTheSaleAndItsStop) {
    StartStation();
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = true, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("АИ-95"));
    Press({kRight});
    ASSERT_TRUE(Shows("ДТ"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Ваш лимит: 500.00 л."));
    Type("5");
    ASSERT_TRUE(Shows("ДОЗУ 5"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    plugin_.EndTransaction(2, 1);
    plugin_.EndTransaction(2, 0);
    EXPECT_TRUE(Logged("завершение отпуска колонка 3 пистолет 1" + kNoSaleLine));
    EXPECT_TRUE(Logged("завершение отпуска колонка 3 пистолет 0" + kNoSaleLine));
    EXPECT_TRUE(KeepsShowing("Произведите отпуск", 10));
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
    plugin_.EndTransaction(2, 2);
    ASSERT_TRUE(Shows("Счастливого пути!"));
}

// The start order was answered; the unlock that follows it is slow, and the
// host's end comes meanwhile: it is this sale's end.
TEST_F(OneSaleTest, AnEndWhileTheUnlockIsOutEndsTheSale) {
    nlohmann::json station = StationConfig();
    station["faults"] = {{"delayMs", {{"UnLockTrk", 3000}}}};
    StartStation(station);
    StartPluginWith({kQuick});
    ASSERT_NO_FATAL_FAILURE(Order(0));
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!"));
    EXPECT_EQ(root_.LogUtf8().find("завершение отпуска"), std::string::npos) << root_.LogUtf8();
}

// ---- Two consoles at one dispenser, on one line or on two ------------------

struct SecondConsole {
    const char* name;
    uint8_t com;
};

void PrintTo(const SecondConsole& s, std::ostream* out) {
    *out << s.name;
}

class TwoConsolesTest : public OneSaleTest, public ::testing::WithParamInterface<SecondConsole> {
  protected:
    void StartTwo() {
        StartStation();
        ConsoleSetup second = kQuick;
        second.device = 2;
        second.com = GetParam().com;
        StartPluginWith({kQuick, second});
    }
    std::string SecondName() const {
        return "Пульт 2 (COM" + std::to_string(GetParam().com) + ", устройство 2)";
    }
};

TEST_P(TwoConsolesTest, TheEndGoesToTheDispensingConsoleNotTheIdleOne) {
    StartTwo();
    ASSERT_TRUE(Shows("Здравствуйте!", 0));
    ASSERT_NO_FATAL_FAILURE(Order(1));
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!", 1));
    EXPECT_TRUE(KeepsShowing("Здравствуйте!", 10, 0));
    EXPECT_FALSE(EverShowed("ОТПУСК ЗАВЕРШЕН", 0));
}

// The first customer's sale holds the dispenser until its end: the second
// customer is told, no second start order goes out, and once the host has
// ended the first sale the second customer is served.
TEST_P(TwoConsolesTest, ASecondConsoleDoesNotStartADispenserInUse) {
    StartTwo();
    ASSERT_NO_FATAL_FAILURE(Order(0));
    ASSERT_TRUE(Shows("Произведите отпуск", 0));
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Колонка занята", 1));
    ASSERT_TRUE(Shows("Попробуйте позже", 1));
    EXPECT_TRUE(Logged(SecondName() + ": колонка 3 занята продажей пульта 1, запуск не отправлен"));
    EXPECT_EQ(Calls("LockTrk").size(), 1u);
    EXPECT_EQ(Orders(kStart), 1);
    EXPECT_TRUE(KeepsShowing("Произведите отпуск", 5, 0));
    CloseTextRead();
    ASSERT_TRUE(Shows("Здравствуйте!", 1));
    // A stop answered leaves the sale to the host's end, which may still come.
    Press({kStop}, 0);
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!", 0));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Колонка занята", 1));
    EXPECT_EQ(Orders(kStart), 1);
    CloseTextRead();
    ASSERT_TRUE(Shows("Здравствуйте!", 1));
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!", 0));
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStart) == 2; }));
    EXPECT_EQ(Calls("CommandTrkEx2").back()["args"][6], 7);
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!", 1));
}

// A dispensing whose end never comes gives its console back after the bound,
// and its dispenser with it.
TEST_P(TwoConsolesTest, TheDispensingBoundFreesTheDispenser) {
    StartTwo();
    ASSERT_NO_FATAL_FAILURE(Order(0));
    ASSERT_TRUE(Shows("Произведите отпуск", 0));
    clock_->Advance(std::chrono::hours(1));
    ASSERT_TRUE(Shows("Превышено время", 0));
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStart) == 2; }));
}

// A failed start leaves no sale behind.
TEST_P(TwoConsolesTest, AFailedStartFreesTheDispenser) {
    StartTwo();
    allowStart_ = false;
    ASSERT_NO_FATAL_FAILURE(Order(0));
    ASSERT_TRUE(Shows("Ошибка запуска", 0));
    allowStart_ = true;
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
}

// The sales are the table's: a restart forgets them with their consoles, and
// the host's end of a sale from before it ends nothing of the new table.
TEST_P(TwoConsolesTest, ARestartOfTheTableForgetsItsSales) {
    StartTwo();
    ASSERT_NO_FATAL_FAILURE(Order(0));
    ASSERT_TRUE(Shows("Произведите отпуск", 0));
    plugin_.RestartConsoles();
    ASSERT_NO_FATAL_FAILURE(Order(1, "7"));
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!", 1));
    EXPECT_TRUE(KeepsShowing("Здравствуйте!", 5, 0));
}

INSTANTIATE_TEST_SUITE_P(SharingADispenser, TwoConsolesTest,
                         ::testing::Values(SecondConsole{"OnTheSameLine", 1},
                                           SecondConsole{"OnAnotherLine", 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- A PIN is not guessed ---------------------------------------------------

const ConsoleSetup kAsksPin{.qpi = true, .qnp = false, .qcf = false};
const std::string kLockedOutLine =
    "Ключ 00000A1B2C3D4E5F заблокирован: 3 неверных ПИН-кода подряд, ключ свободен с ";

class PinLimitTest : public OneSaleTest {
  protected:
    // The key presented and a PIN typed at the console; the closing text or
    // the dose screen is awaited by the caller.
    void TryPin(const std::string& pin, std::size_t console = 0) {
        ASSERT_TRUE(Shows("Здравствуйте!", console));
        Present(kKey1, console);
        ASSERT_TRUE(Shows("Введите ПИН-код", console));
        Type(pin, console);
    }
    void Closes(const std::string& text, std::size_t console = 0) {
        ASSERT_TRUE(Shows(text, console));
        CloseTextRead();
        ASSERT_TRUE(Shows("Здравствуйте!", console));
    }
    void LockedOutAt(std::size_t console) {
        ASSERT_TRUE(Shows("Здравствуйте!", console));
        Present(kKey1, console);
        ASSERT_NO_FATAL_FAILURE(Closes("Ключ заблокирован", console));
    }
    // `n` wrong PINs at the console, each told as one.
    void WrongPins(int n, std::size_t console = 0) {
        for (int k = 0; k < n; ++k) {
            ASSERT_NO_FATAL_FAILURE(TryPin("9999", console));
            ASSERT_NO_FATAL_FAILURE(Closes("Неверный ПИН-код", console));
        }
    }
    // Two consoles that ask for the PIN, the second as `other` says.
    void StartTwo(ConsoleSetup other) {
        StartStation();
        StartPluginWith({kAsksPin, other});
    }
    std::size_t KeyChecks() { return Calls("GetVedomiButton").size(); }
};

TEST_F(PinLimitTest, ThreeWrongPinsLockTheKeyOutAtEveryConsoleForAQuarterOfAnHour) {
    ConsoleSetup other = kAsksPin;
    other.com = 2;
    StartTwo(other);
    ASSERT_NO_FATAL_FAILURE(WrongPins(2));
    ASSERT_NO_FATAL_FAILURE(TryPin("9999"));
    ASSERT_TRUE(Shows("Ключ заблокирован"));
    ASSERT_TRUE(Shows("Обратитесь к кассиру"));
    EXPECT_TRUE(Logged(kLockedOutLine));
    CloseTextRead();
    EXPECT_EQ(KeyChecks(), 3u);
    // Refused at once, here and on the other line, the server not asked.
    ASSERT_NO_FATAL_FAILURE(LockedOutAt(0));
    ASSERT_NO_FATAL_FAILURE(LockedOutAt(1));
    clock_->Advance(kKeyLockoutTime - std::chrono::minutes(2));
    ASSERT_NO_FATAL_FAILURE(LockedOutAt(1));
    EXPECT_EQ(KeyChecks(), 3u);
    std::size_t lines = 0;
    for (const auto& m : root_.LogMessages()) lines += m.starts_with(kLockedOutLine) ? 1 : 0;
    EXPECT_EQ(lines, 1u);
    // Free again: the right PIN is taken.
    clock_->Advance(std::chrono::minutes(3));
    ASSERT_NO_FATAL_FAILURE(TryPin("1234", 1));
    ASSERT_TRUE(Shows("Ваш лимит: 100.00 л.", 1));
}

// Wrong PINs count in a row: a right one starts the count again, and a wrong
// one at another console counts with those here.
TEST_F(PinLimitTest, ARightPinStartsTheCountAgain) {
    ConsoleSetup other = kAsksPin;
    other.device = 2;
    StartTwo(other);
    ASSERT_NO_FATAL_FAILURE(WrongPins(2));
    ASSERT_NO_FATAL_FAILURE(TryPin("1234"));
    ASSERT_TRUE(Shows("Ваш лимит: 100.00 л."));
    Press({kStop});
    ASSERT_NO_FATAL_FAILURE(Closes("Отменено!"));
    ASSERT_NO_FATAL_FAILURE(WrongPins(1, 0));
    ASSERT_NO_FATAL_FAILURE(WrongPins(1, 1));
    ASSERT_NO_FATAL_FAILURE(TryPin("9999", 1));
    ASSERT_TRUE(Shows("Ключ заблокирован", 1));
    EXPECT_TRUE(Logged(kLockedOutLine));
}

}  // namespace
}  // namespace ormisto::test
