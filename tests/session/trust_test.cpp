// What a customer may trust at the pump, tried through the console's line as a
// station lives it: customers who change their mind at once, keypads that
// repeat, consoles that answer twice, a host that reports ends at odd moments.
#include <future>

#include "key_events.h"
#include "session_fixture.h"

namespace ormisto::test {
namespace {

const ConsoleSetup kConfirms{.qpi = false, .qnp = false, .qcf = true};
const ConsoleSetup kAsksNothing{.qpi = false, .qnp = false, .qcf = false};
const ConsoleSetup kAsksNozzle{.qpi = false, .qnp = true, .qcf = false};

class TrustTest : public StationFixture {
  protected:
    // Key and dose, the dose on the display.
    void UpToTheDose(const std::string& dose) {
        ASSERT_TRUE(Shows("Здравствуйте!"));
        Present(kKey1);
        ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
        Type(dose);
        ASSERT_TRUE(Shows("ДОЗУ " + dose));
    }

    // Key, dose, and the confirmation on the display.
    void UpToConfirmation(const std::string& dose = "5") {
        ASSERT_NO_FATAL_FAILURE(UpToTheDose(dose));
        Press({kEnter});
        ASSERT_TRUE(Shows("Подтвердите (ввод)"));
    }

    // A station and a plug-in of their own for the next case of a test.
    void StartAfresh(const ConsoleSetup& setup, const nlohmann::json& station = StationConfig()) {
        plugin_.Stop();
        sim_.reset();  // its socket goes before the next one is made
        StartStation(station);
        consoles_.clear();
        StartPluginWith({setup});
    }

    int Orders(int command) {
        int n = 0;
        for (const auto& call : Calls("CommandTrkEx2")) n += call["args"][3] == command ? 1 : 0;
        return n;
    }
    static constexpr int kStart = 9;
    static constexpr int kStopOrder = 10;
};

// ---- 1. Every "Стоп" honoured while fuel may flow --------------------------

TEST_F(TrustTest, StopBehindTheConfirmingEnterInOneAnswerStartsNothing) {
    StartStation();
    StartPluginWith({kConfirms});
    ASSERT_NO_FATAL_FAILURE(UpToConfirmation());
    ReadScreen();
    ASSERT_TRUE(PressInAnswers({{kEnter, kStop}}));
    ASSERT_TRUE(Shows("Отменено!"));
    EXPECT_TRUE(Calls("LockTrk").empty());
    EXPECT_TRUE(Calls("CommandTrkEx2").empty());
}

// "Отмена" voids the Enter as well; on the confirmation it goes back to the dose.
TEST_F(TrustTest, CancelBehindTheStartingEnterInOneAnswerStartsNothing) {
    StartStation();
    StartPluginWith({kAsksNothing});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
    Type("7");
    ASSERT_TRUE(Shows("ДОЗУ 7"));
    ASSERT_TRUE(PressInAnswers({{kEnter, kCancel}}));
    ASSERT_TRUE(Shows("ДОЗУ 0"));
    EXPECT_TRUE(KeepsShowing("НАБЕРИТЕ ДОЗУ 0", 10));
    EXPECT_TRUE(Calls("LockTrk").empty());
}

// The start order went out for the Enter; the "Стоп" of the next answer was
// pressed under the confirmation but stops the dispenser all the same.
TEST_F(TrustTest, StopInTheAnswerAfterTheStartStopsTheDispenser) {
    StartStation();
    StartPluginWith({kConfirms});
    ASSERT_NO_FATAL_FAILURE(UpToConfirmation());
    ReadScreen();
    ASSERT_TRUE(PressInAnswers({{kEnter}, {kStop}}));
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
    EXPECT_EQ(Orders(kStart), 1);
}

// A silent console beside makes every pass slow; a "Стоп" a poll or two after
// the Enter still reaches the dispenser.
TEST_F(TrustTest, StopOnASlowLineReachesTheDispenser) {
    StartStation();
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 3, .qpi = false, .qnp = false, .qcf = true},
         ConsoleSetup{.device = 2, .dispenser = 2}});
    Console(1).SetFault(simbus::Fault::kSilent);
    ASSERT_NO_FATAL_FAILURE(UpToConfirmation());
    ReadScreen();
    Press({kEnter});
    ASSERT_TRUE(sim_->WaitForCalls("LockTrk", 1));
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
}

