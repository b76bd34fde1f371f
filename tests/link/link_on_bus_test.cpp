// The link driver on the simulated half-duplex line: echo, RTS, answers,
// silence, faults, and the display sender on top of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/text.h"
#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "session/lines.h"
#include "simbus/sim_bus.h"
#include "station/host_callback.h"
#include "station/station_link.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using ::testing::HasSubstr;

constexpr uint32_t kBaud = 38400;
constexpr uint8_t kPort = 1;

// The bus's host device with an RTS that can be made to fail.
class RtsFaultDevice : public SerialDevice {
  public:
    RtsFaultDevice(std::unique_ptr<SerialDevice> inner, std::atomic<bool>& failRaise,
                   std::atomic<bool>& failDrop, std::atomic<bool>& failWrite, Event& writesOpen)
        : inner_(std::move(inner)),
          failRaise_(failRaise),
          failDrop_(failDrop),
          failWrite_(failWrite),
          writesOpen_(writesOpen) {}

    bool SetQueueSizes(uint16_t in, uint16_t out) override {
        return inner_->SetQueueSizes(in, out);
    }
    LineSettings GetSettings() override { return inner_->GetSettings(); }
    bool ApplySettings(const LineSettings& s) override { return inner_->ApplySettings(s); }
    WaitResult WaitEvent() override { return inner_->WaitEvent(); }
    void Cancel() override {
        writesOpen_.Set();
        inner_->Cancel();
    }
    std::size_t Read(uint8_t* buffer, std::size_t max) override {
        return inner_->Read(buffer, max);
    }
    std::size_t Write(const uint8_t* data, std::size_t count,
                      std::chrono::milliseconds bound) override {
        // A writer thread the machine does not let run: nothing leaves until
        // the gate opens (or the port stops).
        writesOpen_.WaitForever();
        return failWrite_ ? 0 : inner_->Write(data, count, bound);
    }
    std::size_t ClearErrors() override { return inner_->ClearErrors(); }
    void PurgeInput() override { inner_->PurgeInput(); }
    bool SetRts(bool on) override {
        if (on ? failRaise_.load() : failDrop_.load()) return false;
        return inner_->SetRts(on);
    }

  private:
    std::unique_ptr<SerialDevice> inner_;
    std::atomic<bool>& failRaise_;
    std::atomic<bool>& failDrop_;
    std::atomic<bool>& failWrite_;
    Event& writesOpen_;
};

class LinkOnBus : public ::testing::Test {
  protected:
    LinkOnBus() { AddConsole(1); }
    ~LinkOnBus() override { driver.reset(); }

    // The bus's host end, with the faults the test switches on.
    std::unique_ptr<SerialDevice> OpenFaultyDevice(uint16_t port) {
        if (port != kPort) return nullptr;
        auto device = bus.OpenHostDevice();
        if (!device) return nullptr;
        return std::make_unique<RtsFaultDevice>(std::move(device), failRaise, failDrop, failWrite,
                                                writesOpen);
    }

    void AddConsole(uint8_t num) {
        Console& c = consoles.emplace_back();
        c.Com = kPort;
        c.Num = num;
        c.Toggle = 1;
    }
    LinkDriver& Driver() {
        if (!driver) {
            auto opened = std::make_unique<SerialPort>(
                kPort, [this](uint16_t port) { return OpenFaultyDevice(port); });
            comPort = opened.get();
            driver = std::make_unique<LinkDriver>(std::move(opened), kBaud, root.Log(), timing);
        }
        return *driver;
    }
    // The port under the driver, for what only the serial port tells.
    SerialPort& Port() {
        Driver();
        return *comPort;
    }
    // One exchange as the display sender makes it, errors passing through.
    uint16_t Send(uint8_t index, std::string_view text = "abc") {
        Console& c = consoles[index];
        const ExchangeResult result =
            Driver().Exchange(c.Num, c.Toggle, text, kNoCursor, {kPollCommand, c.EchoesToggle});
        NoteExchange(c, index, result, Driver().Log());
        return result.status;
    }
    Bytes Frame(uint8_t index, std::string_view text = "abc") const {
        return BuildTextFrame(consoles[index].Toggle, consoles[index].Num, kPollCommand, text,
                              kNoCursor);
    }

