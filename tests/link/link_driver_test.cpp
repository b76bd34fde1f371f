// The link driver against a port the test drives: no bus, no port threads.
// The fake port hears a frame the moment it is queued and hands the driver its
// echo and the console's scripted answer on the calling thread, so a driver
// whose receiving side waited for the exchange would hang here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "recording_log.h"
#include "serial/com_port.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using ::testing::HasSubstr;

constexpr int32_t kBaud = 38400;
constexpr uint8_t kDevice = 1;

// A console's answer frame with `keys` as its payload, checksum included.
Bytes AnswerFrame(uint8_t toggle, uint8_t device, const Bytes& keys = {}) {
    Bytes frame;
    frame.reserve(keys.size() + kFrameOverhead);
    for (uint8_t b : {kFrameStart, toggle, device, static_cast<uint8_t>(keys.size()), kPollCommand})
        frame.push_back(b);
    for (uint8_t key : keys) frame.push_back(key);
    frame.push_back(kFrameEnd);
    frame.push_back(CheckSum(frame.data(), frame.size() - 1));
    return frame;
}

// What the line carries back after each frame the driver sends: the echo,
// then the scripted replies of that try (none: a silent console).
class FakePort : public LinePort {
  public:
    struct Shared {
        std::deque<std::vector<Bytes>> replies;  // per try; past the script, silence
        std::vector<Bytes> written;
        std::vector<bool> rts;
        bool refuseWrites = false;
        bool echo = true;
        uint32_t baud = 0;
        Parity parity = Parity::kNone;
        uint8_t dataBits = 0;
        StopBits stopBits = StopBits::kTwo;
    };

    explicit FakePort(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

    void SetReceiveSink(ReceiveSink* sink) override { sink_ = sink; }
    void SetBaudRate(uint32_t value) override { s_->baud = value; }
    void SetDataBits(uint8_t value) override { s_->dataBits = value; }
    void SetStopBits(StopBits value) override { s_->stopBits = value; }
    void SetParity(Parity value) override { s_->parity = value; }
    uint32_t BaudRate() const override { return s_->baud; }
    uint16_t PortNumber() const override { return 4; }
    void SetRts(bool on) override { s_->rts.push_back(on); }
    void PutBlock(const uint8_t* data, uint16_t count) override {
        if (s_->refuseWrites) throw EOutputBufferTooSmall("full");
        const Bytes frame(data, data + count);
        s_->written.push_back(frame);
        if (s_->echo) Hear(frame);
        if (s_->replies.empty()) return;
        const std::vector<Bytes> replies = s_->replies.front();
        s_->replies.pop_front();
        for (const Bytes& reply : replies) Hear(reply);
    }
    void FlushInput() override { input_.clear(); }
    void CheckOpen() const override {}
    uint8_t ReadByte() override {
        if (input_.empty()) throw EBufferIsEmpty("empty");
        const uint8_t b = input_.front();
        input_.pop_front();
        return b;
    }
    void Close() override {}
    void Reopen() override {}
    std::string LostReason() const override { return {}; }

  private:
    void Hear(const Bytes& bytes) {
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        if (sink_ != nullptr) sink_->DataReceived(static_cast<uint32_t>(bytes.size()));
    }

    std::shared_ptr<Shared> s_;
    ReceiveSink* sink_ = nullptr;
    std::deque<uint8_t> input_;
};

class LinkDriverTest : public ::testing::Test {
  protected:
    // Silence costs only the shortened waits.
    LinkDriverTest()
        : driver(std::make_unique<FakePort>(line), kBaud, root.Log(),
                 LinkTiming{std::chrono::milliseconds(1), std::chrono::milliseconds(1)}) {}

    ExchangeResult Exchange(uint8_t toggle, ExchangeOptions options = {}) {
        return driver.Exchange(kDevice, toggle, "abc", kNoCursor, options);
    }
    Bytes Frame(uint8_t toggle) const {
        return BuildTextFrame(toggle, kDevice, kPollCommand, "abc", kNoCursor);
    }

