// The serial port over a scripted device: rings, threads, settings and errors.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fake_device.h"
#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using test::FakeDevice;
using test::FakeLine;
using test::WaitFor;

// The expected messages below spell this number out as COM3, so changing it breaks those
// comparisons.
constexpr uint16_t kPort = 3;

// Each byte is seven more than the one before, modulo 256, so lost or swapped neighbours show up
// in a comparison. Seed 0 gives 0, 7, 14 and so on; the sequence repeats after 256 bytes. A
// different seed keeps a second block distinguishable from the first.
std::vector<uint8_t> Pattern(std::size_t count, unsigned seed = 0) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// A port that records every DataReceived and, when asked, takes the bytes.
class RecordingPort : public SerialPort, private ReceiveSink {
  public:
    // The base constructor already opens the device. The sink is set only in the body, when mutex_
    // and the vectors exist, so a delivery from the event thread can't reach members that aren't
    // constructed yet.
    RecordingPort(uint16_t port, SerialDeviceFactory devices, bool takeBytes = false,
                  bool deliver = true)
        : SerialPort(port, std::move(devices)), takeBytes_(takeBytes) {
        if (deliver) SetReceiveSink(this);
    }
    // Closing has to happen here and not be left to the base destructor: by then mutex_, the
    // vectors and the DataReceived override would be gone while the event thread might still call
    // them.
    ~RecordingPort() override { Close(); }

    // Returns a copy made under the lock, because the event thread may append while the test
    // compares.
    std::vector<uint32_t> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t Delivered() const {
        const auto calls = Calls();
        return std::accumulate(calls.begin(), calls.end(), std::size_t{0});
    }
    std::vector<uint8_t> Taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    void ThrowFromDataReceived() {
        std::lock_guard lock(mutex_);
        throw_ = true;
    }

  private:
    // The count is recorded before anything else, so a call that ends in an exception still
    // appears in Calls(). With takeBytes_ off the bytes stay in the ring, which lets a test fill
    // it.
    void DataReceived(uint32_t count) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(count);
        if (takeBytes_)
            for (uint32_t i = 0; i < count; ++i) taken_.push_back(ReadByte());
        // Unwinding releases the lock, so the test can still read Calls() after the throw.
        if (throw_) throw Exception("from DataReceived");
    }

    const bool takeBytes_;
    mutable std::mutex mutex_;
    std::vector<uint32_t> calls_;
    std::vector<uint8_t> taken_;
    bool throw_ = false;
};

// Port kPort opens a FakeDevice on line_; every other port number is missing.
class ComPortTest : public ::testing::Test {
  protected:
    // The lambda holds its own shared pointers to the line and the counter, so neither depends on
    // the fixture's members. The counter goes up before the port number is checked, so a failed
    // opening counts too.
    SerialDeviceFactory Devices() const {
        return [line = line_, opens = opens_](uint16_t port) -> std::unique_ptr<SerialDevice> {
            ++*opens;
            if (port != kPort) return nullptr;
            return std::make_unique<FakeDevice>(line);
        };
    }

    // Feeds the bytes and waits until the event thread has dealt with them and
    // waits on the device again.
    void FeedAndSettle(const std::vector<uint8_t>& bytes) {
        line_->Feed(bytes);
        // A fatal assertion in a helper returns only from the helper; the calling test carries on
        // and fails in its own checks. Settled() can't be true too early, because Feed has already
        // counted the arrival that the event thread must acknowledge.
        ASSERT_TRUE(WaitFor([&] { return line_->Settled(); }));
    }

    // Shared with the device, so a test can still ask for DeviceDestroyed() or Written() after the
    // port has gone.
    std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
    std::shared_ptr<std::atomic<int>> opens_ = std::make_shared<std::atomic<int>>(0);
};

// --- opening and closing ------------------------------------------------------

