// A line's port pulled out and put back, on a pseudo-terminal pair: the far
// end goes away (its master side closed, as a USB adapter's tty hangs up) and
// a new one takes its COM number. The plug-in says once that the port is lost
// and once that it is back, and serves its console on the new line. CTest runs
// this binary with vserial-shim preloaded; without it the tests are skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "plugin/plugin.h"
#include "serial/device_factory.h"
#include "session/pacing.h"
#include "temp_root.h"
#include "vserial/line_events.h"
#include "vserial/pty_pair.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

constexpr uint16_t kPort = 1;

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PortReturnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!vserial::ShimLoaded()) GTEST_SKIP() << "needs LD_PRELOAD=libvserial-shim.so";
        SessionPacing pacing;
        pacing.startPause = 0ms;
        pacing.portRetry = 20ms;
        ThePlugin().SetPacing(pacing);
        root_.WriteFile("WINDOWS/cnf.INI",
                        "[LUMRA]\r\nChanellSpeed=38400\r\nLU0_com=1\r\nLU0_num=1\r\nLU0_kol=1\r\n");
        PlugIn();
    }
    void TearDown() override {
        ThePlugin().Stop();
        ThePlugin().SetPacing({});
    }

    // The adapter pulled out: its device goes with it. A link left to the
    // freed pty's path would have the plug-in's retries open whatever pty of
    // another test gets that number next.
    void PullOut() {
        std::error_code ec;
        std::filesystem::remove(root_.Path() / "dosdevices" / ("com" + std::to_string(kPort)), ec);
        line_.reset();
    }

    // A new far end on the port's COM number.
    void PlugIn() {
        line_ = std::make_unique<vserial::PtyPair>();
        vserial::LinkComPort(root_.Path(), kPort, line_->SlavePath());
    }

    // Bytes the plug-in sends arrive at the far end.
    bool FramesArrive() {
        std::size_t got = 0;
        return WaitFor([&] {
            uint8_t buffer[256];
            const ssize_t n = read(line_->Master(), buffer, sizeof buffer);
            if (n > 0) got += static_cast<std::size_t>(n);
            return got >= 2 * 9;
        });
    }

    test::TempRoot root_;
    std::unique_ptr<vserial::PtyPair> line_;
};

TEST_F(PortReturnTest, LostPortIsReportedOnceReopenedAndServedAgain) {
    ThePlugin().Start(nullptr, {}, {});
    ASSERT_TRUE(FramesArrive());
    PullOut();
    ASSERT_TRUE(WaitFor([&] {
        return root_.LogUtf8().find(
                   "Порт COM1 потерян: ошибка ввода-вывода (EIO), повторное "
                   "открытие каждые 1 с") != std::string::npos;
    })) << root_.LogUtf8();
    PlugIn();
    ASSERT_TRUE(WaitFor([&] {
        return root_.LogUtf8().find("Порт COM1 снова открыт, перерыв ") != std::string::npos;
    })) << root_.LogUtf8();
    EXPECT_TRUE(FramesArrive());
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "потерян"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "снова открыт"), 1u) << log;
}

// The adapter appears only after the plug-in has started: the line starts
// all the same, says once that the port does not open, tries it every retry
// and says once that it is open; then its console is served.
TEST_F(PortReturnTest, PortMissingAtTheStartIsOpenedWhenItAppears) {
    PullOut();
    ThePlugin().Start(nullptr, {}, {});
    ASSERT_TRUE(WaitFor([&] {
        return root_.LogUtf8().find("Порт COM1 не открывается: ") != std::string::npos;
    })) << root_.LogUtf8();
    EXPECT_NE(root_.LogUtf8().find(": пультов 1, линий 1, скорость 38400"), std::string::npos)
        << root_.LogUtf8();
    PlugIn();
    ASSERT_TRUE(WaitFor([&] {
        return root_.LogUtf8().find("Порт COM1 открыт, ожидание ") != std::string::npos;
    })) << root_.LogUtf8();
    EXPECT_TRUE(FramesArrive());
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Occurrences(log, "не открывается"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "открыт, ожидание"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "Ошибка создания канала"), 0u) << log;
}

TEST_F(PortReturnTest, StopWhileThePortIsAwayReturns) {
    ThePlugin().Start(nullptr, {}, {});
    ASSERT_TRUE(FramesArrive());
    PullOut();
    ASSERT_TRUE(
        WaitFor([&] { return root_.LogUtf8().find("Порт COM1 потерян") != std::string::npos; }));
    ThePlugin().Stop();
    EXPECT_FALSE(ThePlugin().Running());
    EXPECT_EQ(ThePlugin().RetiredTablesWaiting(), 0u);
}

}  // namespace
}  // namespace ormisto
