// scripts/demo.sh the way a person uses it: in a terminal (tmux), a sample key
// presented with F1, PIN and dose typed, the texts read off the screen, then q.
// The build is the one under test (ORMISTO_DEMO_SKIP_BUILD=1); every wait polls
// the captured screen with a bound.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "temp_root.h"

namespace ormisto {
namespace {

constexpr std::chrono::milliseconds kBound = std::chrono::seconds(120);
// Each look at the screen starts a tmux client: look at a person's pace.
constexpr std::chrono::milliseconds kLookInterval{50};

// Polls the screen until the condition holds or the bound passes.
bool Eventually(const std::function<bool()>& condition) {
    return test::WaitFor(condition, kBound, kLookInterval);
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Standard output of a shell command.
std::string ShellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class DemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (ShellOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("ormisto-demo-test-" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\n";
        tmux_ = "LANG=C.UTF-8 tmux -u -S " + Quoted((dir_ / "tmux.sock").string()) + " -f " +
                Quoted((dir_ / "tmux.conf").string());
    }

    void TearDown() override {
        if (tmux_.empty()) return;
        ShellOutput(tmux_ + " kill-server 2>/dev/null");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void StartDemo(const std::string& options = "", int dispenseMs = 1000) {
        const std::string demo = std::string(ORMISTO_SOURCE_DIR) + "/scripts/demo.sh";
        const std::string command =
            "env TERM=xterm TMPDIR=" + Quoted(dir_.string()) +
            " ORMISTO_DEMO_SKIP_BUILD=1 ORMISTO_DEMO_BUILD_DIR=" + Quoted(ORMISTO_BUILD_DIR) +
            " ORMISTO_DEMO_DISPENSE_MS=" + std::to_string(dispenseMs) + " bash " + Quoted(demo) +
            " " + options;
        ShellOutput(tmux_ + " new-session -d -x 150 -y 45 -s demo " + Quoted(command));
    }

    std::string Screen() const {
        return ShellOutput(tmux_ + " capture-pane -p -t demo 2>/dev/null");
    }

    void Keys(const std::string& keys) const { ShellOutput(tmux_ + " send-keys -t demo " + keys); }

    // Waits until the screen shows the text `times` times.
    ::testing::AssertionResult Shows(const std::string& text, int times = 1) const {
        std::string screen;
        const auto count = [&] {
            screen = Screen();
            int n = 0;
            for (auto at = screen.find(text); at != std::string::npos;
                 at = screen.find(text, at + 1))
                ++n;
            return n;
        };
        if (Eventually([&] { return count() >= times; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << text << "\" on the screen:\n" << screen;
    }

    bool PaneEnded() const {
        return ShellOutput(tmux_ + " display-message -p -t demo '#{pane_dead}'").rfind("1", 0) == 0;
    }

    int PaneExitStatus() const {
        return std::atoi(
            ShellOutput(tmux_ + " display-message -p -t demo '#{pane_dead_status}'").c_str());
    }

    // The station folder the demo made under our TMPDIR.
    std::filesystem::path Station() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("ormisto-demo.", 0) == 0)
                return entry.path();
        return {};
    }

    std::filesystem::path dir_;
    std::string tmux_;
};

TEST_F(DemoTest, APersonServesOneCustomerAndQuits) {
    StartDemo();
    ASSERT_TRUE(Shows("Здравствуйте!", 3));  // all three consoles polled

    Keys("F1");  // the sample key with limits, at console 1
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Keys("1 2 3 4");
    ASSERT_TRUE(Shows("ВЫБЕРИТЕ ВИД ГСМ"));
    Keys("Right");
    ASSERT_TRUE(Shows("←  АИ-95  →"));
    Keys("Enter");
    ASSERT_TRUE(Shows("Ваш лимит: 80.00 л."));
    Keys("1 5");
    ASSERT_TRUE(Shows("НАБЕРИТЕ ДОЗУ 15"));
    Keys("Enter");
    ASSERT_TRUE(Shows("АИ-95: 15 л."));
    // The plug-in takes no confirmation sooner than half a second after showing
    // it; a person whose "Ввод" went unheeded presses it again.
    ASSERT_TRUE(Eventually([&] {
        Keys("Enter");
        const std::string screen = Screen();
        return screen.find("Произведите отпуск") != std::string::npos ||
               screen.find("Счастливого пути!") != std::string::npos;
    })) << Screen();
    ASSERT_TRUE(Shows("Счастливого пути!"));

    Keys("q");
    ASSERT_TRUE(Eventually([&] { return PaneEnded(); })) << Screen();
    EXPECT_EQ(PaneExitStatus(), 0) << Screen();
    const auto station = Station();
    ASSERT_FALSE(station.empty());
    const auto log = station / "ZOLT" / "LogFiles" / "Ormisto.log";
    EXPECT_TRUE(Shows(log.string())) << "the log's place is told at the end";
    EXPECT_EQ(Screen().find("ended with status"), std::string::npos) << Screen();

    // Everything the demo started has ended, host-sim through StopAutoTerm.
    std::ifstream pids(station / "demo.pids");
    int started = 0;
    for (std::string line; std::getline(pids, line); ++started) {
        const pid_t pid = std::atoi(line.c_str());
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << line << " still runs";
    }
    EXPECT_EQ(started, 3);
    EXPECT_NE(test::ReadFileBytes(station / "host-sim.out").find("plug-in stopped"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(station / "dosdevices" / "com1"));
    // The line's RTS record is the tests' tool, not the demo's.
    EXPECT_FALSE(std::filesystem::exists(station / "lines.log"));
    EXPECT_NE(Cp1251ToUtf8(test::ReadFileBytes(log)).find("Подключен iButton: 0000000012345678"),
              std::string::npos);
}

// "Стоп" while the dispenser runs: the console shows the stop for as long as
// the dispenser takes to run down, then the end; the host's start, stop order
// and end are on the screen as they happen.
TEST_F(DemoTest, AStopShowsTheStoppingTextThenTheEndAndTheHostsReports) {
    StartDemo("", 600000);
    ASSERT_TRUE(Shows("Здравствуйте!", 3));
    ASSERT_TRUE(Shows("Программа АЗС: plug-in started"));
    Keys("Tab");  // console 2: one nozzle, PIN and confirmation
    Keys("F2");
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Keys("1 1 1 1");
    ASSERT_TRUE(Shows("НЕОГРАНИЧ."));
    Keys("2 0 Enter");
    ASSERT_TRUE(Shows("ДТ: 20 л."));
    ASSERT_TRUE(Eventually([&] {
        Keys("Enter");
        return Screen().find("Произведите отпуск") != std::string::npos;
    })) << Screen();
    ASSERT_TRUE(Shows("start asked for dispenser 2: yes"));
    Keys("s");
    ASSERT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!"));
    ASSERT_TRUE(Shows("Программа АЗС: stop order for dispenser 2"));
    ASSERT_TRUE(Shows("Счастливого пути!"));
    ASSERT_TRUE(Shows("dispensing ended on dispenser 2"));
    Keys("q");
    ASSERT_TRUE(Eventually([&] { return PaneEnded(); })) << Screen();
    EXPECT_EQ(PaneExitStatus(), 0) << Screen();
}

// Started with a console that is configured but not on the line: the others
// are served, and the log names the silent one.
TEST_F(DemoTest, ASilentConsoleIsNamedInTheLogAndTheOthersAreServed) {
    StartDemo("--silent-console");
    ASSERT_TRUE(Shows("Здравствуйте!", 3));
    const auto station = Station();
    ASSERT_FALSE(station.empty());
    const auto log = station / "ZOLT" / "LogFiles" / "Ormisto.log";
    ASSERT_TRUE(Eventually([&] {
        return Cp1251ToUtf8(test::ReadFileBytes(log))
                   .find("Пульт 4 (COM1, устройство 4) не отвечает") != std::string::npos;
    }));
    Keys("F1");
    ASSERT_TRUE(Shows("Введите ПИН-код"));
    Keys("q");
    ASSERT_TRUE(Eventually([&] { return PaneEnded(); })) << Screen();
    EXPECT_EQ(PaneExitStatus(), 0) << Screen();
}

}  // namespace
}  // namespace ormisto
