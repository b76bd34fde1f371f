// The line as a whole: visits counted, silent consoles, a missing station
// server, stopping, keys at the greeting.
#include <algorithm>
#include <future>
#include <mutex>

#include "station/station_client.h"

#include "error_boxes.h"
#include "session/console_silence.h"
#include "session/line_clock.h"
#include "session_fixture.h"

namespace ormisto::test {
namespace {

// Index of the first frame the console received showing the text, from `from` on.
std::size_t FirstFrameShowing(const std::vector<simbus::HeardFrame>& frames,
                              const std::string& text, std::size_t from = 0) {
    for (std::size_t k = from; k < frames.size(); ++k)
        if (FrameText(frames[k]).find(text) != std::string::npos) return k;
    return frames.size();
}

// Visits between two frames. A frame the console did not answer in time is
// sent again with the same toggle byte, and each new visit turns the toggle,
// so on a line where every visit is answered in the end, a visit is a frame
// whose toggle differs from the frame before.
std::size_t VisitsBetween(const std::vector<simbus::HeardFrame>& frames, std::size_t from,
                          std::size_t to) {
    std::size_t visits = 0;
    for (std::size_t k = from + 1; k <= to && k < frames.size(); ++k)
        if (frames[k].bytes.at(1) != frames[k - 1].bytes.at(1)) ++visits;
    return visits;
}

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The clock of the line's health rules, moved by the test alone.
class DrivenClock {
  public:
    DrivenClock() {
        SetLineClock([this] { return Now(); });
    }
    ~DrivenClock() { SetLineClock({}); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;

    void Advance(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

  private:
    std::chrono::steady_clock::time_point Now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }

    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

using LineTest = StationFixture;

// The customer's 20 s and the closing text's 3 s are wall time: however many
// visits the line makes meanwhile, nothing ends before its time.
TEST_F(LineTest, WaitTimeOutAndClosingTextInWallTime) {
    clock_->Freeze();
    StartStation();
    StartPluginWith({ConsoleSetup{}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    clock_->Advance(std::chrono::milliseconds(19900));
    EXPECT_TRUE(KeepsShowing("Введите ПИН-код", 20));
    clock_->Advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(Shows("Превышено время"));
    EXPECT_TRUE(KeepsShowing("Превышено время", 20));
    clock_->Advance(std::chrono::seconds(3));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    const auto frames = Console().Frames();
    const std::size_t prompt = FirstFrameShowing(frames, "Введите ПИН-код");
    const std::size_t timeOut = FirstFrameShowing(frames, "Превышено время", prompt);
    EXPECT_GE(VisitsBetween(frames, prompt, timeOut), 20u);
}

TEST_F(LineTest, ThreeConsolesOneSilentServesTheOthers) {
    StartStation();
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 1}, ConsoleSetup{.device = 2, .dispenser = 2},
         ConsoleSetup{.device = 3, .dispenser = 3, .qpi = false, .qnp = false, .qcf = false}});
    Console(1).SetFault(simbus::Fault::kSilent);
    ASSERT_TRUE(Shows("Здравствуйте!", 0));
    ASSERT_TRUE(Shows("Здравствуйте!", 2));
    Present(kKey1, 2);
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ", 2));
    Type("7", 2);
    ASSERT_TRUE(Shows("ДОЗУ 7", 2));
    Press({kEnter}, 2);
    ASSERT_TRUE(Shows("Произведите отпуск", 2));
    Present(kKey1, 0);
    ASSERT_TRUE(Shows("Введите ПИН-код", 0));
    // The silent console is named by its silence, not by the time its tries take.
    EXPECT_TRUE(Logged("Пульт 2 (COM1, устройство 2) не отвечает"));
    EXPECT_EQ(root_.LogUtf8().find("Задержка 1: "), std::string::npos);
    EXPECT_GE(Console(1).FrameCount(), 11u);
}

class SilentConsoleTest : public StationFixture {
  protected:
    // Waits for `visits` more frames to the working console 0.
    bool WorkingConsoleServed(std::size_t visits) {
        const std::size_t from = Console(0).FrameCount();
        return WaitFor([&] { return Console(0).FrameCount() >= from + visits; });
    }