    test::TempRoot root;
    simbus::SimBus bus{kBaud};
    std::atomic<bool> failRaise{false};
    std::atomic<bool> failDrop{false};
    std::atomic<bool> failWrite{false};
    Event writesOpen{Event::Reset::Manual, true};
    // The line's own waits unless a test shortens them before the driver is made.
    LinkTiming timing;
    std::deque<Console> consoles;
    std::unique_ptr<LinkDriver> driver;
    SerialPort* comPort = nullptr;
};

TEST_F(LinkOnBus, OpensTheLineForTheConsoles) {
    LinkDriver& d = Driver();
    EXPECT_TRUE(Port().Opened());
    EXPECT_EQ(Port().BaudRate(), kBaud);
    EXPECT_EQ(Port().Parity(), Parity::kEven);
    EXPECT_EQ(Port().DataBits(), 8);
    EXPECT_EQ(Port().StopBits(), StopBits::kOne);
    EXPECT_FALSE(bus.Rts());
    EXPECT_EQ(d.Status(), kStatusOk);
    EXPECT_EQ(d.RxState(), FrameReceiver::kHunt);
    EXPECT_EQ(d.GetPacket().Len, 0);
    EXPECT_EQ(d.GetVersion(), "v1.0#ЛУМРА"_cp);
}

TEST_F(LinkOnBus, RtsDropsOnTheLastEchoByte) {
    simbus::SimConsole console = bus.AttachConsole(1);
    const std::string text = NormaliseDisplayText("   Здравствуйте!   \r  Поднесите  ключ"_cp);
    const Bytes frame = Frame(0, text);
    ASSERT_EQ(frame.size(), 50u);
    Driver();
    bus.ClearRecords();
    ASSERT_EQ(Send(0, text), kStatusOk);

    // Every byte of the frame reached the line: RTS was still up for the last one.
    const auto echoes = bus.Echoes();
    ASSERT_GE(echoes.size(), frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(echoes[i].value, frame[i]) << i;
    ASSERT_EQ(console.FrameCount(), 1u);
    EXPECT_TRUE(console.Frames()[0].checksumOk);

    const auto edges = bus.RtsEdges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].on);
    EXPECT_FALSE(edges[1].on);
    EXPECT_GE(edges[1].at, echoes[frame.size() - 1].at);
    EXPECT_FALSE(bus.Rts());
    EXPECT_EQ(console.Display(), text);
}

TEST_F(LinkOnBus, AnsweringConsoleGivesItsFrameAndTheNextToggle) {
    simbus::SimConsole console = bus.AttachConsole(1);
    console.PressKey(5);
    console.PresentIButton({1, 2, 3, 4, 5, 6, 7, 8});

    ASSERT_EQ(Send(0), kStatusOk);
    ASSERT_EQ(console.Answers().size(), 1u);
    const Bytes answer = console.Answers()[0];
    EXPECT_EQ(answer.size(), 7u + 18u);
    EXPECT_EQ(Driver().GetPacket().Data, answer);
    EXPECT_EQ(Driver().GetPacket().Len, 25);
    EXPECT_EQ(consoles[0].Toggle, 2);

    // The next poll goes out with the other toggle and gets an empty answer.
    EXPECT_EQ(Frame(0)[1], 2);
    ASSERT_EQ(Send(0), kStatusOk);
    EXPECT_EQ(consoles[0].Toggle, 1);
    EXPECT_EQ(console.Frames().back().bytes, BuildTextFrame(2, 1, kPollCommand, "abc", kNoCursor));
    const FramePacket empty = Driver().GetPacket();
    EXPECT_EQ(empty.Len, 7);
    EXPECT_EQ(empty.Data[3], 0);
    EXPECT_EQ(empty.Data, console.Answers().back());
}