    test::TempRoot root;
    std::shared_ptr<FakePort::Shared> line = std::make_shared<FakePort::Shared>();
    LinkDriver driver;
};

TEST_F(LinkDriverTest, SetsTheLineUpForTheConsoles) {
    EXPECT_EQ(line->baud, 38400u);
    EXPECT_EQ(line->parity, Parity::kEven);
    EXPECT_EQ(line->dataBits, 8);
    EXPECT_EQ(line->stopBits, StopBits::kOne);
    EXPECT_EQ(line->rts, (std::vector<bool>{false}));
}

TEST_F(LinkDriverTest, AnAnswerIsTheResultAndFlipsTheToggle) {
    const Bytes answer = AnswerFrame(1, kDevice, {1, 5});
    line->replies = {{answer}};
    const ExchangeResult r = Exchange(1);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.answer.Data, answer);
    EXPECT_EQ(r.answer.Len, static_cast<int32_t>(answer.size()));
    EXPECT_EQ(r.nextToggle, 2);
    EXPECT_TRUE(r.toggleEchoed);
    EXPECT_EQ(r.staleCopies, 0);
    EXPECT_EQ(line->written, (std::vector<Bytes>{Frame(1)}));
    // Raised for the frame, dropped on its last echo byte.
    EXPECT_EQ(line->rts, (std::vector<bool>{false, true, false}));
}

// The next toggle and whether the console echoed it, by what the line brought
// back to a frame sent with toggle 2.
TEST_F(LinkDriverTest, TheNextToggleFollowsWhatWasHeard) {
    struct Case {
        const char* what;
        std::vector<Bytes> replies;
        uint16_t status;
        uint8_t nextToggle;
        bool toggleEchoed;
    };
    Bytes garbled = AnswerFrame(2, kDevice, {1, 7});
    garbled.back() ^= 0xFF;
    const Case cases[] = {
        {"echoing answer", {AnswerFrame(2, kDevice)}, kStatusOk, 1, true},
        {"answer of the old firmware", {AnswerFrame(1, kDevice)}, kStatusOk, 2, false},
        // Garbled: the same toggle again, so the console repeats its keys.
        {"bad checksum", {garbled}, kStatusBadChecksum, 2, false},
        // Silent: the toggle of the last frame that began on the line, flipped.
        {"silence after another's frame", {AnswerFrame(1, 9)}, kStatusSilent, 2, false},
    };
    for (const Case& c : cases) {
        LinkDriverTest::line->replies = {c.replies};
        const ExchangeResult r = Exchange(2, {kPollCommand, false, 1});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.nextToggle, c.nextToggle) << c.what;
        EXPECT_EQ(r.toggleEchoed, c.toggleEchoed) << c.what;
        EXPECT_EQ(r.answer.Len == 0, c.status != kStatusOk) << c.what;
    }
}

TEST_F(LinkDriverTest, ASilentConsoleGetsTheSameFrameEveryTry) {
    const ExchangeResult r = Exchange(1);
    EXPECT_EQ(r.status, kStatusSilent);
    EXPECT_EQ(line->written, std::vector<Bytes>(11, Frame(1)));
    // No frame ever began on the line: 0 xor 3.
    EXPECT_EQ(r.nextToggle, 3);
    EXPECT_EQ(r.answer.Len, 0);
    EXPECT_EQ(line->rts.back(), false);

    line->written.clear();
    EXPECT_EQ(Exchange(1, {kPollCommand, false, 1}).status, kStatusSilent);
    EXPECT_EQ(line->written.size(), 1u);
}

TEST_F(LinkDriverTest, TheRetryThatIsAnsweredEndsTheExchange) {
    line->replies = {{}, {}, {AnswerFrame(1, kDevice)}};
    const ExchangeResult r = Exchange(1);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(line->written.size(), 3u);
}

TEST_F(LinkDriverTest, AnAnswerUnderAnotherNumberIsLoggedAndNotTaken) {
    line->replies = {{AnswerFrame(1, 9)}, {AnswerFrame(1, kDevice)}};
    const ExchangeResult r = Exchange(1);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.answer.Data[2], kDevice);
    EXPECT_EQ(line->written.size(), 2u);
    EXPECT_THAT(root.LogUtf8(), HasSubstr("ответ чужого пульта: номер 9 вместо 1"));
}