    DrivenClock clock_;
};

TEST_F(SilentConsoleTest, VisitedEveryFewSecondsWithOneTryAndNamedWhenItGoesAndComesBack) {
    StartStation();
    bus_.AttachConsole(2).SetFault(simbus::Fault::kSilent);
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 1}, ConsoleSetup{.device = 2, .dispenser = 2}});
    ASSERT_TRUE(Logged("Пульт 2 (COM1, устройство 2) не отвечает"));
    // Visits of all eleven tries until it counts as silent; then, with the
    // line's clock standing still, none at all while the other is served.
    const std::size_t fullVisits = kSilentAfterVisits * 11;
    EXPECT_EQ(Console(1).FrameCount(), fullVisits);
    ASSERT_TRUE(WorkingConsoleServed(20));
    EXPECT_EQ(Console(1).FrameCount(), fullVisits);
    // Its time comes: one try.
    clock_.Advance(kSilentRevisit);
    ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() > fullVisits; }));
    ASSERT_TRUE(WorkingConsoleServed(20));
    EXPECT_EQ(Console(1).FrameCount(), fullVisits + 1);
    const std::string whileSilent = root_.LogUtf8();
    // It answers on its next visit and is served on every pass again.
    Console(1).SetFault(simbus::Fault::kNone);
    clock_.Advance(35s);
    ASSERT_TRUE(Logged("Пульт 2 (COM1, устройство 2) снова отвечает, молчал 37 с"));
    const std::size_t back = Console(1).FrameCount();
    EXPECT_TRUE(WaitFor([&] { return Console(1).FrameCount() >= back + 10; }));
    EXPECT_EQ(whileSilent.find("Задержка 1: "), std::string::npos) << whileSilent;
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "не отвечает"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "снова отвечает"), 1u) << log;
}

TEST_F(SilentConsoleTest, ConsoleThatAnswersAgainBeforeItIsSilentIsNotNamed) {
    StartStation();
    bus_.AttachConsole(2).SetFault(simbus::Fault::kSilent, (kSilentAfterVisits - 1) * 11);
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 1}, ConsoleSetup{.device = 2, .dispenser = 2}});
    ASSERT_TRUE(
        WaitFor([&] { return Console(1).FrameCount() > (kSilentAfterVisits - 1) * 11 + 5; }));
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(log.find("отвечает"), std::string::npos) << log;
}

// A loose connector: one visit answered, the next one's eleven tries not, and
// so on. It is never three misses in a row, so never silent; yet after eight
// visits it is served as a silent console is, named once, and back at the
// full pace once it answers four visits in a row. Coming back to its old ways
// within ten minutes it is backed off again without a line of its own.
TEST_F(SilentConsoleTest, AConsoleAnsweringOneVisitInTwoIsBackedOffAndNamedOnce) {
    StartStation();
    constexpr int kTries = 11;
    bus_.AttachConsole(2).SetDropout(1, kTries);
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 1}, ConsoleSetup{.device = 2, .dispenser = 2}});
    const std::string named = "Пульт 2 (COM1, устройство 2) отвечает с перебоями";
    ASSERT_TRUE(Logged(named + ": без ответа 4 из 8 последних опросов"));
    // Four visits of one try, four of eleven; then, with the line's clock
    // standing still, none at all while the other console is served.
    const std::size_t fullVisits = 4 * (1 + kTries);
    ASSERT_TRUE(WorkingConsoleServed(20));
    EXPECT_EQ(Console(1).FrameCount(), fullVisits);
    // Revisited with one try; answering four of those in a row brings it back.
    Console(1).SetDropout(1, 0);
    for (int k = 0; k < 3; ++k) {
        const std::size_t before = Console(1).FrameCount();
        clock_.Advance(kSilentRevisit);
        ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() == before + 1; })) << k;
        ASSERT_TRUE(WorkingConsoleServed(2));
        EXPECT_EQ(Console(1).FrameCount(), before + 1) << k;
    }
    clock_.Advance(kSilentRevisit);
    const std::size_t steady = Console(1).FrameCount();
    ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() >= steady + 10; }));
    // Its old ways again: backed off after eight visits, without a new line.
    Console(1).SetDropout(1, kTries);
    const std::size_t again = Console(1).FrameCount();
    ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() >= again + fullVisits; }));
    ASSERT_TRUE(WorkingConsoleServed(20));
    EXPECT_LE(Console(1).FrameCount(), again + fullVisits + kTries);
    const std::size_t backedOff = Console(1).FrameCount();
    ASSERT_TRUE(WorkingConsoleServed(20));
    EXPECT_EQ(Console(1).FrameCount(), backedOff);
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "с перебоями"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "не отвечает"), 0u) << log;
    EXPECT_EQ(log.find("Задержка 1: "), std::string::npos) << log;
}