// ---- 2. Only listed key codes do anything --------------------------------

std::vector<uint8_t> UnlistedCodes() {
    std::vector<uint8_t> codes = {15, 17, 255};
    for (int code = 100; code <= 169; ++code) codes.push_back(static_cast<uint8_t>(code));
    return codes;
}

TEST(ListedKeysTest, OnlyListedCodesCountAndIButtonsAreLeftOut) {
    struct Case {
        KeyEvent event;
        std::vector<int32_t> keys;
    } cases[] = {
        {Key(1), {1}},
        {Key(9), {9}},
        {Key(10), {10}},
        {Key(13), {13}},
        {Key(14), {14}},
        {Key(16), {16}},
        {Key(15), {}},
        {Key(17), {}},
        {Key(100), {}},
        {Key(130), {}},
        {Key(160), {}},
        {Key(169), {}},
        {Key(255), {}},
        {Key(0), {}},
        {Key(-1), {}},
        {IButton("1"), {}},
        {IButton("0123456789ABCDEF"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.event));
        EXPECT_EQ(ListedKeys({c.event}), c.keys);
    }
    EXPECT_EQ(ListedKeys({Key(5), IButton("0123456789ABCDEF"), Key(15), Key(16)}),
              (std::vector<int32_t>{5, 16}));
}

TEST_F(TrustTest, UnlistedCodesNeitherTypeNorConfirm) {
    StartStation();
    StartPluginWith({kConfirms});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
    Type("5");
    ASSERT_TRUE(Shows("ДОЗУ 5"));
    for (const uint8_t code : UnlistedCodes()) Press({code});
    EXPECT_TRUE(KeepsShowing("НАБЕРИТЕ ДОЗУ 5 ", 10)) << Console().DisplayUtf8();
    Press({kEnter});
    ASSERT_TRUE(Shows("Подтвердите (ввод)"));
    ReadScreen();
    for (const uint8_t code : UnlistedCodes()) Press({code});
    EXPECT_TRUE(KeepsShowing("Подтвердите (ввод)", 10));
    EXPECT_TRUE(Calls("LockTrk").empty());
}

// ---- 3. An end of transaction ends only the transaction it ends -------------

struct EarlyEnd {
    const char* name;
    const char* slowCall;  // the station answers it late; the end comes meanwhile
};

void PrintTo(const EarlyEnd& e, std::ostream* out) {
    *out << e.name;
}

class EarlyEndTest : public TrustTest, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(EarlyEndTest, AnEndBeforeTheStartWasAnsweredIsAnEarlierSales) {
    const EarlyEnd& e = GetParam();
    nlohmann::json station = StationConfig();
    if (e.slowCall != nullptr) station["faults"] = {{"delayMs", {{e.slowCall, 5000}}}};
    StartStation(station);
    if (e.slowCall == nullptr) {
        // The host reports the end from its own thread while callback 1 runs.
        callback_ = [this](void*) {
            std::async(std::launch::async, [this] { plugin_.EndTransaction(2, 1); }).wait();
            return true;
        };
    }
    StartPluginWith({kAsksNothing});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
    Type("20");
    ASSERT_TRUE(Shows("ДОЗУ 20"));
    Press({kEnter});
    if (e.slowCall != nullptr) {
        ASSERT_TRUE(sim_->WaitForCalls(e.slowCall, 1));
        plugin_.EndTransaction(2, 1);
    }
    ASSERT_TRUE(Shows("Произведите отпуск"));
    EXPECT_TRUE(Logged("завершение отпуска колонка 3 пришло до ответа на запуск отпуска"));
    EXPECT_TRUE(KeepsShowing("Произведите отпуск", 10));
    // The customer can still stop it, and our own end ends it.
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!"));
}

