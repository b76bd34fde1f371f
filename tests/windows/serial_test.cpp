// The serial port over the Win32 device on COM1. The rig (wine-rig.sh serial)
// puts COM1 on a pseudo-terminal whose far end echoes every byte, and the
// modem-line shim records each RTS edge in the file VSERIAL_EVENTS names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "serial/collecting_port.h"
#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

using namespace text_literals;

// COM1 with every byte it receives kept, as the link driver takes them.
class EchoPort : public test::CollectingPort {
  public:
    EchoPort() : CollectingPort(1) {}
    bool WaitForCount(std::size_t count) const {
        return wintest::WaitFor([&] { return Received().size() >= count; });
    }
};

std::vector<uint8_t> Pattern(std::size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The RTS edges of this side of the pty, in order, as the shim recorded them.
std::vector<int> RtsEdges() {
    const char* path = std::getenv("VSERIAL_EVENTS");
    if (path == nullptr) return {};
    std::istringstream lines(wintest::ReadFileBytes(std::string("Z:") + path));
    std::vector<int> edges;
    std::string number, side, line;
    int on = 0;
    long long when = 0;
    while (lines >> number >> side >> line >> on >> when)
        if (side == "slave" && line == "RTS") edges.push_back(on);
    return edges;
}

TEST(Win32SerialPort, BytesWrittenComeBackFromTheFarEnd) {
    EchoPort port;
    port.SetBaudRate(9600);
    port.SetParity(Parity::kEven);
    const auto block = Pattern(64, 1);
    port.PutBlock(block.data(), static_cast<uint16_t>(block.size()));
    ASSERT_TRUE(port.WaitForCount(block.size()));
    EXPECT_EQ(port.Received(), block);
}

// Blocks that wrap the transmit ring leave in two writes, in order; the
// receive side brings them in as they come, in several receive steps.
TEST(Win32SerialPort, ManyBlocksArriveWholeAndInOrder) {
    EchoPort port;
    port.SetBaudRate(115200);
    std::vector<uint8_t> sent;
    for (uint8_t round = 0; round < 6; ++round) {
        const auto block = Pattern(1500, round);
        ASSERT_TRUE(wintest::WaitFor([&] { return port.TxRing().Count() + block.size() <= 4096; }));
        port.PutBlock(block.data(), static_cast<uint16_t>(block.size()));
        sent.insert(sent.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(port.WaitForCount(sent.size())) << port.Received().size() << " of " << sent.size();
    EXPECT_EQ(port.Received(), sent);
}

TEST(Win32SerialPort, RtsEdgesReachTheLine) {
    const auto before = RtsEdges().size();
    {
        EchoPort port;
        port.SetRts(true);
        port.SetRts(false);
        port.SetRts(true);
    }
    ASSERT_TRUE(wintest::WaitFor([&] { return RtsEdges().size() >= before + 2; }));
    const auto edges = RtsEdges();
    // Raised, dropped, raised: whatever the line was before, the last three
    // recorded edges (or the last two when it started raised) show the switching.
    ASSERT_GE(edges.size(), 2u);
    EXPECT_EQ(edges.back(), 1);
    EXPECT_EQ(edges[edges.size() - 2], 0);
}

TEST(Win32SerialPort, LineSettingsReachTheDevice) {
    {
        EchoPort port;
        port.SetBaudRate(19200);
        port.SetParity(Parity::kEven);
        port.SetDataBits(8);
        port.SetStopBits(StopBits::kTwo);
    }
    const auto device = OpenPlatformSerialDevice(1);
    ASSERT_NE(device, nullptr);
    const LineSettings settings = device->GetSettings();
    EXPECT_EQ(settings.baudRate, 19200u);
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.stopBits, StopBits::kTwo);
    // A pseudo-terminal keeps no parity (the kernel clears it), so the parity
    // cannot be read back here.
}

// (Whether a second open of a held port is refused cannot be seen here: wine
// does not enforce the exclusive share mode on serial devices.)
TEST(Win32SerialPort, AMissingPortIsReportedWithItsNumberAndTheSystemsReason) {
    EXPECT_THROW(OpenPlatformSerialDevice(7), Exception);
    try {
        SerialPort missing(7);
        FAIL() << "COM7 opened";
    } catch (const EOpenPortFail& e) {
        const std::string prefix("Невозможно открыть COM7: "_cp);
        const std::string message = e.what();
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << Cp1251ToUtf8(message);
        EXPECT_GT(message.size(), prefix.size());
    }
}

// Input that waits unread is dropped; what comes after it is taken.
TEST(Win32SerialPort, FlushInputDropsWaitingInput) {
    struct QuietPort : SerialPort {
        QuietPort() : SerialPort(1) {}
        ~QuietPort() override { Close(); }
    } port;
    const auto block = Pattern(100, 3);
    port.PutBlock(block.data(), static_cast<uint16_t>(block.size()));
    ASSERT_TRUE(wintest::WaitFor([&] { return port.RxRing().Count() == block.size(); }));
    port.FlushInput();
    EXPECT_EQ(port.RxRing().Count(), 0u);
    EXPECT_THROW(port.ReadByte(), EBufferIsEmpty);
    const uint8_t after = 0x5A;
    port.PutBlock(&after, 1);
    ASSERT_TRUE(wintest::WaitFor([&] { return port.RxRing().Count() == 1; }));
    EXPECT_EQ(port.ReadByte(), after);
}

}  // namespace
}  // namespace ormisto
