// The serial port's RTS on a pseudo-terminal with vserial-shim preloaded: the
// far end of the line learns of every edge, with its time. CTest runs this
// binary with LD_PRELOAD set; run by hand without it, the tests are skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "temp_root.h"
#include "vserial/line_events.h"
#include "vserial/pty_pair.h"

namespace ormisto {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kPort = 6;

class VserialShimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!vserial::ShimLoaded()) GTEST_SKIP() << "needs LD_PRELOAD=libvserial-shim.so";
        vserial::LinkComPort(root_.Path(), kPort, pty_.SlavePath());
        setenv(vserial::kEventsVariable, events_.c_str(), 1);
    }
    void TearDown() override { unsetenv(vserial::kEventsVariable); }

    // The slave side's changes of one line, as the far end reads them.
    std::vector<vserial::LineEvent> SlaveEvents(const std::string& line) const {
        std::vector<vserial::LineEvent> events;
        for (const auto& e : vserial::ReadLineEvents(events_))
            if (e.pty == pty_.Number() && !e.master && e.line == line) events.push_back(e);
        return events;
    }

    test::TempRoot root_;
    vserial::PtyPair pty_;
    std::filesystem::path events_ = root_.Path() / "lines.log";
};

TEST_F(VserialShimTest, EveryRtsEdgeOfThePortReachesTheFarEndInTime) {
    SerialPort port(kPort);
    port.SetRts(false);  // already off: no edge
    const auto before = Clock::now();
    port.SetRts(true);
    const auto between = Clock::now();
    port.SetRts(true);  // already on: no edge
    port.SetRts(false);
    const auto after = Clock::now();

    const auto edges = SlaveEvents("RTS");
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].on);
    EXPECT_GE(edges[0].at, before);
    EXPECT_LE(edges[0].at, between);
    EXPECT_FALSE(edges[1].on);
    EXPECT_GE(edges[1].at, between);
    EXPECT_LE(edges[1].at, after);
}

TEST_F(VserialShimTest, LinesReadBackAsSetAndOtherDescriptorsPassThrough) {
    int bits = TIOCM_RTS | TIOCM_DTR;
    ASSERT_EQ(ioctl(pty_.Slave(), TIOCMSET, &bits), 0);
    int got = 0;
    ASSERT_EQ(ioctl(pty_.Slave(), TIOCMGET, &got), 0);
    EXPECT_EQ(got, TIOCM_RTS | TIOCM_DTR);
    EXPECT_EQ(SlaveEvents("DTR").size(), 1u);

    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_EQ(ioctl(null, TIOCMBIS, &bits), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(null);
}

}  // namespace
}  // namespace ormisto
