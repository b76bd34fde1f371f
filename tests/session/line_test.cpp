// The line as a whole: visits counted, silent consoles, a missing station
// server, stopping, keys at the greeting.
#include <future>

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
        {ConsoleSetup{.device = 1, .kol = 1}, ConsoleSetup{.device = 2, .kol = 2},
         ConsoleSetup{.device = 3, .kol = 3, .qpi = false, .qnp = false, .qcf = false}});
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
    // The silent console holds the line for its tries, and the log says at which position.
    EXPECT_TRUE(WaitFor([&] { return root_.LogUtf8().find("Задержка 1: ") != std::string::npos; }));
    EXPECT_GE(Console(1).FrameCount(), 11u);
}

TEST_F(LineTest, MissingStationServerIsReportedAndTheLineKeepsPolling) {
    StartPluginWith({ConsoleSetup{.qpi = false, .qnp = false, .qcf = false}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_TRUE(
        WaitFor([&] { return root_.LogUtf8().find("ошибка потока2: ") != std::string::npos; }));
    EXPECT_NE(root_.LogUtf8().find("ошибка создания DCOM: "), std::string::npos);
    // A key that could not be checked is refused, and the customer told why.
    Present(kKey1);
    ASSERT_TRUE(Shows("Нет связи с сервером"));
    EXPECT_TRUE(Logged("ошибка получения ключа по ВО4 : "));
    ASSERT_TRUE(Shows("Здравствуйте!"));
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

TEST_F(LineTest, StoppingWhileConsolesAreSilentReturns) {
    StartStation();
    StartPluginWith({ConsoleSetup{.device = 1}, ConsoleSetup{.device = 2}});
    ASSERT_TRUE(Shows("Здравствуйте!", 0));
    Console(0).SetFault(simbus::Fault::kSilent);
    Console(1).SetFault(simbus::Fault::kSilent);
    ASSERT_TRUE(WaitFor([&] { return root_.LogUtf8().find("Задержка ") != std::string::npos; }));
    auto stopped = std::async(std::launch::async, [] { StopPlugin(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stopped.get();
    EXPECT_FALSE(PluginRunning());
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