// Slow on and off: every third frame goes unanswered, so one visit in three
// takes a second try and more than 100 ms, and the next is quick again. The
// slowness is one condition that keeps coming back, one line for all of it.
TEST_F(SilentConsoleTest, AConsoleSlowOnAndOffIsOneLine) {
    StartStation();
    bus_.AttachConsole(2).SetDropout(2, 1);
    StartPluginWith(
        {ConsoleSetup{.device = 1, .dispenser = 1}, ConsoleSetup{.device = 2, .dispenser = 2}});
    ASSERT_TRUE(Logged("Задержка 1: "));
    // Ten more onsets, each followed by a quick visit.
    const std::size_t from = Console(1).FrameCount();
    ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() >= from + 30; }));
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "Задержка"), 1u) << log;
    EXPECT_EQ(log.find("отвечает"), std::string::npos) << log;
}

// A station server that sends every good answer twice, 50 ms apart: the
// customer's calls after the key check go through, and the log names the
// extra lines once.
TEST_F(LineTest, AServerAnsweringTwiceServesTheCustomerAllTheSame) {
    StartStation(StationConfigWith(
        {{"faults",
          {{"twiceMs", {{"GetVedomiButton", 50}, {"GetVedomLimit", 50}, {"LockTrk", 50}}}}}}));
    StartPluginWith({ConsoleSetup{.qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Type("1234");
    ASSERT_TRUE(Shows("100.00"));
    Type("7");
    ASSERT_TRUE(Shows("ДОЗУ 7"));
    Press({kEnter});
    ASSERT_TRUE(Shows("Произведите отпуск"));
    EXPECT_TRUE(Logged("Лишняя строка от сервера АЗС отброшена: "));
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "Лишняя строка"), 1u) << log;
    EXPECT_EQ(log.find("Нет связи"), std::string::npos) << log;
    EXPECT_EQ(log.find("не на свой запрос"), std::string::npos) << log;
}

TEST_F(LineTest, MissingStationServerIsReportedAndTheLineKeepsPolling) {
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_TRUE(
        WaitFor([&] { return root_.LogUtf8().find("ошибка потока2: ") != std::string::npos; }));
    EXPECT_NE(root_.LogUtf8().find("ошибка создания DCOM: "), std::string::npos);
    // A key that could not be checked is refused, and the customer told why;
    // the outage is one line of the log, not one per customer.
    Present(kKey1);
    ASSERT_TRUE(Shows("Нет связи с сервером"));
    EXPECT_TRUE(Logged("Нет связи с сервером АЗС: "));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_EQ(root_.LogUtf8().find("ошибка получения ключа"), std::string::npos);
}

// "Связь с сервером АЗС восстановлена, перерыв S с, отказано покупателям: N"
// with S any whole number of seconds.
bool IsBackAfterSecondsWithRefused(const std::string& message, const std::string& refused) {
    const std::string head = "Связь с сервером АЗС восстановлена, перерыв ";
    const std::string tail = " с, отказано покупателям: " + refused;
    if (!message.starts_with(head) || !message.ends_with(tail) ||
        message.size() <= head.size() + tail.size())
        return false;
    const std::string seconds =
        message.substr(head.size(), message.size() - head.size() - tail.size());
    return std::all_of(seconds.begin(), seconds.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The log's messages about the station server's link, without time stamps.
std::vector<std::string> LinkMessages(const test::TempRoot& root) {
    std::vector<std::string> out;
    for (const std::string& message : root.LogMessages())
        if (message.find("сервер") != std::string::npos &&
            message.find("ошибка потока2") == std::string::npos &&
            message.find("ошибка создания DCOM") == std::string::npos)
            out.push_back(message);
    return out;
}

// Two customers come while the station server is away, then it is started:
// one line for the outage, one for its end with the customers it cost.
TEST_F(LineTest, TheServerDownAndBackIsOneLineEach) {
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    for (int customer = 0; customer < 2; ++customer) {
        const std::size_t frames = Console().FrameCount();
        Present(kKey1);
        // Sent away (whatever the closing text says), and the greeting is back.
        ASSERT_TRUE(WaitFor([&] {
            const auto heard = Console().Frames();
            for (std::size_t k = frames; k < heard.size(); ++k)
                if (FrameText(heard[k]).find("Здравствуйте!") == std::string::npos) return true;
            return false;
        }));
        ASSERT_TRUE(Shows("Здравствуйте!"));
    }
    StartStation();
    Present(kKey1);
    ASSERT_TRUE(Shows("Ваш лимит: 100.00 л."));
    ASSERT_TRUE(Logged("Связь с сервером АЗС восстановлена"));
    const auto messages = LinkMessages(root_);
    ASSERT_EQ(messages.size(), 2u) << root_.LogUtf8();
    EXPECT_EQ(messages[0], "Нет связи с сервером АЗС: " + MissingStationServerReason());
    EXPECT_TRUE(IsBackAfterSecondsWithRefused(messages[1], "2")) << messages[1];
}

TEST_F(LineTest, StationServerThatComesLaterIsUsed) {
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    ASSERT_TRUE(
        WaitFor([&] { return root_.LogUtf8().find("ошибка потока2: ") != std::string::npos; }));
    StartStation();
    Present(kKey1);
    ASSERT_TRUE(Shows("Ваш лимит: 100.00 л."));
}

// Stopped in the middle of a silent console's tries, the line ends at once:
// its closing call has gone out and its port is free when the stop returns,
// for a host that starts again at once.
TEST_F(LineTest, StopCutsASilentConsolesTriesAndLeavesThePortFree) {
    StartStation();
    bus_.AttachConsole(1).SetFault(simbus::Fault::kSilent);
    bus_.AttachConsole(2).SetFault(simbus::Fault::kSilent);
    StartPluginWith({ConsoleSetup{.device = 1}, ConsoleSetup{.device = 2}});
    ASSERT_TRUE(WaitFor([&] { return Console(0).FrameCount() >= 2; }));
    auto stopped = std::async(std::launch::async, [this] { plugin_.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stopped.get();
    EXPECT_FALSE(plugin_.Running());
    EXPECT_EQ(plugin_.RetiredTablesWaiting(), 0u);
    EXPECT_NE(bus_.OpenHostDevice(), nullptr);
    const auto manual = Calls("SetManualSelect");
    ASSERT_EQ(manual.size(), 2u);
    EXPECT_EQ(manual[1]["args"][1][1], true);
}

// Three lines whose closing call the server never answers: the stop asks them
// all at once, waits a second per line at most in all, and leaves the calls to
// finish in the background; their threads end once the server goes.
class SeveralLinesTest : public StationFixture {
  protected:
    void StartThreeLines() {
        ports_.Add(2, bus2_);
        ports_.Add(3, bus3_);
        std::string ini = CnfIni({ConsoleSetup{.device = 1, .dispenser = 1},
                                  ConsoleSetup{.device = 2, .dispenser = 2},
                                  ConsoleSetup{.device = 3, .dispenser = 3}});
        ini.replace(ini.find("LU1_com=1"), 9, "LU1_com=2");
        ini.replace(ini.find("LU2_com=1"), 9, "LU2_com=3");
        root_.WriteFile("WINDOWS/cnf.INI", ini);
        consoles_ = {bus_.AttachConsole(1), bus2_.AttachConsole(2), bus3_.AttachConsole(3)};
        plugin_.Start(nullptr, BindHostMethod(callback_), HostMethod{});
    }

    simbus::SimBus bus2_{kLineSpeed};
    simbus::SimBus bus3_{kLineSpeed};
};

TEST_F(SeveralLinesTest, StopIsBoundedWhenTheServerNeverAnswersTheClosingCall) {
    StartStation();
    StartThreeLines();
    ASSERT_TRUE(sim_->WaitForCalls("SetManualSelect", 3));
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitFor([&] { return Console(i).FrameCount() > 0; })) << i;
    sim_->Configure(StationConfigWith({{"faults", {{"hang", {"SetManualSelect"}}}}}));
    const auto t0 = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [this] { plugin_.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stopped.get();
    // Three seconds in all, with room for a loaded machine; the server's own
    // 30 s call time-out, once per line, is what is not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
    EXPECT_FALSE(plugin_.Running());
    EXPECT_TRUE(sim_->WaitForCalls("SetManualSelect", 6));
    EXPECT_GT(plugin_.RetiredTablesWaiting(), 0u);
    // The lines' ports are free already, for a start that follows at once.
    EXPECT_NE(bus_.OpenHostDevice(), nullptr);
    EXPECT_NE(bus2_.OpenHostDevice(), nullptr);
    EXPECT_NE(bus3_.OpenHostDevice(), nullptr);
    // The calls fail then; where that puts up a box, someone answers it.
    sim_.reset();
    EXPECT_TRUE(WaitFor([this] {
        AnswerErrorBoxes();
        return plugin_.RetiredTablesWaiting() == 0;
    }));
}

TEST_F(LineTest, KeysAtTheGreetingDoNotBlockTheConsole) {
    StartStation();
    StartPluginWith({ConsoleSetup{}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    const auto before = Console().FrameCount();
    Press({5, kEnter});
    ASSERT_TRUE(WaitFor([&] { return Console().FrameCount() > before + 3; }));
    Present(kKey1);
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    EXPECT_EQ(root_.LogUtf8().find("Буфер очереди уже заполнен"), std::string::npos);
}

}  // namespace
}  // namespace ormisto::test