TEST_F(ComPortTest, PortZeroOpensNothingAndEveryOperationReportsIt) {
    SerialPort port(0, Devices());
    EXPECT_FALSE(port.Opened());
    // Zero here means the factory wasn't even called, unlike a missing port, for which it is
    // called and returns null.
    EXPECT_EQ(*opens_, 0);
    uint8_t byte = 1;
    EXPECT_THROW(port.ReadByte(), EPortNotOpen);
    EXPECT_THROW(port.PutBlock(&byte, 1), EPortNotOpen);
    // On a closed port even an empty block throws; on an open one it is accepted and does nothing,
    // as PutBlockOfNothingChangesNothing checks.
    EXPECT_THROW(port.PutBlock(&byte, 0), EPortNotOpen);
    try {
        port.FlushInput();
        FAIL() << "FlushInput on a closed port";
    } catch (const EPortNotOpen& e) {
        EXPECT_EQ(std::string(e.what()), "Port COM0 not open");
    }
    try {
        port.SetRts(true);
        FAIL() << "SetRts on a closed port";
    } catch (const ESerialIO& e) {
        EXPECT_EQ(std::string(e.what()), "Не удается переключить RTS"_cp);
    }
    // A setter on a closed port only stores its value.
    port.SetBaudRate(9600);
    EXPECT_EQ(port.BaudRate(), 9600u);
    // The receive ring has no storage while nothing is open; a successful opening makes it 8192
    // bytes.
    EXPECT_EQ(port.RxRing().size, 0);
}

// The factory returns null for 7, so the message ends with the port number and carries no reason.
TEST_F(ComPortTest, MissingPortRaisesOpenPortFailWithItsNumber) {
    try {
        SerialPort port(7, Devices());
        FAIL() << "COM7 opened";
    } catch (const EOpenPortFail& e) {
        EXPECT_EQ(std::string(e.what()), "Невозможно открыть COM7"_cp);
    }
}

TEST_F(ComPortTest, FactoryThatThrowsCountsAsAMissingPortAndGivesItsReason) {
    // Static storage lets the lambda below use the text without capturing it.
    static constexpr std::string_view kReason = "нет такого устройства"_cp;
    const auto failing = [](uint16_t) -> std::unique_ptr<SerialDevice> {
        throw Exception(std::string(kReason));
    };
    try {
        SerialPort port(kPort, failing);
        FAIL() << "COM3 opened";
    } catch (const EOpenPortFail& e) {
        // The factory's own exception type doesn't get through: its text is appended after a colon
        // and the caller sees EOpenPortFail.
        EXPECT_EQ(std::string(e.what()), "Невозможно открыть COM3: нет такого устройства"_cp);
    }
}

// When a constructor throws, the SerialPort destructor never runs, so the device that was already
// created has to be released during unwinding. DeviceDestroyed() turns true only in the fake's
// destructor and so proves it.
TEST_F(ComPortTest, RejectedQueueSizesReleaseTheDevice) {
    line_->RejectQueueSizes(true);
    try {
        SerialPort port(kPort, Devices());
        FAIL() << "opened with rejected queue sizes";
    } catch (const ENotSupported& e) {
        EXPECT_EQ(std::string(e.what()), "Setup parameter not supported for COM3");
    }
    EXPECT_TRUE(line_->DeviceDestroyed());
}

// The same release one step later: the queue sizes are accepted and the refusal comes from
// ApplySettings.
TEST_F(ComPortTest, RejectedSettingsAtOpeningReleaseTheDevice) {
    line_->RejectSettings(true);
    EXPECT_THROW(SerialPort port(kPort, Devices()), ENotSupported);
    EXPECT_TRUE(line_->DeviceDestroyed());
}

TEST_F(ComPortTest, OpeningAppliesTheDefaults) {
    SerialPort port(kPort, Devices());
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(line_->Settings(), (LineSettings{5760, Parity::kNone, 8, StopBits::kOne}));
    EXPECT_EQ(port.RxRing().size, 8192);
    EXPECT_EQ(port.TxRing().size, 4096);
}