// The exchange decodes its answer: the keys and the iButton come back with
// it, in the order the console sent them; a silent console brings none.
TEST_F(LinkOnBus, TheAnswersKeysComeBackDecodedWithTheExchange) {
    simbus::SimConsole console = bus.AttachConsole(1);
    console.PressKey(5);
    console.QueueKeyPair(7, 1);  // a pair with a flag carries nothing
    console.PresentIButton({0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A, 0, 0});
    console.PressKey(kEnter);
    const Console& c = consoles[0];
    ExchangeResult result =
        Driver().Exchange(c.Num, c.Toggle, "abc", kNoCursor, {kPollCommand, c.EchoesToggle});
    ASSERT_EQ(result.status, kStatusOk);
    EXPECT_EQ(result.keys,
              (std::vector<KeyEvent>{KeyEvent::Key(5), KeyEvent::IButton("00000A1B2C3D4E5F"),
                                     KeyEvent::Key(kEnter)}));
    console.SetFault(simbus::Fault::kSilent);
    result = Driver().Exchange(c.Num, c.Toggle, "abc", kNoCursor, {kPollCommand, false, 1});
    EXPECT_EQ(result.status, kStatusSilent);
    EXPECT_TRUE(result.keys.empty());
}

TEST_F(LinkOnBus, AnswerFromAnotherDeviceNumberIsNotTakenAndTheFrameIsSentAgain) {
    // Device 1 is polled and keeps quiet the first time; device 9 answers in
    // its place once RTS is down. Device 1 answers the repeated frame.
    simbus::SimConsole console = bus.AttachConsole(1);
    console.SetFault(simbus::Fault::kSilent, 1);
    console.PressKey(3);
    const Bytes foreign{0x10, 0x01, 0x09, 0x09, 0x0D, 0x01, 0x10, 0x00,
                        0,    0,    0,    0,    0,    0,    0x03, 0x31};
    ASSERT_EQ(CheckSum(foreign.data(), foreign.size() - 2), foreign.back());
    // Long enough for the injection to land inside the first wait on a busy machine.
    timing.answerWait = std::chrono::milliseconds(1000);
    const std::size_t frameSize = Frame(0).size();
    Driver();
    bus.ClearRecords();
    std::thread answering([&] {
        if (test::WaitFor([&] { return bus.Echoes().size() >= frameSize && !bus.Rts(); }))
            bus.InjectNoise(foreign);
    });
    const uint16_t status = Send(0);
    answering.join();
    EXPECT_EQ(status, kStatusOk);
    ASSERT_EQ(console.FrameCount(), 2u);
    EXPECT_EQ(console.Frames()[0].bytes, console.Frames()[1].bytes);
    ASSERT_EQ(console.Answers().size(), 1u);
    EXPECT_EQ(Driver().GetPacket().Data, console.Answers()[0]);
    EXPECT_EQ(Driver().GetPacket().Data[2], 1);
    EXPECT_THAT(root.LogUtf8(), HasSubstr("ответ чужого пульта: номер 9 вместо 1"));
}

