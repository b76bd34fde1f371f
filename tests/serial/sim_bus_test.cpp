// The simulated console line: the console's protocol side, the line's echo and
// timing order, answers, and each fault the tests of the link driver rely on.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "collecting_port.h"
#include "serial/com_port.h"
#include "simbus/console_logic.h"
#include "simbus/sim_bus.h"
#include "temp_root.h"

namespace ormisto::simbus {
namespace {

using namespace std::chrono_literals;
using namespace text_literals;
using Bytes = std::vector<uint8_t>;
using test::WaitFor;

constexpr uint32_t kBaud = 57600;
constexpr uint8_t kPollCommand = 0x0D;

// The payload is a type byte, the text and the cursor, so it is two bytes longer than the text;
// BuildFrame adds seven more around it. A one-letter text therefore makes a 10-byte frame, a size
// several tests below count on.
Bytes DisplayFrame(uint8_t toggle, uint8_t device, std::string_view text, uint8_t cursor) {
    Bytes payload;
    payload.reserve(text.size() + 2);
    payload.push_back(kTextCursorPayload);
    for (char c : text) payload.push_back(static_cast<uint8_t>(c));
    payload.push_back(cursor);
    return BuildFrame(toggle, device, kPollCommand, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// --- the console's side of the protocol, without a line --------------------------

TEST(ConsoleLogicTest, BuildsTheDisplayFrameOfTheWorkedExample) {
    // Payload 01 61 62 63 FF gives the length byte 0x05 and a frame of 12 bytes. The bytes between
    // the leading 0x10 and the closing 0x03 add up to 570, whose low byte is the expected checksum
    // 0x3A.
    const Bytes frame = DisplayFrame(1, 1, "abc", 0xFF);
    EXPECT_EQ(frame,
              (Bytes{0x10, 0x01, 0x01, 0x05, 0x0D, 0x01, 0x61, 0x62, 0x63, 0xFF, 0x03, 0x3A}));
    EXPECT_EQ(FrameChecksum(frame), 0x3A);
}

// Arrival times are passed in rather than read from a clock, so the pause is simulated without
// sleeping and the result does not depend on how fast the test runs.
TEST(ConsoleLogicTest, AssemblerFindsFramesByLengthAloneAndResyncsAfterAPause) {
    FrameAssembler assembler(10ms);
    const auto t0 = Clock::now();
    // Start and end bytes inside the payload do not end the frame.
    const Bytes frame = BuildFrame(2, 7, 0x0D, {0x10, 0x03, 0x10});
    std::vector<Bytes> found;
    auto push = [&](const Bytes& bytes, Clock::time_point at) {
        for (uint8_t b : bytes)
            if (auto whole = assembler.Push(b, at)) found.push_back(*whole);
    };
    push({0x55, 0x03}, t0);  // noise before the start byte
    push(frame, t0);
    ASSERT_EQ(found, std::vector<Bytes>{frame});
    // A broken frame followed by silence is given up; the next one is whole.
    push(Bytes(frame.begin(), frame.begin() + 6), t0);
    // The gap of 50 ms exceeds the assembler's 10 ms. Without the reset, the six bytes kept from
    // the broken 10-byte frame would be completed by the first four bytes of this one, and a wrong
    // frame would come out.
    push(frame, t0 + 50ms);
    EXPECT_EQ(found, (std::vector<Bytes>{frame, frame}));
}

TEST(ConsoleLogicTest, AnswerEchoesTheToggleAndCarriesTheEventBlocks) {
    ConsoleLogic console(4);
    // A key block has room for four pairs of code and zero, so five keys spill into a second block
    // padded with zeros. With the iButton that makes three blocks of nine bytes, 27 in all, in the
    // order the events were queued.
    for (uint8_t code : {1, 2, 3, 4, 16}) console.QueueKeyPair(code, 0);
    console.QueueIButton({0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08});
    const Bytes frame = DisplayFrame(2, 4, "Line one\rLine two", 5);
    const Bytes answer = console.Answer(frame);
    const Bytes payload{1, 1,    0,    2,    0,    3,    0,    4,    0,      // four keys
                        1, 16,   0,    0,    0,    0,    0,    0,    0,      // the fifth
                        2, 0x01, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08};  // iButton
    EXPECT_EQ(answer, BuildFrame(2, 4, kPollCommand, payload));
    EXPECT_EQ(console.Display(), "Line one\rLine two");
    EXPECT_EQ(console.Cursor(), 5);
}

TEST(ConsoleLogicTest, RepeatedToggleGetsThePreviousAnswerAndNewToggleNewEvents) {
    ConsoleLogic console(1);
    console.QueueKeyPair(7, 0);
    const Bytes first = console.Answer(DisplayFrame(1, 1, "a", 255));
    console.QueueKeyPair(8, 0);
    // The same toggle marks a retry: the console must repeat its earlier answer byte for byte, and
    // key 8, pressed in between, has to stay queued. Otherwise a host that lost the first answer
    // would also lose key 7.
    EXPECT_EQ(console.Answer(DisplayFrame(1, 1, "a", 255)), first);
    const Bytes next = console.Answer(DisplayFrame(2, 1, "a", 255));
    EXPECT_EQ(next, BuildFrame(2, 1, kPollCommand, {1, 8, 0, 0, 0, 0, 0, 0, 0}));
    // Toggle 1 was used before, but the last frame carried 2, so this counts as a new request and
    // not as a repeat of the first. Nothing is queued any more, hence the empty payload.
    EXPECT_EQ(console.Answer(DisplayFrame(1, 1, "a", 255)), BuildFrame(1, 1, kPollCommand, {}));
}

TEST(ConsoleLogicTest, EventsBeyondOneFrameWaitForTheNextAnswer) {
    ConsoleLogic console(1);
    for (int i = 0; i < 30; ++i) console.QueueIButton({});
    // Index 3 is the length byte, which cannot exceed 255. Blocks of nine bytes fit 28 times
    // (252), while a 29th would need 261, so two of the 30 events remain for the next answer.
    EXPECT_EQ(console.Answer(DisplayFrame(1, 1, "", 255))[3], 28 * kBlockSize);
    EXPECT_EQ(console.PendingEvents(), 2u);
}

// --- the line ----------------------------------------------------------------------

class SimBusTest : public ::testing::Test {
  protected:
    // The members' own initializers have run by now, so host_ is already open. Speed and parity
    // have to match what the consoles expect, or they make nothing of the frames.
    SimBusTest() { host_->ApplySettings({kBaud, Parity::kEven, 8, StopBits::kOne}); }

    // Transmits with RTS up and drops RTS once the whole echo is back.
    void Send(const Bytes& frame) {
        // Echoes accumulate over the whole test, so a second Send must count from the present
        // total and not from zero.
        const std::size_t before = bus_.Echoes().size();
        // RTS has to be up before the write, since bytes written with it off never get onto the
        // line. It has to drop afterwards, because an answer that meets a raised RTS is garbled.
        host_->SetRts(true);
        host_->Write(frame.data(), frame.size(), 1s);
        ASSERT_TRUE(WaitFor([&] { return bus_.Echoes().size() == before + frame.size(); }));
        host_->SetRts(false);
    }

    // Waits until the host has heard `count` bytes in all and returns them.
    Bytes HeardWhenComplete(std::size_t count) {
        // What the host heard is never reset: it holds echoes as well as answers, so callers pass
        // the sum of everything since the start. The result may be longer than count, and
        // comparing it whole also catches stray bytes. EXPECT is used because ASSERT cannot appear
        // in a function that returns a value.
        EXPECT_TRUE(WaitFor([&] { return bus_.HostHeard().size() >= count; }));
        return bus_.HostHeard();
    }

    // The bus is declared before the device opened on it, so it is built first and destroyed last.
    SimBus bus_{kBaud};
    std::unique_ptr<SerialDevice> host_ = bus_.OpenHostDevice();
};

TEST_F(SimBusTest, EchoComesBackInOrderOneCharacterTimeApart) {
    const Bytes bytes{0x10, 0x00, 0xFF, 0x03, 0x42};
    // Taken before anything is sent, so it is a true lower bound for the start of transmission.
    // The byte at index 4 may then not echo before five character times have passed, about 955 µs
    // with 11 bits a character at 57600 baud.
    const auto queued = Clock::now();
    Send(bytes);
    const auto echoes = bus_.Echoes();
    ASSERT_EQ(echoes.size(), bytes.size());
    for (std::size_t i = 0; i < echoes.size(); ++i) {
        EXPECT_EQ(echoes[i].value, bytes[i]);
        // Never before its last bit can have left.
        EXPECT_GE(echoes[i].at, queued + bus_.CharTime() * static_cast<int>(i + 1));
        if (i > 0) {
            EXPECT_GE(echoes[i].at, echoes[i - 1].at);
        }
    }
    const auto edges = bus_.RtsEdges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].on);
    EXPECT_FALSE(edges[1].on);
    EXPECT_LE(echoes.back().at, edges[1].at);
    Bytes got(bytes.size());
    EXPECT_EQ(host_->Read(got.data(), got.size()), bytes.size());
    EXPECT_EQ(got, bytes);
}

TEST_F(SimBusTest, BytesSentWithRtsOffNeverReachTheLine) {
    SimConsole console = bus_.AttachConsole(1);
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    host_->Write(frame.data(), frame.size(), 1s);
    // Noise outlasting the frame: once it is heard, the frame's time is over.
    const Bytes noise(frame.size() + 1, 0x77);
    bus_.InjectNoise(noise);
    ASSERT_EQ(HeardWhenComplete(noise.size()), noise);
    EXPECT_TRUE(bus_.Echoes().empty());
    EXPECT_EQ(console.FrameCount(), 0u);
}

TEST_F(SimBusTest, OnlyOneHostDeviceAtATime) {
    EXPECT_EQ(bus_.OpenHostDevice(), nullptr);
    // The fixture already holds the one host device; destroying it is what frees the bus for the
    // next open.
    host_.reset();
    EXPECT_NE(bus_.OpenHostDevice(), nullptr);
}

TEST_F(SimBusTest, ConsoleShowsItsDisplayFrameAndAnswersAfterRtsDrops) {
    SimConsole console = bus_.AttachConsole(3);
    SimConsole other = bus_.AttachConsole(4);
    console.PressKey(5);
    console.PresentIButton({1, 2, 3, 4, 5, 6, 7, 8});
    // In the one-byte code page this is two rows of 20 characters with a carriage return between
    // them, 41 bytes. DisplayLines splits at that return, so index 1 is the second row.
    const auto text = "   Здравствуйте!    \r  Поднесите  ключ   "_cp;
    const Bytes frame = DisplayFrame(2, 3, text, 255);
    Send(frame);
    const Bytes answer =
        BuildFrame(2, 3, kPollCommand, {1, 5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(HeardWhenComplete(frame.size() + answer.size()), Concat({frame, answer}));
    EXPECT_EQ(console.DisplayUtf8(), "   Здравствуйте!    \r  Поднесите  ключ   ");
    EXPECT_EQ(console.DisplayLines()[1], "  Поднесите  ключ   "_cp);
    EXPECT_EQ(console.Cursor(), 255);
    ASSERT_EQ(console.FrameCount(), 1u);
    EXPECT_TRUE(console.Frames()[0].checksumOk);
    EXPECT_EQ(console.Frames()[0].bytes, frame);
    // The frame is addressed to device 3, so console 4 on the same line does not count it.
    EXPECT_EQ(other.FrameCount(), 0u);
    EXPECT_EQ(console.PendingEvents(), 0u);
}

TEST_F(SimBusTest, FrameWithWrongChecksumIsHeardButNotAnswered) {
    SimConsole console = bus_.AttachConsole(1);
    Bytes bad = DisplayFrame(1, 1, "x", 255);
    // The checksum is the last byte of the frame; flipping one bit spoils it and leaves the length
    // and contents intact, so the console still recognises a whole frame.
    bad.back() ^= 0x01;
    Send(bad);
    ASSERT_TRUE(WaitFor([&] { return console.FrameCount() == 1; }));
    EXPECT_FALSE(console.Frames()[0].checksumOk);
    EXPECT_TRUE(console.Display().empty());
    // The retry is answered, and nothing came between the two echoes.
    const Bytes good = DisplayFrame(1, 1, "x", 255);
    Send(good);
    const Bytes answer = BuildFrame(1, 1, kPollCommand, {});
    EXPECT_EQ(HeardWhenComplete(bad.size() + good.size() + answer.size()),
              Concat({bad, good, answer}));
}

TEST_F(SimBusTest, HostWithOtherLineSettingsIsNotUnderstood) {
    SimConsole console = bus_.AttachConsole(1);
    host_->ApplySettings({kBaud, Parity::kNone, 8, StopBits::kOne});
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    Send(frame);
    EXPECT_EQ(bus_.HostHeard(), frame);   // its own echo is fine
    EXPECT_EQ(console.FrameCount(), 0u);  // heard in the same instant as the echo
}

// --- faults ------------------------------------------------------------------------

TEST_F(SimBusTest, SilentConsoleKeepsItsEventsForTheRetry) {
    SimConsole console = bus_.AttachConsole(1);
    console.SetFault(Fault::kSilent, 1);
    console.PressKey(9);
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    Send(frame);
    // The first frame must have used up the one-time fault before it is sent again. The retry
    // keeps its toggle, yet key 9 must still be in the answer, as nothing was sent the first time.
    ASSERT_TRUE(WaitFor([&] { return console.FrameCount() == 1; }));
    Send(frame);
    const Bytes answer = BuildFrame(1, 1, kPollCommand, {1, 9, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(HeardWhenComplete(2 * frame.size() + answer.size()), Concat({frame, frame, answer}));
    EXPECT_EQ(console.Answers(), std::vector<Bytes>{answer});
}

TEST_F(SimBusTest, BadChecksumAnswerIsOffByOne) {
    SimConsole console = bus_.AttachConsole(1);
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    console.SetFault(Fault::kBadChecksum);
    Send(frame);
    Bytes answer = BuildFrame(1, 1, kPollCommand, {});
    answer.back() = static_cast<uint8_t>(answer.back() + 1);
    EXPECT_EQ(HeardWhenComplete(frame.size() + answer.size()), Concat({frame, answer}));
}

TEST_F(SimBusTest, TruncatedAnswerIsSentWholeOnTheRetry) {
    SimConsole console = bus_.AttachConsole(1);
    console.SetFault(Fault::kTruncated, 1);
    console.PressKey(2);
    const Bytes frame = DisplayFrame(2, 1, "x", 255);
    const Bytes answer = BuildFrame(2, 1, kPollCommand, {1, 2, 0, 0, 0, 0, 0, 0, 0});
    // Cutting two bytes removes the end byte and the checksum, leaving 14 of the answer's 16
    // bytes.
    const Bytes truncated(answer.begin(), answer.end() - 2);
    Send(frame);
    // The shortened answer has to be heard in full before the retry raises RTS, or the two would
    // collide on the line.
    ASSERT_EQ(HeardWhenComplete(frame.size() + truncated.size()), Concat({frame, truncated}));
    Send(frame);
    EXPECT_EQ(HeardWhenComplete(2 * frame.size() + truncated.size() + answer.size()),
              Concat({frame, truncated, frame, answer}));
}

TEST_F(SimBusTest, EarlyAnswerCollidesWithTheRaisedRts) {
    SimConsole console = bus_.AttachConsole(1);
    console.SetFault(Fault::kEarlyAnswer);
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    Send(frame);  // RTS stays up until the whole echo is back: the answer has begun
    const Bytes answer = BuildFrame(1, 1, kPollCommand, {});
    const Bytes heard = HeardWhenComplete(frame.size() + answer.size());
    ASSERT_EQ(heard.size(), frame.size() + answer.size());
    EXPECT_EQ(Bytes(heard.begin(), heard.begin() + static_cast<long>(frame.size())), frame);
    // Just the first byte is compared, because how much of the rest is garbled depends on when RTS
    // drops. The console's own record of its answer stays undamaged.
    EXPECT_NE(heard[frame.size()], answer[0]);
    EXPECT_EQ(console.Answers(), std::vector<Bytes>{answer});
}

TEST_F(SimBusTest, NoiseIsHeardAndGarblesWhatItMeets) {
    bus_.InjectNoise({0x01, 0x02});
    ASSERT_EQ(HeardWhenComplete(2), (Bytes{0x01, 0x02}));
    // Noise while the host drives the line corrupts both. The noise starts
    // first and lasts well past the frame, so a slow test thread cannot let
    // the frame's first byte slip out before it.
    SimConsole console = bus_.AttachConsole(1);
    const Bytes frame = DisplayFrame(1, 1, "x", 255);
    host_->SetRts(true);
    // The frame is 10 bytes, so this is 200 bytes of noise, about 38 ms on the line. Send cannot
    // be used here, since the noise must go in between raising RTS and writing.
    bus_.InjectNoise(Bytes(20 * frame.size(), 0x00));
    host_->Write(frame.data(), frame.size(), 1s);
    // Echoes count the host's own bytes even when they come back damaged, and leave out the noise,
    // so the total is exactly the frame's size.
    ASSERT_TRUE(WaitFor([&] { return bus_.Echoes().size() == frame.size(); }));
    host_->SetRts(false);
    EXPECT_NE(bus_.Echoes()[0].value, frame[0]);
    EXPECT_EQ(console.FrameCount(), 0u);
}

// --- the serial port on the bus ------------------------------------------------------

using test::CollectingPort;

TEST(SimPortsTest, SerialPortExchangesAFrameWithAConsole) {
    SimBus bus(kBaud);
    SimPorts ports;
    // The 4 is the COM number the port is opened by; the console's address on the bus, 2, is
    // independent of it. Port 5 was never added, so opening it throws.
    ports.Add(4, bus);
    SimConsole console = bus.AttachConsole(2);
    console.PressKey(16);

    EXPECT_THROW(SerialPort missing(5, ports.Devices()), EOpenPortFail);
    CollectingPort port(4, ports.Devices());
    // A port does not open at the bus's speed or with even parity, so both are set before the
    // first byte goes out.
    port.SetBaudRate(kBaud);
    port.SetParity(Parity::kEven);
    const Bytes frame = DisplayFrame(1, 2, "PIN:\r\x10\x10", 21);
    port.SetRts(true);
    port.PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
    // Here the echo is awaited in the port's received bytes, not in the bus's record. RTS stays up
    // until all 16 bytes are back, and the 16-byte answer then follows them in the same buffer.
    ASSERT_TRUE(WaitFor([&] { return port.Received().size() >= frame.size(); }));
    port.SetRts(false);
    const Bytes answer = BuildFrame(1, 2, kPollCommand, {1, 16, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return port.Received().size() >= frame.size() + answer.size(); }));
    EXPECT_EQ(port.Received(), Concat({frame, answer}));
    EXPECT_EQ(console.Display(), "PIN:\r\x10\x10");
    EXPECT_EQ(console.Cursor(), 21);
}

}  // namespace
}  // namespace ormisto::simbus