TEST_F(ComPortTest, ClosingAfterTheEventThreadEndedReleasesEverything) {
    auto port = std::make_unique<RecordingPort>(kPort, Devices());
    // A failed wait is final for the event thread, while a retried one is not; see
    // PassingWaitFailureRepeatsThePreviousEvents. Closing must then cope with a thread that has
    // already finished.
    line_->FailNextWait();
    // The failed wait ends the event thread: input stays in the device.
    ASSERT_TRUE(WaitFor([&] { return !line_->FailurePending(); }));
    line_->Feed({1, 2, 3});
    port.reset();
    EXPECT_TRUE(line_->DeviceDestroyed());
    // All three bytes are still in the device, which shows that nobody was reading when they
    // arrived.
    EXPECT_EQ(line_->Pending(), 3u);
}

TEST_F(ComPortTest, ClosingCancelsAWriteInProgress) {
    auto port = std::make_unique<SerialPort>(kPort, Devices());
    line_->HoldWrites(true);
    const auto data = Pattern(10);
    port->PutBlock(data.data(), 10);
    // The fake counts an attempt before it starts to wait, so a count of 1 means that a write is
    // in progress when the port is closed.
    ASSERT_TRUE(WaitFor([&] { return line_->WriteAttempts() == 1; }));
    port.reset();  // returns although the device never lets the write finish
    EXPECT_TRUE(line_->DeviceDestroyed());
    // The cancelled write returns 0 and records nothing, so the ten bytes are dropped and not sent
    // late.
    EXPECT_TRUE(line_->Written().empty());
}

// --- line settings ------------------------------------------------------------

// A port whose settings are changed as a whole, as opening does.
class ChangingPort : public SerialPort {
  public:
    using SerialPort::ApplyLineSettings;
    using SerialPort::SerialPort;
    using SerialPort::SettingsChange;
};

// As another program left the device.
constexpr LineSettings kLeftBehind{19200, Parity::kEven, 7, StopBits::kTwo};

// An asked value of nullopt stands for a change that doesn't mention stop bits.
struct StopBitsCase {
    std::optional<StopBits> asked;
    StopBits expected;
};

class StopBitsTest : public ComPortTest, public ::testing::WithParamInterface<StopBitsCase> {};

// SetSettings alters the device after opening has written the defaults. The other three values
// must survive, so a change has to be merged into what the device reports now, not into what the
// port wrote earlier.
TEST_P(StopBitsTest, StopBitsAreWrittenOrLeftAsTheDeviceHasThem) {
    ChangingPort port(kPort, Devices());
    line_->SetSettings(kLeftBehind);
    port.ApplyLineSettings({.stopBits = GetParam().asked});
    EXPECT_EQ(line_->Settings(), (LineSettings{19200, Parity::kEven, 7, GetParam().expected}));
}

// The third case asks for nothing and expects two stop bits, the value in kLeftBehind; the default
// of one would show that the port had written its own value.
INSTANTIATE_TEST_SUITE_P(Choices, StopBitsTest,
                         ::testing::Values(StopBitsCase{StopBits::kOne, StopBits::kOne},
                                           StopBitsCase{StopBits::kTwo, StopBits::kTwo},
                                           StopBitsCase{std::nullopt, StopBits::kTwo}));

TEST_F(ComPortTest, AnEmptyChangeLeavesEverySettingAsTheDeviceHasIt) {
    ChangingPort port(kPort, Devices());
    line_->SetSettings(kLeftBehind);
    port.ApplyLineSettings({});
    EXPECT_EQ(line_->Settings(), kLeftBehind);
}

TEST_F(ComPortTest, SpeedZeroLeavesTheDevicesSpeed) {
    SerialPort port(kPort, Devices());
    line_->SetSettings(kLeftBehind);
    port.SetBaudRate(0);
    EXPECT_EQ(line_->Settings(), kLeftBehind);
    // The port keeps the 0 it was given although the device stays at 19200, so BaudRate() reports
    // the stored request and not the line's speed.
    EXPECT_EQ(port.BaudRate(), 0u);
}

