// The customer's road on a simulated line with the station simulator: every
// combination of the dialogue's questions, every closing text, dispensing.
#include <tuple>

#include "session_fixture.h"

namespace ormisto::test {
namespace {

// The tuple holds the console's switches in the order qpi, qnp, qcf: whether it asks for the PIN,
// for the nozzle and for a confirmation of the dose.
class RoadTest : public StationFixture,
                 public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

// Each switch adds its own screen to the road, and the branches below answer a screen only when
// its switch is on. With all three off the customer goes from the key straight to the dose, and
// nozzle 1 is taken without asking.
TEST_P(RoadTest, FromGreetingToTheEndText) {
    const auto [qpi, qnp, qcf] = GetParam();
    StartStation();
    StartPluginWith({ConsoleSetup{.qpi = qpi, .qnp = qnp, .qcf = qcf}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    if (qpi) {
        ASSERT_TRUE(Shows("Введите ПИН-код"));
        Type("1234");
    }
    if (qnp) {
        ASSERT_TRUE(Shows("АИ-95"));
        Press({kRight});
        ASSERT_TRUE(Shows("ДТ"));
        Press({kEnter});
    }
    // The limit belongs to the chosen fuel, not to the key alone: the same key gets 500.00 on ДТ,
    // reached with the right arrow, and 100.00 on АИ-95, which is also what a console that does
    // not ask falls back on.
    ASSERT_TRUE(Shows(qnp ? "Ваш лимит: 500.00 л." : "Ваш лимит: 100.00 л."))
        << Console().DisplayUtf8() << "\n"
        << root_.LogUtf8();
    // While a dose is typed, the left arrow enters the decimal point: 20, arrow, 5 gives 20.5.
    Type("20");
    Press({kLeft});
    Type("5");
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ 20.5"));
    Press({kEnter});
    if (qcf) {
        ASSERT_TRUE(Shows(qnp ? "ДТ: 20.5 л." : "АИ-95: 20.5 л."));
        ASSERT_TRUE(Shows("Подтвердите (ввод)"));
        ReadScreen();
        Press({kEnter});
    }
    ASSERT_TRUE(Shows("Произведите отпуск"));
    const int nozzle = qnp ? 2 : 1;
    // The unlock is the last call of a start, so once it is seen the start command is already in
    // the journal. Without this wait the at(0) below could run before the command was recorded.
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    const auto command = Calls("CommandTrkEx2").at(0)["args"];
    // Argument 2 of the command is the nozzle and argument 6 the dose in litres.
    EXPECT_EQ(command[2], nozzle);
    EXPECT_EQ(command[6], 20.5);

    // The host counts dispensers from 0, so 2 here is the one the log calls колонка 3. The nozzle
    // has to be the one that was started, or the sale would stay open.
    plugin_.EndTransaction(2, static_cast<uint32_t>(nozzle));
    ASSERT_TRUE(Shows("Счастливого пути!"));
    ASSERT_TRUE(Shows("Здравствуйте!"));
}

// Three Bool() generators give 2 x 2 x 2 = 8 runs, and their order must match the order in which
// the test unpacks the tuple.
INSTANTIATE_TEST_SUITE_P(EveryQuestionSet, RoadTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Bool()));

// One row is one way for a session to end: the steps are played after the greeting, then the text
// is awaited. The last two fields may be left out; a null station adds nothing to the
// configuration, and a null logged skips the look into the log.
struct Closing {
    const char* name;
    ConsoleSetup setup;
    std::vector<Step> steps;
    const char* text;                  // first line of the closing text
    nlohmann::json station = nullptr;  // merged into the station's configuration
    const char* logged = nullptr;      // what the log says about it
};

// GoogleTest finds this overload through the namespace of Closing and prints the row's name when a
// test fails; without it the parameter would be shown as raw bytes.
void PrintTo(const Closing& c, std::ostream* out) {
    *out << c.name;
}

class ClosingTest : public StationFixture, public ::testing::WithParamInterface<Closing> {};

TEST_P(ClosingTest, EndsWithItsTextThenGreets) {
    const Closing& c = GetParam();
    StartStation(StationConfigWith(c.station));
    StartPluginWith({c.setup});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    // A fatal assertion inside Run only returns from Run, so the wrapper is what ends the test at
    // the step that failed instead of waiting for a text that cannot come.
    ASSERT_NO_FATAL_FAILURE(Run(c.steps));
    ASSERT_TRUE(Shows(c.text));
    if (c.logged != nullptr) {
        EXPECT_TRUE(Logged(c.logged)) << root_.LogUtf8();
    }
    // The closing text was seen first, so this is a new greeting and not the one from before the
    // steps: the console is ready for the next customer with no key pressed.
    ASSERT_TRUE(Shows("Здравствуйте!"));
}

const ConsoleSetup kAsksPin{.qpi = true, .qnp = false, .qcf = false};
const ConsoleSetup kAsksNothing{.qpi = false, .qnp = false, .qcf = false};
// The second nozzle carries number 5. It can be picked on the screen by typing 5, and is refused
// only when Enter is pressed.
const ConsoleSetup kOddNozzle{
    .qpi = false, .qnp = true, .qcf = false, .nozzles = {{1, "АИ-95"}, {5, "ДТ"}}};

// A four-digit PIN is sent without Enter, while the short one, 12, needs Enter to be judged.
// DoseTooLarge uses an unlimited key so that the limit cannot be what refuses 1000.5.
// KeyCheckAnsweredNullAtTheDose sets its fault in the middle of the steps: the check at the key's
// presentation succeeds and the one repeated on Enter fails. In the last row 150.5 is refused
// although it is below 150.7, because the limit was already cut to 150. The names become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryClosingText, ClosingTest,
    ::testing::Values(
        Closing{"WrongPin",
                kAsksPin,
                {Present(kKey1), Wait("Введите"), TypeDigits("9999")},
                "  Неверный ПИН-код  "},
        Closing{"UnknownKey",
                kAsksPin,
                {Present(kKeyUnknown), Wait("Введите"), TypeDigits("1234")},
                "   Неверный ключ    "},
        // The closing text has 21 characters on line 1; the display takes 20.
        Closing{"KeyRefusedForLimit", kAsksNothing, {Present(kKeyUnknown)}, "  Неверный эл. ключ "},
        Closing{"ShortPinEntered",
                kAsksPin,
                {Present(kKey1), Wait("Введите"), TypeDigits("12"), Wait("**"), Key(kEnter)},
                "  Неверный ПИН-код  "},
        Closing{"NozzleBeyondFour",
                kOddNozzle,
                {Present(kKey1), Wait("АИ-95"), TypeDigits("5"), Wait("ДТ"), Key(kEnter)},
                "    Неверно указан  "},
        Closing{"LimitExhausted", kAsksNothing, {Present(kKeyExhausted)}, " Ваш лимит ИСЧЕРПАН"},
        Closing{"DoseTooLarge",
                kAsksNothing,
                {Present(kKeyUnlimited), Wait("НЕОГРАНИЧ."), TypeDigits("1000"), Key(kLeft),
                 TypeDigits("5"), Wait("ДОЗУ 1000.5"), Key(kEnter)},
                "  Слишком большой"},
        Closing{"DoseOverLimit",
                kAsksNothing,
                {Present(kKey1), Wait("100.00"), TypeDigits("200"), Wait("ДОЗУ 200"), Key(kEnter)},
                " Превышение лимита "},
        Closing{"StopKey",
                kAsksPin,
                {Present(kKey1), Wait("Введите"), Key(kStop)},
                "     Отменено!     "},
        Closing{"CancelWithNothingToErase",
                kAsksPin,
                {Present(kKey1), Wait("Введите"), Key(kCancel)},
                "     Отменено!     "},
        // A key check that got no real answer refuses the key, wherever it is
        // asked, without blaming the key: the server is away.
        Closing{"KeyCheckAnsweredNullAtThePin",
                kAsksPin,
                {Present(kKey1), Wait("Введите"), TypeDigits("1234")},
                "Нет связи с сервером",
                {{"faults", {{"raw", {{"GetVedomiButton", R"({"result":null})"}}}}}},
                "ошибка получения ключа по ВО4 : сервер не дал ответа о ключе (пустой результат)"},
        Closing{"KeyCheckFailedBeforeTheDose",
                kAsksNothing,
                {Present(kKey1)},
                "Нет связи с сервером",
                {{"faults", {{"error", {{"GetVedomiButton", "нет связи с базой"}}}}}},
                "ошибка получения ключа по ВО4 : нет связи с базой"},
        Closing{"KeyCheckAnsweredNullAtTheDose",
                kAsksNothing,
                {Present(kKey1), Wait("100.00"), TypeDigits("5"), Wait("ДОЗУ 5"),
                 Station({{"faults", {{"raw", {{"GetVedomiButton", R"({"result":null})"}}}}}}),
                 Key(kEnter)},
                "Нет связи с сервером"},
        Closing{"LimitQueryFailed",
                kAsksNothing,
                {Present(kKey1)},
                "  Попробуйте позже  ",
                {{"faults", {{"error", {{"GetVedomLimit", "ведомость закрыта"}}}}}},
                "ошибка получения лимита по ВО 4 : ведомость закрыта"},
        // The connection lost under the limit query: no limit of 0 for the key.
        Closing{"LimitQueryLostTheLink",
                kAsksNothing,
                {Present(kKey1)},
                "Нет связи с сервером",
                {{"faults", {{"close", {"GetVedomLimit"}}}}},
                "Нет связи с сервером АЗС: "},
        // 150.7 litres allow 150, not 151.
        Closing{"FractionalLimitIsRoundedDown",
                kAsksNothing,
                {Present(kKey1), Wait("Ваш лимит: 150.00 л."), TypeDigits("150"), Key(kLeft),
                 TypeDigits("5"), Wait("ДОЗУ 150.5"), Key(kEnter)},
                " Превышение лимита ",
                {{"faults", {{"raw", {{"GetVedomLimit", R"({"result":150.7})"}}}}}}}),
    [](const ::testing::TestParamInfo<Closing>& p) { return std::string(p.param.name); });

class DispensingTest : public StationFixture {
  protected:
    // A console that asks nothing: key, dose, Enter.
    void OrderDose(const std::string& digits) {
        // Only the plugin is started here. The caller must have called StartStation first, which
        // lets it change the station's configuration or allowStart_ before the order is placed.
        StartPluginWith({ConsoleSetup{.qpi = false, .qnp = false, .qcf = false}});
        ASSERT_TRUE(Shows("Здравствуйте!"));
        StationFixture::Present(kKey1);
        ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
        Type(digits);
        // The typed dose is awaited on the display before Enter, so that Enter confirms the whole
        // number.
        ASSERT_TRUE(Shows("ДОЗУ " + digits));
        Press({kEnter});
    }
};

TEST_F(DispensingTest, StartTalksToTheStationInOrder) {
    StartStation();
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = true, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    StationFixture::Present(kKey1);
    ASSERT_TRUE(Shows("АИ-95"));
    // Typing a nozzle's number jumps straight to it, as an alternative to the arrows.
    Type("2");
    ASSERT_TRUE(Shows("ДТ"));
    Press({kEnter});
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ"));
    Type("20");
    // The right arrow enters the decimal point too, like the left one.
    Press({kRight});
    Type("5");
    ASSERT_TRUE(Shows("ДОЗУ 20.5"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    // The host is told the dispenser as 3, counted from 1, while the station's calls below carry 2
    // for the same one.
    EXPECT_EQ(lastDispenserStart_, 3);

    std::vector<nlohmann::json> dispensing;
    for (const auto& call : sim_->Journal()) {
        // A journal entry names its call under "request" or, failing that, under "method", so both
        // are tried. Other calls, such as the key check, are dropped by the filter below.
        const std::string name = call.value("request", call.value("method", ""));
        if (name == "LockTrk" || name == "GetParamVedom" || name == "CommandTrkEx2" ||
            name == "UnLockTrk")
            dispensing.push_back(nlohmann::json{{"call", name}, {"args", call["args"]}});
    }
    // The dispenser stays locked around the whole start. In the command, 2 and 2 are dispenser and
    // nozzle, 9 means start, 4 is the payment kind and 20.5 the dose. The lists are compared
    // whole, so a call that is missing, repeated or out of place fails the test.
    const auto expected = nlohmann::json::parse(R"([
        {"call": "LockTrk", "args": [2, 10]},
        {"call": "GetParamVedom", "args": [4, ["GetParamVedom", "00000A1B2C3D4E5F", 20.5]]},
        {"call": "CommandTrkEx2", "args": [10, 2, 2, 9, 4, 0, 20.5, 0, ["ORD", 17]]},
        {"call": "UnLockTrk", "args": [2, 10, null]}
    ])");
    EXPECT_EQ(nlohmann::json(dispensing), expected);
}

TEST_F(DispensingTest, StopTwiceSendsOneStopOrder) {
    StartStation();
    ASSERT_NO_FATAL_FAILURE(OrderDose("20"));
    ASSERT_TRUE(Shows("Произведите отпуск"));
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    Press({kStop});
    ASSERT_TRUE(WaitFor(
        [&] { return Cp1251ToUtf8(Console().DisplayLines()[0]) == " ПОВЕСЬТЕ ПИСТОЛЕТ  "; }));
    int stops = 0;
    // Starts and stops go through the same command and differ in argument 3, 9 for a start and 10
    // for a stop, so counting the calls alone would include the start.
    for (const auto& call : Calls("CommandTrkEx2")) stops += call["args"][3] == 10 ? 1 : 0;
    EXPECT_EQ(stops, 1);
    const auto stop = Calls("CommandTrkEx2").back()["args"];
    EXPECT_EQ(stop, nlohmann::json::parse(R"([10, 2, 1, 10, 4, 0, 0, 0, 0])"));
    // A stop order does not close the sale; the console waits for the host's end even after it.
    plugin_.EndTransaction(2, 1);
    ASSERT_TRUE(Shows("Счастливого пути!"));
}

// The host refusing the start leaves no transaction, so no end will be
// reported: the console says the start failed and greets the next customer.
TEST_F(DispensingTest, RefusedStartEndsLikeAFailedStart) {
    StartStation();
    allowStart_ = false;
    ASSERT_NO_FATAL_FAILURE(OrderDose("5"));
    ASSERT_TRUE(Shows("Ошибка запуска"));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_TRUE(
        Logged("ошибка старта отлива колонка 3 Вид опл 4 : запуск отклонён программой АЗС"));
    // The lock is taken before the host is asked, so a refusal has to give it back: one lock, one
    // unlock, and neither the voucher query nor the start command in between.
    EXPECT_EQ(Calls("LockTrk").size(), 1u);
    EXPECT_EQ(Calls("UnLockTrk").size(), 1u);
    EXPECT_TRUE(Calls("CommandTrkEx2").empty());
    EXPECT_TRUE(Calls("GetParamVedom").empty());
    EXPECT_EQ(startsAsked_, 1);
}

TEST_F(DispensingTest, LockedDispenserEndsWithStartError) {
    auto config = StationConfig();
    // Index 2 is the dispenser the log calls колонка 3.
    config["dispensers"][2]["lockedByStation"] = true;
    StartStation(config);
    ASSERT_NO_FATAL_FAILURE(OrderDose("5"));
    ASSERT_TRUE(Shows("Ошибка запуска"));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_NE(root_.LogUtf8().find("ошибка старта отлива колонка 3 Вид опл 4 : ТРК занята!"),
              std::string::npos);
    // The lock was not obtained, so there is nothing to release, and the host is not even asked
    // for permission.
    EXPECT_TRUE(Calls("UnLockTrk").empty());
    EXPECT_EQ(startsAsked_, 0);
}

// An end on a dispenser where no console of ours has a sale, an idle console's
// or one whose customer is still ordering, is logged and leaves the console be.
TEST_F(DispensingTest, EndOfTransactionOnAnIdleConsoleAndDuringASession) {
    StartStation();
    // The default setup asks for both the PIN and the nozzle, which leaves the customer in
    // mid-order when the second end arrives.
    StartPluginWith({ConsoleSetup{}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    plugin_.EndTransaction(2, 1);
    EXPECT_TRUE(
        Logged("завершение отпуска колонка 3 пистолет 1: на пультах нет продажи на этом "
               "пистолете, пульты не изменены"));
    EXPECT_TRUE(KeepsShowing("Здравствуйте!", 10));
    StationFixture::Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    plugin_.EndTransaction(2, 2);
    EXPECT_TRUE(
        Logged("завершение отпуска колонка 3 пистолет 2: на пультах нет продажи на этом "
               "пистолете, пульты не изменены"));
    EXPECT_TRUE(KeepsShowing("Введите ПИН-код", 10));
    // The PIN is still accepted after the stray end and leads to the choice of fuel, so the
    // session kept its state and not merely its screen.
    Type("1234");
    ASSERT_TRUE(Shows("ВЫБЕРИТЕ ВИД ГСМ"));
}

// A "Стоп" whose stop order could not be sent is logged like a failed start and
// told to the customer; the dispensing screen returns, and the next "Стоп"
// tries again.
struct StopFault {
    const char* name;
    // Changes a full station configuration in place. A plain function pointer is enough because
    // the lambdas in the rows capture nothing.
    void (*apply)(nlohmann::json& station);
    const char* logged;  // after "ошибка старта отлива колонка 3 Вид опл 4 : "
};

void PrintTo(const StopFault& f, std::ostream* out) {
    *out << f.name;
}

class StopFaultTest : public DispensingTest, public ::testing::WithParamInterface<StopFault> {};

TEST_P(StopFaultTest, StopWithoutAnOrderKeepsDispensingAndMayBeRepeated) {
    const StopFault& f = GetParam();
    StartStation();
    ASSERT_NO_FATAL_FAILURE(OrderDose("20"));
    ASSERT_TRUE(Shows("Произведите отпуск"));
    // The start must be over before the fault is set; otherwise the fault could strike the start's
    // own lock or command instead of the stop.
    ASSERT_TRUE(sim_->WaitForCalls("UnLockTrk", 1));
    nlohmann::json station = StationConfig();
    f.apply(station);
    sim_->Configure(station);
    Press({kStop});
    EXPECT_TRUE(Logged(std::string("ошибка старта отлива колонка 3 Вид опл 4 : ") + f.logged))
        << root_.LogUtf8();
    // The customer is told, and after a while sees the dispensing screen again.
    ASSERT_TRUE(Shows("Остановка не удалась"));
    EXPECT_EQ(Cp1251ToUtf8(Console().DisplayLines()[1]), " Повесьте пистолет  ");
    // The message stands for a time on the session's clock, so three seconds are passed at once
    // instead of being waited for.
    clock_->Advance(std::chrono::seconds(3));
    ASSERT_TRUE(Shows("Произведите отпуск"));
    EXPECT_TRUE(KeepsShowing("Произведите отпуск"));

    // The plain configuration takes the fault away, so the second press can succeed. It is
    // accepted because the failed one left the console dispensing, not stopped.
    sim_->Configure(StationConfig());
    Press({kStop});
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    EXPECT_EQ(Calls("CommandTrkEx2").back()["args"],
              nlohmann::json::parse("[10, 2, 1, 10, 4, 0, 0, 0, 0]"));
}

// The two rows fail at different steps of a stop: in the first the dispenser cannot be locked, in
// the second the command itself is answered with an error.
INSTANTIATE_TEST_SUITE_P(
    EveryWayAStopFails, StopFaultTest,
    ::testing::Values(
        StopFault{"DispenserLockedByTheStation",
                  [](nlohmann::json& s) { s["dispensers"][2]["lockedByStation"] = true; },
                  "ТРК занята!"},
        StopFault{"StopCommandFails",
                  [](nlohmann::json& s) {
                      s["faults"] = {{"error", {{"CommandTrkEx2", "нет связи с ТРК"}}}};
                  },
                  "нет связи с ТРК"}),
    [](const ::testing::TestParamInfo<StopFault>& p) { return std::string(p.param.name); });

// A dispensing whose end the host never reports gives the console back after
// the bound, before and after "Стоп".
class DispensingBoundTest : public DispensingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DispensingBoundTest, ConsoleIsFreedWhenNoEndComes) {
    const bool stopped = GetParam();
    StartStation();
    ASSERT_NO_FATAL_FAILURE(OrderDose("5"));
    ASSERT_TRUE(Shows("Произведите отпуск"));
    if (stopped) {
        Press({kStop});
        ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    }
    // Before the clock is moved the screen must hold, which shows that it is the bound, and not
    // some shorter time, that ends the wait.
    EXPECT_TRUE(KeepsShowing(stopped ? "ОСТАНОВКА ОТЛИВА!" : "Произведите отпуск"));
    // The bound passes on the session's clock.
    clock_->Advance(plugin_.Pacing().dispensingBound);
    ASSERT_TRUE(Shows("Превышено время"));
    // The console gives up without an end from the host, so the log names the dispenser whose end
    // is missing.
    EXPECT_TRUE(Logged("нет завершения отпуска колонка 3"));
    ASSERT_TRUE(Shows("Здравствуйте!"));
}

// False leaves the customer dispensing, true presses "Стоп" first; the bound must free the console
// from either state.
INSTANTIATE_TEST_SUITE_P(DispensingOrStopped, DispensingBoundTest, ::testing::Bool());

}  // namespace
}  // namespace ormisto::test