std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A console answering under another number does so on every try: the log
// gets the first as it always did and the rest as one line. A console that
// answers for itself again is remembered for ten minutes, in case it goes
// back to the other number; the summary comes when the driver goes sooner.
TEST_F(LinkOnBus, RepeatedForeignAnswersAreOneLineAndASummary) {
    simbus::SimConsole console = bus.AttachConsole(1);
    constexpr std::size_t kForeignTries = 3;
    console.SetFault(simbus::Fault::kSilent, kForeignTries);
    const Bytes foreign{0x10, 0x01, 0x09, 0x09, 0x0D, 0x01, 0x10, 0x00,
                        0,    0,    0,    0,    0,    0,    0x03, 0x31};
    timing.answerWait = std::chrono::milliseconds(1000);
    const std::size_t frameSize = Frame(0).size();
    Driver();
    bus.ClearRecords();
    std::thread answering([&] {
        for (std::size_t k = 1; k <= kForeignTries; ++k) {
            if (!test::WaitFor([&] { return bus.Echoes().size() >= k * frameSize && !bus.Rts(); }))
                return;
            bus.InjectNoise(foreign);
        }
    });
    const uint16_t status = Send(0);
    answering.join();
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(console.FrameCount(), kForeignTries + 1);
    EXPECT_EQ(Count(root.LogUtf8(), "\r\n"), 1u) << root.LogUtf8();
    driver.reset();
    const std::string log = root.LogUtf8();
    EXPECT_EQ(Count(log, "\r\n"), 2u) << log;
    EXPECT_THAT(log, HasSubstr(" - ответ чужого пульта: номер 9 вместо 1\r\n"));
    EXPECT_THAT(log, HasSubstr(" - ответ чужого пульта вместо 1 (COM" + std::to_string(kPort) +
                               "): повторилось 2 раза за 1 мин\r\n"));
}

// The other console answers on and off: one visit its answer comes first,
// the next the polled console's own. One line for all of it, not one a time.
TEST_F(LinkOnBus, ForeignAnswersOnAndOffAreOneLine) {
    simbus::SimConsole console = bus.AttachConsole(1);
    const Bytes foreign{0x10, 0x01, 0x09, 0x09, 0x0D, 0x01, 0x10, 0x00,
                        0,    0,    0,    0,    0,    0,    0x03, 0x31};
    timing.answerWait = std::chrono::milliseconds(1000);
    Driver();
    constexpr int kOnsets = 5;
    for (int k = 0; k < kOnsets; ++k) {
        SCOPED_TRACE(k);
        // The polled console misses the first try, which the other one answers.
        console.SetFault(simbus::Fault::kSilent, 1);
        bus.ClearRecords();
        const std::size_t frameSize = Frame(0).size();
        std::thread answering([&] {
            if (test::WaitFor([&] { return bus.Echoes().size() >= frameSize && !bus.Rts(); }))
                bus.InjectNoise(foreign);
        });
        EXPECT_EQ(Send(0), kStatusOk);
        answering.join();
        EXPECT_EQ(Send(0), kStatusOk);  // its own answer at once
    }
    const std::string log = root.LogUtf8();
    EXPECT_EQ(Count(log, "ответ чужого пульта"), 1u) << log;
}

TEST_F(LinkOnBus, FrameStillGoingOutIsNotTakenForTheAnswer) {
    // The writer thread is held up past the echo's bound, so tries pile up in
    // the transmit ring and then leave back to back. The frames' echo must be
    // counted whole: a silent console stays silent, whatever the frames carry.
    simbus::SimConsole console = bus.AttachConsole(1);
    console.SetFault(simbus::Fault::kSilent);
    timing = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    const std::size_t frameSize = Frame(0).size();
    Driver();
    writesOpen.ResetEvent();
    std::thread releasing([&] {
        test::WaitFor([&] { return Port().TxRing().Count() >= 3 * frameSize; });
        writesOpen.Set();
    });
    const uint16_t status = Send(0);
    releasing.join();
    EXPECT_EQ(status, kStatusSilent);
    EXPECT_EQ(Driver().GetPacket().Len, 0);
    EXPECT_TRUE(test::WaitFor([&] { return console.FrameCount() == 11u; }));
    EXPECT_TRUE(test::WaitFor([&] { return !bus.Rts(); }));
    EXPECT_EQ(root.LogUtf8(), "");
}