TEST_F(ComPortTest, EachSetterWritesOnlyItsOwnSetting) {
    SerialPort port(kPort, Devices());
    port.SetBaudRate(4800);
    port.SetParity(Parity::kEven);
    port.SetDataBits(7);
    port.SetStopBits(StopBits::kTwo);
    // The four calls add up: had a later setter written defaults for the settings it doesn't own,
    // an earlier value such as 4800 would be lost.
    EXPECT_EQ(line_->Settings(), (LineSettings{4800, Parity::kEven, 7, StopBits::kTwo}));
    EXPECT_EQ(port.Parity(), Parity::kEven);
    EXPECT_EQ(port.StopBits(), StopBits::kTwo);
}

TEST_F(ComPortTest, RejectedSetterKeepsThePortOpenWithThePreviousSettings) {
    SerialPort port(kPort, Devices());
    line_->RejectSettings(true);
    try {
        port.SetDataBits(12);
        FAIL() << "12 data bits accepted";
    } catch (const ENotSupported& e) {
        EXPECT_EQ(std::string(e.what()), "Parameter not supported for COM3");
    }
    EXPECT_TRUE(port.Opened());
    // The setter stores its value before the device has agreed to it. After the refusal DataBits()
    // says 12 while the device still runs with 8.
    EXPECT_EQ(port.DataBits(), 12);
    EXPECT_EQ(line_->Settings(), (LineSettings{5760, Parity::kNone, 8, StopBits::kOne}));
}

// --- receiving ----------------------------------------------------------------

TEST_F(ComPortTest, ReceivedBytesAreDeliveredInOrder) {
    RecordingPort port(kPort, Devices(), /*takeBytes=*/true);
    const auto first = Pattern(100);
    const auto second = Pattern(50, 3);
    line_->Feed(first);
    // Waiting for the first block before feeding the second makes the two arrive as separate
    // events, so the order is checked across deliveries as well as within one.
    ASSERT_TRUE(WaitFor([&] { return port.Taken().size() == 100; }));
    line_->Feed(second);
    ASSERT_TRUE(WaitFor([&] { return port.Taken().size() == 150; }));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(port.Taken(), expected);
    // DataReceived took every byte it was told about, so the ring is empty again and reading
    // throws instead of waiting.
    EXPECT_THROW(port.ReadByte(), EBufferIsEmpty);
}

TEST_F(ComPortTest, RingHoldsExactly8192BytesAndGivesTheOldestFirst) {
    RecordingPort port(kPort, Devices());
    const auto bytes = Pattern(8192);
    line_->Feed(bytes);
    ASSERT_TRUE(WaitFor([&] { return port.RxRing().full; }));
    EXPECT_EQ(port.Calls(), std::vector<uint32_t>{8192});
    // This port leaves the bytes in the ring, so the test itself is the first reader. One byte
    // taken brings the count from 8192 to 8191 and clears the full flag.
    EXPECT_EQ(port.ReadByte(), bytes[0]);
    const RingState ring = port.RxRing();
    EXPECT_FALSE(ring.full);
    EXPECT_EQ(ring.Count(), 8191u);
}

// The ring fills; the rest and later input wait in the device with no
// DataReceived; after bytes are taken, the next character brings what fits.
TEST_F(ComPortTest, FullRingLeavesInputInTheDeviceUntilBytesAreTaken) {
    RecordingPort port(kPort, Devices());
    auto fed = Pattern(9000);
    // Settling matters here: the checks after it expect that nothing more was delivered, which
    // means something only once the event thread is back in its wait.
    FeedAndSettle(fed);
    EXPECT_TRUE(port.RxRing().full);
    // 9000 bytes fed less the 8192 that fit leaves 808.
    EXPECT_EQ(line_->Pending(), 808u);
    EXPECT_EQ(port.Calls(), std::vector<uint32_t>{8192});

    const auto more = Pattern(10, 5);
    FeedAndSettle(more);
    fed.insert(fed.end(), more.begin(), more.end());
    // The event for the ten new bytes was handled, but nothing fitted: 808 + 10 = 818, and no
    // second call was made.
    EXPECT_EQ(line_->Pending(), 818u);
    EXPECT_EQ(port.Calls(), std::vector<uint32_t>{8192});

    std::vector<uint8_t> taken;
    // Taking bytes alone doesn't fetch more from the device; the single byte fed next supplies the
    // event that does.
    for (int i = 0; i < 100; ++i) taken.push_back(port.ReadByte());
    const auto last = Pattern(1, 9);
    FeedAndSettle(last);
    fed.insert(fed.end(), last.begin(), last.end());
    EXPECT_EQ(port.Calls(), (std::vector<uint32_t>{8192, 100}));
    EXPECT_TRUE(port.RxRing().full);
    // 818 waiting plus the new byte is 819; the 100 places just freed take 100 of them and 719
    // remain.
    EXPECT_EQ(line_->Pending(), 719u);

    // Across the wrap of the ring every byte comes out in arrival order.
    while (port.RxRing().Count() > 0) taken.push_back(port.ReadByte());
    // 8292 is the first fill of 8192 plus the 100 bytes that came later; the last 719 fed are
    // still in the device.
    EXPECT_EQ(taken, std::vector<uint8_t>(fed.begin(), fed.begin() + 8292));
}