INSTANTIATE_TEST_SUITE_P(DuringTheStart, EarlyEndTest,
                         ::testing::Values(EarlyEnd{"DuringTheLock", "LockTrk"},
                                           EarlyEnd{"DuringTheCallback", nullptr},
                                           EarlyEnd{"DuringTheStartCommand", "CommandTrkEx2"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- 4. A confirmation a customer could read --------------------------------

TEST_F(TrustTest, ConfirmationIsTakenOnlyAfterItCouldBeRead) {
    clock_->Freeze();
    StartStation();
    StartPluginWith({kConfirms});
    ASSERT_NO_FATAL_FAILURE(UpToConfirmation());
    // A double tap 0.3 s after the first, and "Ввод" held down over several answers.
    clock_->Advance(std::chrono::milliseconds(300));
    Press({kEnter});
    ASSERT_TRUE(PressInAnswers({{kEnter}, {kEnter}, {kEnter}, {kEnter}}));
    EXPECT_TRUE(KeepsShowing("Подтвердите (ввод)", 10));
    EXPECT_TRUE(Calls("LockTrk").empty());
    // Read, then pressed: taken.
    clock_->Advance(std::chrono::milliseconds(200));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    EXPECT_EQ(Orders(kStart), 1);
}

// The Enter behind the arrow in one answer, or in the answers after it before
// the display showed the nozzle: the nozzle the customer saw is the one taken.
TEST_F(TrustTest, EnterBehindAnArrowWaitsForTheDisplay) {
    // The arrow's nozzle shows on the frame after the answer that carried it:
    // the keys of the next answer were still pressed under the one before.
    const std::vector<std::vector<std::vector<uint8_t>>> presses = {
        {{kRight, kEnter}},
        {{kRight}, {kEnter}},
        {{kRight}, {kEnter, kEnter}},
    };
    for (const auto& answers : presses) {
        SCOPED_TRACE(answers.size());
        StartAfresh(kAsksNozzle);
        ASSERT_TRUE(Shows("Здравствуйте!"));
        Present(kKey1);
        ASSERT_TRUE(Shows("АИ-95"));
        ASSERT_TRUE(PressInAnswers(answers));
        ASSERT_TRUE(Shows("ДТ"));
        EXPECT_TRUE(KeepsShowing("ВЫБЕРИТЕ ВИД ГСМ", 10));
        EXPECT_TRUE(Calls("GetVedomLimit").empty());
        // What the display shows is what the customer confirms.
        Press({kEnter});
        ASSERT_TRUE(Shows("Ваш лимит: 500.00 л."));
    }
}

// ---- 5. A console answers once per frame -------------------------------------

// A console whose every answer comes twice: the copy, landing behind a later
// frame, is no answer to it. Keys neither vanish nor double, whatever the delay.
TEST_F(TrustTest, AnswersThatComeTwiceGiveEachKeyOnce) {
    using std::chrono::microseconds;
    for (const auto delay : {microseconds(0), microseconds(300), microseconds(1500),
                             microseconds(4000), microseconds(12000)}) {
        SCOPED_TRACE(delay.count());
        plugin_.Stop();
        sim_.reset();  // its socket goes before the next one is made
        StartStation();
        consoles_.clear();
        StartPluginWith({ConsoleSetup{.qpi = true, .qnp = false, .qcf = false}});
        ASSERT_TRUE(Shows("Здравствуйте!"));
        Console().SetAnswerCopy(delay);
        Present(kKey1);
        ASSERT_TRUE(Shows("Введите ПИН-код"));
        for (const char digit : std::string("1234")) {
            const std::string stars(static_cast<std::size_t>(digit - '0'), '*');
            Type(std::string(1, digit));
            if (digit != '4') {
                ASSERT_TRUE(Shows(stars));
            }
        }
        ASSERT_TRUE(Shows("Ваш лимит: 100.00 л."));
        for (const char digit : std::string("123")) {
            Type(std::string(1, digit));
            ASSERT_TRUE(Shows("ДОЗУ " + std::string("123").substr(0, digit - '0')));
        }
        EXPECT_TRUE(KeepsShowing("НАБЕРИТЕ ДОЗУ 123 ", 10)) << Console().DisplayUtf8();
        Console().SetAnswerCopy(std::nullopt);
    }
}

// ---- 7. A console without nozzle choice orders only its own nozzle ----------

TEST_F(TrustTest, WithoutNozzleChoiceTheConsolesOwnNozzleIsOrdered) {
    StartStation();
    StartPluginWith(
        {ConsoleSetup{.qpi = false, .qnp = false, .qcf = false, .nozzles = {{2, "ДТ"}}}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Ваш лимит: 500.00 л."));
    EXPECT_EQ(Calls("GetVedomLimit").at(0)["args"][1][2], "ДТ");
    Type("20");
    ASSERT_TRUE(Shows("ДОЗУ 20"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    ASSERT_TRUE(sim_->WaitForCalls("CommandTrkEx2", 1));
    EXPECT_EQ(Calls("CommandTrkEx2").at(0)["args"][2], 2);
}

TEST_F(TrustTest, AConsoleWithoutNozzlesRefusesTheKeyAndSaysWhy) {
    StartStation();
    StartPluginWith({ConsoleSetup{.qpi = true, .qnp = true, .qcf = true, .nozzles = {}}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Пульт не настроен"));
    EXPECT_TRUE(
        Logged("Пульт 1 (COM1, устройство 1) не настроен: нет ни одного пистолета, ключ "
               "отклонён"));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_TRUE(Calls("GetVedomiButton").empty());
}

// ---- 8. Every frame fits the display ----------------------------------------

// Each line of the text at most 20 characters, the cursor on the display or none.
::testing::AssertionResult EveryFrameFits(const simbus::SimConsole& console) {
    for (const auto& frame : console.Frames()) {
        if (frame.bytes.size() < 9 || frame.bytes[5] != 1) continue;
        const std::size_t length = frame.bytes[3] - 2u;
        const std::string text(frame.bytes.begin() + 6,
                               frame.bytes.begin() + 6 + static_cast<long>(length));
        const uint8_t cursor = frame.bytes[6 + length];
        const std::size_t cr = text.find('\r');
        const std::size_t first = cr == std::string::npos ? text.size() : cr;
        const std::size_t second = cr == std::string::npos ? 0 : text.size() - cr - 1;
        if (first > 20 || second > 20 || (cursor > 39 && cursor != 255))
            return ::testing::AssertionFailure()
                   << "\"" << Cp1251ToUtf8(text) << "\" cursor " << int(cursor);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(TrustTest, TheLongestValuesFitEveryScreen) {
    const std::string longFuel = "АИ-95-К5 Премиум+";
    nlohmann::json station = StationConfig();
    station["accounts"] = {{{"key", kKey1}, {"pin", "1234"}, {"limits", {{longFuel, 999999}}}}};
    station["fuels"] = {{{"code", "1"}, {"name", longFuel}}, {{"code", "2"}, {"name", "ДТ"}}};
    StartStation(station);
    StartPluginWith(
        {ConsoleSetup{.qpi = true, .qnp = true, .qcf = true, .nozzles = {{1, longFuel}}}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Type("123");
    ASSERT_TRUE(Shows("***"));
    Press({kCancel});
    ASSERT_TRUE(WaitFor([&] { return Console().Cursor() == 24; }));
    Type("1234");
    ASSERT_TRUE(Shows("ВЫБЕРИТЕ ВИД ГСМ"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Ваш лимит: 999999 л."));
    // Nine digits in one answer: the line takes what fits.
    ASSERT_TRUE(PressInAnswers({{9, 9, 9, 1, 2, 3, 4, 5, 6}}));
    ASSERT_TRUE(Shows("ДОЗУ 999.12"));
    EXPECT_TRUE(KeepsShowing("ДОЗУ 999.12", 5));
    Press({kCancel});
    ASSERT_TRUE(Shows("ДОЗУ 0"));
    Type("1");
    Press({kLeft});
    Type("23456");
    ASSERT_TRUE(Shows("ДОЗУ 1.2345"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Подтвердите (ввод)"));
    ASSERT_TRUE(Shows(": 1.2345 л."));
    EXPECT_TRUE(EveryFrameFits(Console()));
    // PIN digits beyond the display on a second try.
    Press({kStop});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    ASSERT_TRUE(PressInAnswers({std::vector<uint8_t>(24, 7)}));
    ASSERT_TRUE(Shows("Неверный ПИН-код"));
    EXPECT_TRUE(EveryFrameFits(Console()));
}

TEST(DisplayFitTest, LinesAndCursorAreCutToTheDisplay) {
    struct Case {
        std::string text;
        uint8_t cursor;
        std::string fitted;
        uint8_t fittedCursor;
    } cases[] = {
        {"12345678901234567890\rabc", 255, "12345678901234567890\rabc", 255},
        {"123456789012345678901\r123456789012345678901", 40,
         "12345678901234567890\r12345678901234567890", 39},
        {"only one line that is far too long", 0, "only one line that i", 0},
        {"", 43, "", 39},
    };
    for (auto c : cases) {
        FitToDisplay(c.text, c.cursor);
        EXPECT_EQ(c.text, c.fitted);
        EXPECT_EQ(c.cursor, c.fittedCursor);
    }
}

// ---- 9. One key under a closing text is one key ------------------------------

TEST_F(TrustTest, KeysUnderAClosingTextAreIgnoredQuietly) {
    StartStation();
    StartPluginWith({ConsoleSetup{.qpi = true, .qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Type("9999");
    ASSERT_TRUE(Shows("Неверный ПИН-код"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    EXPECT_EQ(root_.LogUtf8().find("Буфер очереди уже заполнен"), std::string::npos);
}

// ---- 10. A start that may have happened is a start --------------------------

struct StartFault {
    const char* name;
    nlohmann::json faults;  // the station's, for the start's calls
    const char* logged;     // the line's beginning
};

void PrintTo(const StartFault& f, std::ostream* out) {
    *out << f.name;
}

class StartFaultTest : public TrustTest, public ::testing::WithParamInterface<StartFault> {};

// Once the start order has left, only the server's own refusal fails the
// start: the customer keeps the dispensing screen and "Стоп", and the host's
// end closes the sale. The stop finds the dispenser still locked for us where
// the unlock after the start failed.
TEST_P(StartFaultTest, FailureAfterTheOrderLeftLeavesTheSaleStarted) {
    const StartFault& f = GetParam();
    SessionPacing pacing = plugin_.Pacing();
    pacing.callTimeout = std::chrono::milliseconds(500);
    plugin_.SetPacing(pacing);
    StartStation(StationConfigWith({{"faults", f.faults}}));
    StartPluginWith({kAsksNothing});
    ASSERT_NO_FATAL_FAILURE(UpToTheDose("20"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    EXPECT_TRUE(Logged(f.logged)) << root_.LogUtf8();
    EXPECT_TRUE(Logged("; отпуск считается начатым"));
    EXPECT_EQ(root_.LogUtf8().find("ошибка старта отлива"), std::string::npos);
    EXPECT_TRUE(KeepsShowing("Произведите отпуск", 10));
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
    EXPECT_EQ(Orders(kStart), 1);
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryStepAfterTheOrder, StartFaultTest,
    ::testing::Values(
        StartFault{"StartAnswerLost",
                   {{"lose", {"CommandTrkEx2"}}, {"once", {"CommandTrkEx2"}}},
                   "нет ответа на запуск отлива колонка 3 Вид опл 4 : CommandTrkEx2: "},
        StartFault{"StartAnswerLate",
                   {{"delayMs", {{"CommandTrkEx2", 2000}}}, {"once", {"CommandTrkEx2"}}},
                   "нет ответа на запуск отлива колонка 3 Вид опл 4 : CommandTrkEx2: нет ответа "
                   "сервера АЗС за 500 мс; отпуск считается начатым"},
        StartFault{
            "UnlockRefused",
            {{"error", {{"UnLockTrk", "колонка занята оператором"}}}, {"once", {"UnLockTrk"}}},
            "ошибка разблокировки после запуска отлива колонка 3 Вид опл 4 : колонка "
            "занята оператором; отпуск считается начатым"},
        StartFault{"UnlockDropped",
                   {{"close", {"UnLockTrk"}}, {"once", {"UnLockTrk"}}},
                   "ошибка разблокировки после запуска отлива колонка 3 Вид опл 4 : UnLockTrk: "},
        StartFault{"UnlockAnswerLost",
                   {{"lose", {"UnLockTrk"}}, {"once", {"UnLockTrk"}}},
                   "ошибка разблокировки после запуска отлива колонка 3 Вид опл 4 : UnLockTrk: "}),
    [](const auto& p) { return std::string(p.param.name); });

// Before the order left, or refused by the server itself, a start fails as
// it always did.
TEST_F(TrustTest, StartRefusedByTheServerOrFailedBeforeTheOrderFails) {
    const nlohmann::json cases[] = {
        {{"error", {{"CommandTrkEx2", "ТРК неисправна"}}}},
        {{"close", {"GetParamVedom"}}},
    };
    for (const auto& faults : cases) {
        SCOPED_TRACE(faults.dump());
        StartAfresh(kAsksNothing, StationConfigWith({{"faults", faults}}));
        ASSERT_NO_FATAL_FAILURE(UpToTheDose("5"));
        Press({kEnter});
        ASSERT_TRUE(Shows("Ошибка запуска"));
        EXPECT_TRUE(Logged("ошибка старта отлива колонка 3 Вид опл 4 : "));
        EXPECT_EQ(root_.LogUtf8().find("отпуск считается начатым"), std::string::npos);
        ASSERT_TRUE(Shows("Здравствуйте!"));
    }
}

// ---- 11. "Отмена" withdraws like "Стоп" ---------------------------------------

struct Withdrawal {
    const char* name;
    uint8_t key;
    enum Moment { kBehindTheEnter, kNextAnswer, kDuringASlowStart } moment;
    const char* shows;  // what the console goes on to show
    bool started;       // whether the start order went out (and a stop after it)
};

void PrintTo(const Withdrawal& w, std::ostream* out) {
    *out << w.name;
}

class WithdrawalTest : public TrustTest, public ::testing::WithParamInterface<Withdrawal> {};

// From the confirming "Ввод" on, "Отмена" does what "Стоп" does to the start:
// before the order left it is void, after it the stop order goes out.
TEST_P(WithdrawalTest, WithdrawsTheConfirmedOrder) {
    const Withdrawal& w = GetParam();
    nlohmann::json station = StationConfig();
    if (w.moment == Withdrawal::kDuringASlowStart)
        station["faults"] = {{"delayMs", {{"CommandTrkEx2", 1000}}}, {"once", {"CommandTrkEx2"}}};
    StartStation(station);
    StartPluginWith({kConfirms});
    ASSERT_NO_FATAL_FAILURE(UpToConfirmation());
    ReadScreen();
    switch (w.moment) {
        case Withdrawal::kBehindTheEnter:
            ASSERT_TRUE(PressInAnswers({{kEnter, w.key}}));
            break;
        case Withdrawal::kNextAnswer:
            ASSERT_TRUE(PressInAnswers({{kEnter}, {w.key}}));
            break;
        case Withdrawal::kDuringASlowStart:
            Press({kEnter});
            ASSERT_TRUE(sim_->WaitForCalls("CommandTrkEx2", 1));
            Press({w.key});
            break;
    }
    ASSERT_TRUE(Shows(w.shows));
    if (w.started) {
        ASSERT_TRUE(WaitFor([&] { return Orders(kStopOrder) == 1; }));
        EXPECT_EQ(Orders(kStart), 1);
    } else {
        EXPECT_TRUE(KeepsShowing(w.shows, 10));
        EXPECT_TRUE(Calls("LockTrk").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    StopOrCancel, WithdrawalTest,
    ::testing::Values(Withdrawal{"StopBehindTheEnter", kStop, Withdrawal::kBehindTheEnter,
                                 "Отменено!", false},
                      // "Отмена" takes its own step back: to the dose, as it was typed.
                      Withdrawal{"CancelBehindTheEnter", kCancel, Withdrawal::kBehindTheEnter,
                                 "НАБЕРИТЕ ДОЗУ 5", false},
                      Withdrawal{"StopInTheNextAnswer", kStop, Withdrawal::kNextAnswer,
                                 "ОСТАНОВКА ОТЛИВА!", true},
                      Withdrawal{"CancelInTheNextAnswer", kCancel, Withdrawal::kNextAnswer,
                                 "ОСТАНОВКА ОТЛИВА!", true},
                      Withdrawal{"StopDuringASlowStart", kStop, Withdrawal::kDuringASlowStart,
                                 "ОСТАНОВКА ОТЛИВА!", true},
                      Withdrawal{"CancelDuringASlowStart", kCancel, Withdrawal::kDuringASlowStart,
                                 "ОСТАНОВКА ОТЛИВА!", true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- 12. "Ввод" acts on what the display showed --------------------------------

// Without a confirmation, digits and "Ввод" in one answer order nothing: the
// Enter after the display showed the dose orders it.
TEST_F(TrustTest, DoseOrderedAtOnceOnlyOnceTheDisplayShowedIt) {
    StartStation();
    StartPluginWith({kAsksNothing});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
    ASSERT_TRUE(PressInAnswers({{2, 10, kEnter}}));
    ASSERT_TRUE(Shows("ДОЗУ 20"));
    EXPECT_TRUE(KeepsShowing("НАБЕРИТЕ ДОЗУ 20", 10));
    EXPECT_TRUE(Calls("LockTrk").empty());
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    ASSERT_TRUE(sim_->WaitForCalls("CommandTrkEx2", 1));
    EXPECT_EQ(Calls("CommandTrkEx2").at(0)["args"][6], 20.0);
}

}  // namespace
}  // namespace ormisto::test