TEST_F(LinkOnBus, SilentConsoleGetsElevenIdenticalFrames) {
    simbus::SimConsole console = bus.AttachConsole(1);
    console.SetFault(simbus::Fault::kSilent);
    const Bytes frame = Frame(0);
    // The real 100 ms wait: about 1.1 s.
    EXPECT_EQ(Send(0), kStatusSilent);
    const auto frames = console.Frames();
    ASSERT_EQ(frames.size(), 11u);
    for (const auto& heard : frames) EXPECT_EQ(heard.bytes, frame);
    // No frame ever began on the line: the toggle becomes 0 xor 3.
    EXPECT_EQ(consoles[0].Toggle, 3);
    EXPECT_EQ(Driver().GetPacket().Len, 0);
    EXPECT_FALSE(bus.Rts());
}

TEST_F(LinkOnBus, SilenceAfterAnAnswerFlipsTheLastToggleHeard) {
    simbus::SimConsole console = bus.AttachConsole(1);
    // The line's own 100 ms: a shorter wait would make a busy machine's slow
    // answers look like silence.
    ASSERT_EQ(Send(0), kStatusOk);
    const Bytes good = Driver().GetPacket().Data;
    ASSERT_EQ(consoles[0].Toggle, 2);
    const std::size_t heard = console.FrameCount();
    console.SetFault(simbus::Fault::kSilent);
    EXPECT_EQ(Send(0), kStatusSilent);
    // ... and the last frame may still be leaving when the driver gives up on
    // its echo.
    EXPECT_TRUE(test::WaitFor([&] { return console.FrameCount() >= heard + 11; }));
    EXPECT_EQ(console.FrameCount(), heard + 11);
    EXPECT_EQ(consoles[0].Toggle, 1 ^ 3);
    EXPECT_EQ(Driver().GetPacket().Data, good);
}

TEST_F(LinkOnBus, WrongChecksumEndsTheExchangeAtOnce) {
    simbus::SimConsole console = bus.AttachConsole(1);
    ASSERT_EQ(Send(0), kStatusOk);
    const FramePacket good = Driver().GetPacket();

    console.PressKey(7);
    console.SetFault(simbus::Fault::kBadChecksum, 1);
    const uint8_t toggle = consoles[0].Toggle;
    EXPECT_EQ(Send(0), kStatusBadChecksum);
    EXPECT_EQ(console.FrameCount(), 2u);
    EXPECT_EQ(Driver().GetPacket().Data, good.Data);
    EXPECT_EQ(Driver().Status(), kStatusBadChecksum);
    // The garbled answer's keys are asked for again with the same toggle.
    EXPECT_EQ(consoles[0].Toggle, toggle);
    EXPECT_EQ(Send(0), kStatusOk);
    const FramePacket again = Driver().GetPacket();
    ASSERT_GE(again.Len, 7);
    EXPECT_EQ(again.Data[5], 1);
    EXPECT_EQ(again.Data[6], 7);
}

TEST_F(LinkOnBus, TruncatedAnswerIsRetriedWithTheSameFrame) {
    simbus::SimConsole console = bus.AttachConsole(1);
    console.PressKey(4);
    console.SetFault(simbus::Fault::kTruncated, 1);
    timing.answerWait = std::chrono::milliseconds(30);
    EXPECT_EQ(Send(0), kStatusOk);
    const auto frames = console.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, frames[1].bytes);
    // The console repeats the answer the driver missed: the key is not lost.
    const FramePacket packet = Driver().GetPacket();
    ASSERT_EQ(packet.Len, 16);
    EXPECT_EQ(packet.Data[5], 1);
    EXPECT_EQ(packet.Data[6], 4);
}

