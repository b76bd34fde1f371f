// The POSIX tty backend on pseudo-terminal pairs: port mapping, line settings,
// bytes both ways, purging, bounded and cancellable calls, RTS on a plain pty.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"
#include "collecting_port.h"
#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "temp_root.h"
#include "vserial/pty_pair.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;
using namespace text_literals;
using Bytes = std::vector<uint8_t>;
using test::WaitFor;

constexpr uint16_t kPort = 5;

using test::CollectingPort;

Bytes Pattern(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

class PosixDeviceTest : public ::testing::Test {
  protected:
    PosixDeviceTest() { vserial::LinkComPort(root_.Path(), kPort, pty_.SlavePath()); }

    termios SlaveAttributes() const {
        termios t{};
        EXPECT_EQ(tcgetattr(pty_.Slave(), &t), 0);
        return t;
    }

    void MasterWrite(const Bytes& bytes) {
        ASSERT_EQ(write(pty_.Master(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    Bytes MasterRead(std::size_t count) {
        Bytes got;
        WaitFor([&] {
            uint8_t buffer[512];
            const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
            return got.size() >= count;
        });
        return got;
    }

    test::TempRoot root_;
    vserial::PtyPair pty_;
};

TEST_F(PosixDeviceTest, OpensTheLinkedTtyRawAtTheNonStandardDefaultSpeed) {
    SerialPort port(kPort);
    ASSERT_TRUE(port.Opened());
    const termios t = SlaveAttributes();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(vserial::TtySpeed(pty_.Slave()), 5760u);
}

struct SettingsCase {
    LineSettings settings;
    tcflag_t cflag;  // stop bits as the tty should hold them
};

class PosixSettingsTest : public PosixDeviceTest,
                          public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PosixSettingsTest, SettersReachTheTty) {
    SerialPort port(kPort);
    const LineSettings& s = GetParam().settings;
    port.SetBaudRate(s.baudRate);
    port.SetParity(s.parity);
    port.SetDataBits(s.dataBits);
    port.SetStopBits(s.stopBits);
    // A pty keeps 8 data bits and no parity whatever it is told: of the
    // character format only the stop bits show.
    EXPECT_EQ(SlaveAttributes().c_cflag & CSTOPB, GetParam().cflag);
    EXPECT_EQ(vserial::TtySpeed(pty_.Slave()), s.baudRate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PosixSettingsTest,
    ::testing::Values(SettingsCase{{5760, Parity::kEven, 8, StopBits::kOne}, 0},
                      SettingsCase{{9600, Parity::kOdd, 7, StopBits::kTwo}, CSTOPB},
                      SettingsCase{{19200, Parity::kMark, 8, StopBits::kOne}, 0},
                      SettingsCase{{12345, Parity::kSpace, 5, StopBits::kTwo}, CSTOPB},
                      SettingsCase{{115200, Parity::kNone, 6, StopBits::kOne}, 0}));

TEST_F(PosixDeviceTest, RejectedSettingKeepsTheTtyAsItWas) {
    SerialPort port(kPort);
    port.SetStopBits(StopBits::kTwo);
    port.SetBaudRate(4800);
    EXPECT_THROW(port.SetDataBits(4), ENotSupported);
    EXPECT_THROW(port.SetDataBits(9), ENotSupported);
    EXPECT_EQ(SlaveAttributes().c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(vserial::TtySpeed(pty_.Slave()), 4800u);
}

TEST_F(PosixDeviceTest, BytesTravelBothWays) {
    CollectingPort port(kPort);
    const Bytes in = Pattern(3000);
    MasterWrite(in);
    ASSERT_TRUE(WaitFor([&] { return port.Received().size() >= in.size(); }));
    EXPECT_EQ(port.Received(), in);

    const Bytes out = Pattern(4000);
    port.PutBlock(out.data(), static_cast<uint16_t>(out.size()));
    EXPECT_EQ(MasterRead(out.size()), out);
}

TEST_F(PosixDeviceTest, PurgeDropsTheInputWaitingInTheTty) {
    auto device = OpenPlatformSerialDevice(kPort);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->ApplySettings({9600, Parity::kNone, 8, StopBits::kOne}));
    MasterWrite(Pattern(10));
    ASSERT_TRUE(WaitFor([&] { return device->ClearErrors() == 10; }));
    device->PurgeInput();
    EXPECT_EQ(device->ClearErrors(), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(device->Read(&byte, 1), 0u);
}

TEST_F(PosixDeviceTest, WaitReportsArrivalsAndCancelEndsEveryWaitAndWrite) {
    auto device = OpenPlatformSerialDevice(kPort);
    ASSERT_NE(device, nullptr);
    MasterWrite({1});
    const WaitResult arrived = device->WaitEvent();
    EXPECT_EQ(arrived.status, WaitStatus::kEvents);
    EXPECT_EQ(arrived.events & kEventRxChar, kEventRxChar);

    // Nobody reads the master: a write fills the pty and then waits for room.
    const Bytes big(1 << 20, 0x55);
    const std::size_t bounded = device->Write(big.data(), big.size(), 20ms);
    EXPECT_LT(bounded, big.size());

    WaitResult cancelled;
    std::size_t written = big.size();
    std::thread waiter([&] { cancelled = device->WaitEvent(); });
    std::thread writer([&] { written = device->Write(big.data(), big.size(), 60s); });
    device->Cancel();
    waiter.join();
    writer.join();
    EXPECT_EQ(cancelled.status, WaitStatus::kCancelled);
    EXPECT_LT(written, big.size());
    EXPECT_EQ(device->WaitEvent().status, WaitStatus::kCancelled);
}

TEST_F(PosixDeviceTest, RtsOnAPlainPtyCannotBeSwitched) {
    SerialPort port(kPort);
    try {
        port.SetRts(true);
        FAIL() << "RTS switched on a pty";
    } catch (const ESerialIO& e) {
        EXPECT_EQ(std::string(e.what()), "Не удается переключить RTS"_cp);
    }
}

TEST_F(PosixDeviceTest, PortIsOpenedByOneOwnerAtATime) {
    auto first = std::make_unique<SerialPort>(kPort);
    try {
        SerialPort second(kPort);
        FAIL() << "a held port opened again";
    } catch (const EOpenPortFail& e) {
        // Refused by the tty (EBUSY), or as root by the lock (EWOULDBLOCK).
        EXPECT_EQ(Cp1251ToUtf8(e.what()).rfind(
                      "Невозможно открыть COM5: порт занят другой программой (", 0),
                  0u)
            << Cp1251ToUtf8(e.what());
    }
    first.reset();
    EXPECT_NO_THROW(SerialPort again(kPort));
}

// The message keeps its fixed beginning and adds the system's reason.
TEST_F(PosixDeviceTest, MissingOrBrokenPortsCannotBeOpenedAndSayWhy) {
    vserial::LinkComPort(root_.Path(), 9, "/nonexistent/tty");
    root_.WriteFile("dosdevices/com8", "not a tty");
    const struct {
        uint16_t port;
        std::string message;
    } cases[] = {
        {9, "Невозможно открыть COM9: устройство не найдено (ENOENT)"},
        {8, "Невозможно открыть COM8: не последовательный порт (ENOTTY)"},
        {250, "Невозможно открыть COM250: нет ссылки "},  // no dosdevices/com250
    };
    for (const auto& c : cases) {
        try {
            SerialPort port(c.port);
            FAIL() << "COM" << c.port << " opened";
        } catch (const EOpenPortFail& e) {
            EXPECT_EQ(Cp1251ToUtf8(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

// A port is its link in the station folder, never this machine's own tty:
// without the link the port is missing, and the message names the link.
TEST_F(PosixDeviceTest, PortWithoutItsLinkNamesTheLink) {
    try {
        SerialPort missing(1);
        FAIL() << "COM1 opened without dosdevices/com1";
    } catch (const EOpenPortFail& e) {
        const auto link = (root_.Path() / "dosdevices" / "com1").string();
        EXPECT_EQ(std::string(e.what()), std::string("Невозможно открыть COM1: нет ссылки "_cp) +
                                             link + std::string(" на устройство порта"_cp));
    }
}

// Ports above 10 are reached like any other: COM12 on its own virtual pair.
TEST_F(PosixDeviceTest, PortAboveTenOpensThroughItsLink) {
    vserial::PtyPair pair;
    vserial::LinkComPort(root_.Path(), 12, pair.SlavePath());
    SerialPort port(12);
    EXPECT_TRUE(port.Opened());
}

// The far end goes (a USB adapter pulled out hangs its tty up as the closed
// master side of a pair does): the port says why, in Russian, and opens again
// once a line is back under its COM number.
TEST(PosixDevicePulled, LostPortSaysWhyAndOpensAgainOnTheNewLine) {
    test::TempRoot root;
    auto line = std::make_unique<vserial::PtyPair>();
    vserial::LinkComPort(root.Path(), kPort, line->SlavePath());
    SerialPort port(kPort);
    EXPECT_EQ(port.LostReason(), "");
    line.reset();
    ASSERT_TRUE(WaitFor([&] { return !port.LostReason().empty(); }));
    EXPECT_EQ(Cp1251ToUtf8(port.LostReason()), "ошибка ввода-вывода (EIO)");

    line = std::make_unique<vserial::PtyPair>();
    vserial::LinkComPort(root.Path(), kPort, line->SlavePath());
    port.Reopen();
    ASSERT_TRUE(port.Opened());
    EXPECT_EQ(port.LostReason(), "");
    const uint8_t bytes[] = {0x10, 0x03};
    port.PutBlock(bytes, sizeof bytes);
    Bytes got;
    EXPECT_TRUE(WaitFor([&] {
        uint8_t buffer[16];
        const ssize_t n = read(line->Master(), buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (Bytes{0x10, 0x03}));
}

}  // namespace
}  // namespace ormisto