// With the toggle checked, a good frame of the polled console carrying the
// other toggle is a copy of an earlier answer: not the answer, counted.
TEST_F(LinkDriverTest, CopiesOfEarlierAnswersAreCountedAndPassedOver) {
    const Bytes copy = AnswerFrame(2, kDevice);
    const Bytes answer = AnswerFrame(1, kDevice, {1, 3});
    line->replies = {{copy}, {copy, answer}};
    const ExchangeResult r = Exchange(1, {kPollCommand, true});
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.answer.Data, answer);
    EXPECT_EQ(r.staleCopies, 2);
    EXPECT_EQ(line->written.size(), 2u);

    // Unchecked, the copy is taken as the answer.
    line->replies = {{copy}};
    EXPECT_EQ(Exchange(1).answer.Data, copy);
}

TEST_F(LinkDriverTest, AFrameThePortRefusesEndsAsSilence) {
    line->refuseWrites = true;
    const ExchangeResult r = Exchange(1, {kPollCommand, false, 2});
    EXPECT_EQ(r.status, kStatusSilent);
    EXPECT_TRUE(line->written.empty());
    // Nothing went out: RTS is back down after each refused frame.
    EXPECT_EQ(line->rts, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(LinkDriverTest, AnInterruptedDriverTriesASilentConsoleOnce) {
    driver.Interrupt();
    EXPECT_EQ(Exchange(1).status, kStatusSilent);
    EXPECT_EQ(line->written.size(), 1u);
    // An answer that came all the same is kept.
    line->replies = {{AnswerFrame(2, kDevice)}};
    EXPECT_EQ(Exchange(2).status, kStatusOk);
}

TEST_F(LinkDriverTest, NoiseAfterTheAnswerLeavesTheResultAsItWas) {
    const Bytes answer = AnswerFrame(1, kDevice, {1, 2});
    const Bytes late = AnswerFrame(1, kDevice, {1, 9});
    line->replies = {{answer, late, {kFrameStart, kFrameStart}}};
    const ExchangeResult r = Exchange(1);
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.answer.Data, answer);
    EXPECT_EQ(driver.GetPacket().Data, answer);
}

// What the display sender writes into the console's record from a result.
TEST(NoteExchange, TheRecordLearnsFromTheResult) {
    struct Case {
        const char* what;
        bool echoesBefore;
        uint16_t status;
        bool toggleEchoed;
        int staleCopies;
        bool echoesAfter;
    };
    const Case cases[] = {
        {"answer with the toggle", false, kStatusOk, true, 0, true},
        {"answer without it", false, kStatusOk, false, 0, false},
        {"answer without it, known echoer", true, kStatusOk, false, 0, true},
        {"answer after copies", true, kStatusOk, true, 2, true},
        // Heard only copies: served without the check again.
        {"only copies", true, kStatusSilent, false, 1, false},
        {"silence", true, kStatusSilent, false, 0, true},
        {"garbled", true, kStatusBadChecksum, false, 0, true},
    };
    for (const Case& c : cases) {
        test::RecordingLog log;
        Console console;
        console.Num = 3;
        console.Toggle = 1;
        console.EchoesToggle = c.echoesBefore;
        ExchangeResult r;
        r.status = c.status;
        r.toggleEchoed = c.toggleEchoed;
        r.staleCopies = c.staleCopies;
        r.nextToggle = 2;
        NoteExchange(console, 0, r, log);
        EXPECT_EQ(console.EchoesToggle, c.echoesAfter) << c.what;
        EXPECT_EQ(console.Toggle, 2) << c.what;
        EXPECT_EQ(console.StaleCopyLogged, c.staleCopies > 0) << c.what;
        EXPECT_EQ(log.Holds("копии прежних ответов отброшены"), c.staleCopies > 0) << c.what;
    }
}

TEST(NoteExchange, CopiesAreLoggedOncePerConsole) {
    test::RecordingLog log;
    Console console;
    ExchangeResult r;
    r.staleCopies = 1;
    NoteExchange(console, 0, r, log);
    NoteExchange(console, 0, r, log);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_THAT(log.Utf8Lines()[0],
                HasSubstr("отвечает повторно: копии прежних ответов отброшены"));
}

}  // namespace
}  // namespace ormisto