TEST_F(LinkOnBus, NoiseBetweenExchangesIsDropped) {
    simbus::SimConsole console = bus.AttachConsole(1);
    ASSERT_EQ(Send(0), kStatusOk);
    const Bytes good = Driver().GetPacket().Data;

    // A whole well-formed answer as noise, then stray start bytes.
    const Bytes fake{0x10, 0x01, 0x04, 0x00, 0x00, 0x03, 0x05};  // to no console
    const auto heardBefore = bus.HostHeard().size();
    bus.InjectNoise(fake);
    bus.InjectNoise({0x10, 0x10, 0xFF});
    ASSERT_TRUE(test::WaitFor([&] { return bus.HostHeard().size() == heardBefore + 10; }));
    EXPECT_EQ(Driver().GetPacket().Data, good);
    EXPECT_EQ(Driver().Status(), kStatusOk);

    console.PressKey(2);
    ASSERT_EQ(Send(0), kStatusOk);
    EXPECT_EQ(Driver().GetPacket().Data, console.Answers().back());
    EXPECT_EQ(console.FrameCount(), 2u);
}

TEST_F(LinkOnBus, ClosedPortFailsOutOfExchangeAndSilentlyInTheSender) {
    bus.AttachConsole(1);
    Port().Close();
    try {
        Send(0);
        ADD_FAILURE() << "Exchange on a closed port returned";
    } catch (const EPortNotOpen& e) {
        EXPECT_STREQ(e.what(), "Port COM1 not open");
    }
    EXPECT_NO_THROW(SendToConsole(driver.get(), consoles, 0, kPollCommand, "abc", kNoCursor));
    EXPECT_EQ(root.LogUtf8(), "");
}

TEST_F(LinkOnBus, PortZeroHasNoRtsToSwitch) {
    try {
        LinkDriver none(0, kBaud, root.Log());
        ADD_FAILURE() << "a driver on port 0 was made";
    } catch (const ESerialIO& e) {
        EXPECT_EQ(Cp1251ToUtf8(e.what()), "Не удается переключить RTS");
    }
}

TEST_F(LinkOnBus, RtsThatCannotBeRaisedFailsOutOfExchange) {
    simbus::SimConsole console = bus.AttachConsole(1);
    Driver();
    failRaise = true;
    try {
        Send(0);
        ADD_FAILURE() << "Exchange returned";
    } catch (const ESerialIO& e) {
        EXPECT_EQ(Cp1251ToUtf8(e.what()), "Не удается переключить RTS");
    }
    EXPECT_NO_THROW(SendToConsole(driver.get(), consoles, 0, kPollCommand, "abc", kNoCursor));
    EXPECT_EQ(console.FrameCount(), 0u);
    failRaise = false;
    EXPECT_EQ(Send(0), kStatusOk);
}

TEST_F(LinkOnBus, RtsThatCannotBeDroppedIsLoggedByTheReceiver) {
    simbus::SimConsole console = bus.AttachConsole(1);
    timing.answerWait = std::chrono::milliseconds(10);
    Driver();
    failDrop = true;
    // RTS stays up, so the console never answers; the event thread logs why.
    EXPECT_EQ(Send(0), kStatusSilent);
    EXPECT_TRUE(bus.Rts());
    EXPECT_THAT(root.LogUtf8(), HasSubstr("ошибка разбора буфера: Не удается переключить RTS"));
    failDrop = false;
    EXPECT_EQ(Send(0), kStatusOk);
    EXPECT_FALSE(bus.Rts());
}

TEST_F(LinkOnBus, RtsThatCannotBeDroppedFailsTheDriversCreation) {
    failDrop = true;
    EXPECT_THROW(Driver(), ESerialIO);
}

TEST_F(LinkOnBus, FrameThePortCannotQueueEndsAsSilence) {
    simbus::SimConsole console = bus.AttachConsole(1);
    timing = {std::chrono::milliseconds(2), std::chrono::milliseconds(2)};
    failWrite = true;
    // Nothing leaves, so the transmit ring fills up and queuing fails; that is
    // no error of Exchange, and the wait then runs out as for a silent console.
    const std::string text(kMaxDisplayText, 'x');
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Send(0, text), kStatusSilent);
    EXPECT_EQ(Port().TxRing().Count(), 15u * (text.size() + kDisplayOverhead));
    EXPECT_EQ(console.FrameCount(), 0u);
}