TEST_F(ComPortTest, FlushInputDropsDeviceAndRingInputWhileOutputGoesOn) {
    RecordingPort port(kPort, Devices());
    line_->Feed(Pattern(50));
    ASSERT_TRUE(WaitFor([&] { return port.RxRing().Count() == 50; }));
    // Without a signal the event thread isn't woken, so these 30 bytes stay in the device and only
    // the flush can remove them.
    line_->Feed(Pattern(30), /*signal=*/false);
    line_->HoldWrites(true);
    const auto out = Pattern(10, 1);
    port.PutBlock(out.data(), 10);

    port.FlushInput();
    EXPECT_EQ(port.RxRing().Count(), 0u);
    EXPECT_EQ(line_->Pending(), 0u);
    EXPECT_EQ(line_->Purges(), 1);
    EXPECT_THROW(port.ReadByte(), EBufferIsEmpty);

    line_->HoldWrites(false);
    // The held block leaves after the flush, so the purge touched neither the transmit ring nor
    // the write in progress.
    EXPECT_TRUE(WaitFor([&] { return line_->Written() == out; }));
}

// A passing failure of the wait repeats the previous events after a pause: the
// receive step runs again and finds input that came without an event.
TEST_F(ComPortTest, PassingWaitFailureRepeatsThePreviousEvents) {
    RecordingPort port(kPort, Devices());
    // This makes a received character the previous event, which is what the retry below repeats.
    FeedAndSettle(Pattern(3));
    line_->Feed(Pattern(2), /*signal=*/false);
    line_->RetryNextWait();
    ASSERT_TRUE(WaitFor([&] { return port.Calls().size() == 2; }));
    // The second entry can only come from the repeated receive step, because the two extra bytes
    // were fed without a signal.
    EXPECT_EQ(port.Calls(), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(line_->Pending(), 0u);
}

TEST_F(ComPortTest, DataReceivedWaitsUntilASinkIsSet) {
    RecordingPort port(kPort, Devices(), /*takeBytes=*/false, /*deliver=*/false);
    FeedAndSettle(Pattern(5));
    // Receiving doesn't depend on a sink: the bytes go into the ring, and only the notification is
    // left out.
    EXPECT_EQ(port.RxRing().Count(), 5u);
    EXPECT_TRUE(port.Calls().empty());
}

TEST_F(ComPortTest, ExceptionFromDataReceivedDoesNotStopReceiving) {
    RecordingPort port(kPort, Devices());
    port.ThrowFromDataReceived();
    FeedAndSettle(Pattern(3));
    FeedAndSettle(Pattern(4));
    // The second entry proves that the event thread outlived the first exception; both counts are
    // there because they are recorded before the throw.
    EXPECT_EQ(port.Calls(), (std::vector<uint32_t>{3, 4}));
}

// --- transmitting -------------------------------------------------------------

TEST_F(ComPortTest, FillingTheTransmitRingExactlyThenOneMoreByteIsTooMuch) {
    SerialPort port(kPort, Devices());
    // Bytes keep their place in the ring until the device has accepted them, so holding the write
    // keeps the ring full.
    line_->HoldWrites(true);
    const auto block = Pattern(4096);
    port.PutBlock(block.data(), 4096);
    EXPECT_TRUE(port.TxRing().full);

    const uint8_t extra = 0xAA;
    try {
        port.PutBlock(&extra, 1);
        FAIL() << "a byte fitted into a full ring";
    } catch (const EOutputBufferTooSmall& e) {
        EXPECT_EQ(std::string(e.what()), "Buffer too small for port COM3");
    }
    const RingState ring = port.TxRing();
    EXPECT_TRUE(ring.full);
    // 4096 bytes from position 0 bring head round to tail. Equal positions mean full here, and the
    // refused byte must move neither.
    EXPECT_EQ(ring.head, ring.tail);

    line_->HoldWrites(false);
    ASSERT_TRUE(WaitFor([&] { return line_->Written().size() == 4096; }));
    EXPECT_EQ(line_->Writes(), std::vector<std::vector<uint8_t>>{block});
    // The device records the block before Write returns, and the ring is emptied only after that,
    // so this needs a wait of its own.
    EXPECT_TRUE(WaitFor([&] { return port.TxRing().Count() == 0; }));
}

TEST_F(ComPortTest, BlockWrappingTheRingGoesOutInTwoWritesInOrder) {
    SerialPort port(kPort, Devices());
    const auto first = Pattern(4000);
    port.PutBlock(first.data(), 4000);
    // The first block must have left completely. Otherwise the rest of it could go out together
    // with the second block and the three writes expected below would not hold.
    ASSERT_TRUE(WaitFor([&] { return port.TxRing().tail == 4000; }));
    const auto wrapping = Pattern(200, 11);
    port.PutBlock(wrapping.data(), 200);
    ASSERT_TRUE(WaitFor([&] { return line_->Written().size() == 4200; }));
    const auto writes = line_->Writes();
    ASSERT_EQ(writes.size(), 3u);
    // From position 4000 there are 96 bytes to the end of the 4096-byte ring; the other 104 start
    // again at 0, which is also where head ends up.
    EXPECT_EQ(writes[1], std::vector<uint8_t>(wrapping.begin(), wrapping.begin() + 96));
    EXPECT_EQ(writes[2], std::vector<uint8_t>(wrapping.begin() + 96, wrapping.end()));
    EXPECT_EQ(port.TxRing().head, 104);
}

TEST_F(ComPortTest, PutBlockOfNothingChangesNothing) {
    SerialPort port(kPort, Devices());
    port.PutBlock(nullptr, 0);
    const RingState ring = port.TxRing();
    EXPECT_EQ(ring.head, 0);
    EXPECT_FALSE(ring.full);
    EXPECT_EQ(line_->WriteAttempts(), 0);
}

TEST_F(ComPortTest, FailedWritesAreRetriedUntilTheBlockLeaves) {
    SerialPort port(kPort, Devices());
    line_->FailWrites(3);
    const auto block = Pattern(20);
    port.PutBlock(block.data(), 20);
    ASSERT_TRUE(WaitFor([&] { return line_->Written() == block; }));
    // Three refusals and one success. A write that returns 0 leaves the block in the ring, and the
    // next attempt offers it again.
    EXPECT_EQ(line_->WriteAttempts(), 4);
}

// --- RTS ----------------------------------------------------------------------

TEST_F(ComPortTest, SetRtsRaisesAndDropsTheLine) {
    SerialPort port(kPort, Devices());
    port.SetRts(true);
    port.SetRts(false);
    EXPECT_EQ(line_->RtsCalls(), (std::vector<bool>{true, false}));
    // Set only after the recorded calls were compared, since the fake doesn't record a refused
    // one. The port reports the refusal with the same text as SetRts on a closed port.
    line_->RefuseRts(true);
    try {
        port.SetRts(true);
        FAIL() << "a refused RTS switched";
    } catch (const ESerialIO& e) {
        EXPECT_EQ(std::string(e.what()), "Не удается переключить RTS"_cp);
    }
}

}  // namespace
}  // namespace ormisto
