// The line as a whole: visits counted, silent consoles, a missing station
// server, stopping, keys at the greeting.
#include <future>
#include <regex>

#include "host/station_transport.h"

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

TEST_F(LineTest, WaitTimeOutAfter400VisitsAndClosingTextFor60) {
    StartStation();
    StartPluginWith({ConsoleSetup{}});
    ASSERT_TRUE(Shows("Здравствуйте!"));
    Present(kKey1);
    ASSERT_TRUE(Shows("Превышено время", 0, std::chrono::seconds(120)));
    ASSERT_TRUE(Shows("Здравствуйте!", 0, std::chrono::seconds(60)));
    const auto frames = Console().Frames();
    const std::size_t prompt = FirstFrameShowing(frames, "Введите ПИН-код");
    const std::size_t timeOut = FirstFrameShowing(frames, "Превышено время", prompt);
    const std::size_t greeting = FirstFrameShowing(frames, "Здравствуйте!", timeOut);
    ASSERT_LT(greeting, frames.size());
    // The prompt's first visit already counted once: 400 visits in all.
    EXPECT_EQ(VisitsBetween(frames, prompt, timeOut), 399u);
    EXPECT_EQ(VisitsBetween(frames, timeOut, greeting), 60u);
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
    // A key that could not be checked is refused; the outage is the log's
    // line, not the customer's.
    Present(kKey1);
    ASSERT_TRUE(Shows("Неверный эл. ключ"));
    EXPECT_TRUE(Logged("Нет связи с сервером АЗС: "));
    ASSERT_TRUE(Shows("Здравствуйте!"));
    EXPECT_EQ(root_.LogUtf8().find("ошибка получения ключа"), std::string::npos);
}

// The log's messages about the station server's link, without time stamps.
std::vector<std::string> LinkMessages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < log.size();) {
        auto end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const auto dash = line.find(" - ");
        const std::string message = dash == std::string::npos ? line : line.substr(dash + 3);
        if (message.find("сервер") != std::string::npos &&
            message.find("ошибка потока2") == std::string::npos &&
            message.find("ошибка создания DCOM") == std::string::npos)
            out.push_back(message);
        start = end + 2;
    }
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
    const auto messages = LinkMessages(root_.LogUtf8());
    ASSERT_EQ(messages.size(), 2u) << root_.LogUtf8();
    EXPECT_EQ(messages[0], "Нет связи с сервером АЗС: сервер АЗС недоступен по адресу " +
                               StationServerAddress() + ": сервер не запущен (нет сокета)");
    EXPECT_TRUE(std::regex_match(
        messages[1],
        std::regex("Связь с сервером АЗС восстановлена, перерыв \\d+ с, отказано покупателям: 2")))
        << messages[1];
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