TEST_F(LinkOnBus, SenderShowsTheTextInTheConsolesForm) {
    simbus::SimConsole console = bus.AttachConsole(1);
    Driver();
    SendToConsole(driver.get(), consoles, 0, kPollCommand, "AB\r\nCD", 21);
    EXPECT_EQ(console.Display(), "AB" + std::string(18, ' ') + "\rCD" + std::string(18, ' '));
    EXPECT_EQ(console.Cursor(), 21);
    EXPECT_EQ(console.Frames().back().bytes.size(), 50u);
    EXPECT_EQ(consoles[0].Toggle, 2);
    // Each poll flips the toggle the sender takes from the console's record.
    SendToConsole(driver.get(), consoles, 0, kPollCommand, " Произведите отпуск \r"_cp, kNoCursor);
    EXPECT_EQ(console.Frames().back().bytes[1], 2);
    EXPECT_EQ(console.DisplayUtf8(), " Произведите отпуск \r" + std::string(20, ' '));
    EXPECT_EQ(consoles[0].Toggle, 1);
}

TEST_F(LinkOnBus, SenderIgnoresWhatItCannotReach) {
    simbus::SimConsole console = bus.AttachConsole(1);
    Driver();
    EXPECT_NO_THROW(SendToConsole(nullptr, consoles, 0, kPollCommand, "abc", kNoCursor));
    EXPECT_NO_THROW(SendToConsole(driver.get(), consoles, 5, kPollCommand, "abc", kNoCursor));
    EXPECT_NO_THROW(
        SendToConsole(driver.get(), consoles, 0, kPollCommand, std::string(300, 'x'), kNoCursor));
    EXPECT_EQ(console.FrameCount(), 0u);
}

}  // namespace
}  // namespace ormisto

namespace ormisto {
namespace {

TEST(SendToConsoleTable, PollsThroughTheDriverOfTheConsolesChannel) {
    test::TempRoot root;
    simbus::SimBus bus(kBaud);
    simbus::SimPorts ports;
    ports.Add(kPort, bus);
    simbus::SimConsole sim = bus.AttachConsole(4);

    ConsoleTable table(root.Log());
    Console& console = table.Items.emplace_back();
    console.Com = kPort;
    console.Num = 4;
    console.Toggle = 1;
    const HostCallback dispenserStart;
    StationLinkWatch link(root.Log());
    ConsoleLines lines(table, dispenserStart, link, root.Log());
    lines.Line(kPort).Used = true;
    lines.Line(kPort).Consoles = {0};
    lines.Line(kPort).Driver = std::make_unique<LinkDriver>(
        std::make_unique<SerialPort>(kPort, ports.Devices()), kBaud, root.Log());

    SendToConsole(lines, kPort, 0, kPollCommand, "   Здравствуйте!   \r  Поднесите  ключ"_cp,
                  kNoCursor);
    EXPECT_EQ(sim.DisplayUtf8(), "   Здравствуйте!    \r  Поднесите  ключ   ");
    EXPECT_EQ(console.Toggle, 2);
    EXPECT_EQ(sim.Frames().back().bytes.size(), 50u);

    // A channel without a driver, a port beyond the channels, a console that
    // does not exist: nothing is sent and nothing is thrown.
    EXPECT_NO_THROW(SendToConsole(lines, 2, 0, kPollCommand, "abc", kNoCursor));
    EXPECT_NO_THROW(SendToConsole(lines, 11, 0, kPollCommand, "abc", kNoCursor));
    EXPECT_NO_THROW(SendToConsole(lines, kPort, 3, kPollCommand, "abc", kNoCursor));
    EXPECT_EQ(sim.FrameCount(), 1u);
}

}  // namespace
}  // namespace ormisto
