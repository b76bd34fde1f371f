#include "model/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace ormisto {
namespace {

using namespace text_literals;

constexpr uint8_t kPolled = 1;  // the device number every exchange here polls

// An answer frame with a correct checksum.
Bytes Answer(uint8_t toggle, uint8_t device, uint8_t cmd, const Bytes& payload) {
    Bytes f{kFrameStart, toggle, device, static_cast<uint8_t>(payload.size()), cmd};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kFrameEnd);
    f.push_back(CheckSum(f.data(), f.size() - 1));
    return f;
}

TEST(CheckSum, SumsAllButTheFirstByteModulo256) {
    const Bytes b{0x10, 0xFF, 0x02, 0x7F};
    EXPECT_EQ(CheckSum(b.data(), 4), 0x80);
    EXPECT_EQ(CheckSum(b.data(), 2), 0xFF);
    EXPECT_EQ(CheckSum(b.data(), 1), 0);
    EXPECT_EQ(CheckSum(b.data(), 0), 0);
}

TEST(BuildTextFrame, DisplayFrameForAbc) {
    const Bytes expected{0x10, 0x01, 0x01, 0x05, 0x0D, 0x01, 0x61, 0x62, 0x63, 0xFF, 0x03, 0x3A};
    EXPECT_EQ(BuildTextFrame(1, 1, kPollCommand, "abc", kNoCursor), expected);
}

TEST(BuildTextFrame, StartByteInTextGoesOutUnescaped) {
    const std::string text = "PIN \x10\x10\x10\x10";
    const Bytes frame = BuildTextFrame(2, 7, kPollCommand, text, 24);
    ASSERT_EQ(frame.size(), text.size() + 9);
    EXPECT_EQ(frame[3], text.size() + 2);
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 6 + static_cast<long>(text.size())),
              Bytes(text.begin(), text.end()));
    EXPECT_EQ(frame[6 + text.size()], 24);
    EXPECT_EQ(frame[7 + text.size()], kFrameEnd);
    EXPECT_EQ(frame.back(), CheckSum(frame.data(), frame.size() - 2));
}

TEST(BuildTextFrame, LongestTextFitsAndOneMoreIsRefused) {
    const std::string longest(kMaxDisplayText, '\xC0');
    const Bytes frame = BuildTextFrame(1, 1, kPollCommand, longest, kNoCursor);
    EXPECT_EQ(frame.size(), 262u);
    EXPECT_EQ(frame[3], 255);
    EXPECT_THROW(BuildTextFrame(1, 1, kPollCommand, longest + "x", kNoCursor), EFrameTooLong);
}

class Receiver : public ::testing::Test {
  protected:
    // Feeds the bytes; returns the index of the byte on which RTS had to drop, or -1.
    int Feed(const Bytes& bytes) {
        int echoEnd = -1;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (rx.RxByte(bytes[i]) == FrameReceiver::Action::EchoEnded)
                echoEnd = static_cast<int>(i);
        return echoEnd;
    }
    // Sends a frame of n bytes: its echo comes back first.
    void Exchange(const Bytes& echo, const Bytes& answer) {
        rx.PrepareReceive(static_cast<int32_t>(echo.size()), kPolled);
        ASSERT_EQ(Feed(echo), static_cast<int>(echo.size()) - 1);
        Feed(answer);
    }

    FrameReceiver rx;
};

TEST_F(Receiver, StartsIdleHuntingWithNoPacket) {
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.RxState.load(), FrameReceiver::kHunt);
    EXPECT_EQ(rx.RxBuf[1], 0);
    EXPECT_EQ(rx.GetPacket().Len, 0);
    EXPECT_TRUE(rx.GetPacket().Data.empty());
}

TEST_F(Receiver, SkipsExactlyTheEchoWhateverItsValues) {
    // Echo bytes that look like a whole answer must not be taken for one.
    const Bytes fakeAnswer = Answer(2, 1, 0, {});
    for (std::size_t n : {1u, 2u, 7u, 50u}) {
        Bytes echo;
        while (echo.size() < n) echo.push_back(fakeAnswer[echo.size() % fakeAnswer.size()]);
        rx.PrepareReceive(static_cast<int32_t>(n), kPolled);
        EXPECT_EQ(rx.RxState.load(), FrameReceiver::kSkipEcho);
        EXPECT_EQ(Feed(echo), static_cast<int>(n) - 1) << "echo of " << n;
        EXPECT_EQ(rx.RxState.load(), FrameReceiver::kHunt);
        EXPECT_EQ(rx.Status.load(), kStatusAwaiting);
    }
}

TEST_F(Receiver, AnswerWithoutPayloadWalksLengthCommandEndChecksum) {
    const Bytes answer = Answer(1, kPolled, 0x0D, {});
    ASSERT_EQ(answer.size(), 7u);
    rx.PrepareReceive(1, kPolled);
    Feed({0x55});
    const std::vector<uint8_t> expected{FrameReceiver::kToggle,  FrameReceiver::kDevice,
                                        FrameReceiver::kLength,  FrameReceiver::kCommand,
                                        FrameReceiver::kEndByte, FrameReceiver::kCheckSum,
                                        FrameReceiver::kHunt};
    std::vector<uint8_t> states;
    for (uint8_t b : answer) {
        rx.RxByte(b);
        states.push_back(rx.RxState.load());
    }
    EXPECT_EQ(states, expected);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Len, 7);
    EXPECT_EQ(rx.GetPacket().Data, answer);
}

TEST_F(Receiver, PayloadMayHoldStartAndEndBytes) {
    const Bytes answer = Answer(2, 1, 0x0D, {0x10, 0x03, 0x10, 0x03, 0x00});
    Exchange(Bytes(12, 0x10), answer);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, answer);
    EXPECT_EQ(rx.RxBuf[1], 2);
}

TEST_F(Receiver, GarbageBeforeTheStartByteIsSkipped) {
    const Bytes answer = Answer(1, 1, 0, {1, 2, 3});
    Bytes line{0x00, 0xFF, 0x03};
    line.insert(line.end(), answer.begin(), answer.end());
    Exchange(Bytes(5, 0), line);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, answer);
}

TEST_F(Receiver, WrongChecksumKeepsThePreviousGoodFrame) {
    const Bytes good = Answer(1, 1, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0});
    Exchange(Bytes(12, 0), good);
    ASSERT_EQ(rx.Status.load(), kStatusOk);

    Bytes bad = Answer(2, 1, 0, {1, 5, 0, 0, 0, 0, 0, 0, 0});
    bad.back() ^= 0x01;
    Exchange(Bytes(12, 0), bad);
    EXPECT_EQ(rx.Status.load(), kStatusBadChecksum);
    EXPECT_EQ(rx.GetPacket().Data, good);
    // The toggle of the failed frame is still what the line last saw.
    EXPECT_EQ(rx.RxBuf[1], 2);
}

TEST_F(Receiver, OnlyTheFirstAnswerOfAnExchangeIsTaken) {
    const Bytes first = Answer(1, 1, 0, {});
    const Bytes second = Answer(2, 2, 0, {9});
    Bytes line = first;
    line.insert(line.end(), second.begin(), second.end());
    Exchange(Bytes(10, 0), line);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, first);
    EXPECT_EQ(rx.RxBuf[1], 1);
}

TEST_F(Receiver, BytesOutsideAnExchangeAreDropped) {
    const Bytes good = Answer(1, 1, 0, {});
    Exchange(Bytes(10, 0), good);
    ASSERT_EQ(rx.Status.load(), kStatusOk);
    // Noise, even a whole well-formed frame, between exchanges changes nothing.
    EXPECT_EQ(Feed(Answer(2, 4, 0, {7, 7})), -1);
    Feed({0x10, 0x10, 0x03});
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, good);
    EXPECT_EQ(rx.RxBuf[1], 1);
    // Nor after a silent exchange, once the wait has given up.
    rx.PrepareReceive(3, kPolled);
    Feed({0, 0, 0});
    rx.Status = kStatusSilent;
    Feed(Answer(2, 1, 0, {}));
    EXPECT_EQ(rx.Status.load(), kStatusSilent);
    EXPECT_EQ(rx.GetPacket().Data, good);
}

TEST_F(Receiver, AnswerFromAnotherDeviceIsNoAnswer) {
    const Bytes good = Answer(1, kPolled, 0, {});
    Exchange(Bytes(12, 0), good);
    ASSERT_EQ(rx.GetPacket().Data, good);

    // A well-formed frame of device 9 while device 1 is polled: not taken, and
    // the hunt goes on for the polled console's own answer.
    const Bytes foreign = Answer(2, 9, 0x42, {2, 1, 2, 3, 4, 5, 6, 7, 8});
    Exchange(BuildTextFrame(2, kPolled, kPollCommand, "abc", kNoCursor), foreign);
    EXPECT_EQ(rx.Status.load(), kStatusAwaiting);
    EXPECT_EQ(rx.ForeignDevice, 9);
    EXPECT_EQ(rx.RxState.load(), FrameReceiver::kHunt);
    EXPECT_EQ(rx.GetPacket().Data, good);

    const Bytes own = Answer(2, kPolled, 0, {1, 5, 0, 0, 0, 0, 0, 0, 0});
    Feed(own);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, own);
    // The next exchange starts without the last one's stranger.
    rx.PrepareReceive(1, kPolled);
    EXPECT_EQ(rx.ForeignDevice, FrameReceiver::kNoDevice);
}

// A copy of the polled console's previous answer (its toggle) landing behind
// the frame is no answer to it; the answer with the frame's toggle is. Without
// a toggle to expect, the first good frame is taken as before.
TEST_F(Receiver, AStaleCopyOfAnotherToggleIsNoAnswer) {
    const Bytes echo(12, 0);
    const Bytes copy = Answer(1, kPolled, 0, {1, 3, 0, 0, 0, 0, 0, 0, 0});
    const Bytes own = Answer(2, kPolled, 0, {1, 4, 0, 0, 0, 0, 0, 0, 0});
    rx.PrepareReceive(static_cast<int32_t>(echo.size()), kPolled, uint8_t{2});
    Feed(echo);
    Feed(copy);
    EXPECT_EQ(rx.Status.load(), kStatusAwaiting);
    EXPECT_EQ(rx.StaleCopies, 1);
    Feed(own);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, own);

    rx.PrepareReceive(static_cast<int32_t>(echo.size()), kPolled);
    EXPECT_EQ(rx.StaleCopies, 0);
    Feed(echo);
    Feed(copy);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Data, copy);
}

TEST_F(Receiver, EchoIsCountedAfterTheWaitHasGivenUp) {
    // The exchange gave up while its frame was still going out; the rest of the
    // echo comes later and must still be counted, not hunted through.
    const Bytes frame = BuildTextFrame(1, kPolled, kPollCommand, "abc", kNoCursor);
    const auto n = static_cast<int32_t>(frame.size());
    rx.PrepareReceive(n, kPolled);
    Feed(Bytes(frame.begin(), frame.begin() + 4));
    rx.Status = kStatusSilent;
    EXPECT_EQ(rx.EchoOwed(), n - 4);
    // The retry goes out behind it: the receiver skips both frames' echo.
    rx.PrepareReceive(rx.EchoOwed() + n, kPolled);
    Bytes line(frame.begin() + 4, frame.end());
    line.insert(line.end(), frame.begin(), frame.end());
    EXPECT_EQ(Feed(line), static_cast<int>(line.size()) - 1);
    EXPECT_EQ(rx.EchoOwed(), 0);
    EXPECT_EQ(rx.Status.load(), kStatusAwaiting);
    EXPECT_EQ(rx.GetPacket().Len, 0);
    // Echo bytes are the line's own: none is reported as a byte to hand over.
    rx.PrepareReceive(2, kPolled);
    EXPECT_EQ(rx.RxByte(0x10), FrameReceiver::Action::Echo);
    EXPECT_EQ(rx.RxByte(0x10), FrameReceiver::Action::EchoEnded);
    EXPECT_EQ(rx.RxByte(0x10), FrameReceiver::Action::None);
}

TEST_F(Receiver, UnfinishedAnswerLeavesItsToggleForTheNextExchange) {
    rx.PrepareReceive(2, kPolled);
    Feed({0, 0, 0x10, 0x02, 0x01});
    EXPECT_EQ(rx.RxState.load(), FrameReceiver::kLength);
    EXPECT_EQ(rx.Status.load(), kStatusAwaiting);
    EXPECT_EQ(rx.RxBuf[1], 2);
    EXPECT_EQ(rx.GetPacket().Len, 0);
}

TEST_F(Receiver, LongestAnswerFits) {
    const Bytes answer = Answer(1, 1, 0, Bytes(255, 0x10));
    Exchange(Bytes(3, 0), answer);
    EXPECT_EQ(rx.Status.load(), kStatusOk);
    EXPECT_EQ(rx.GetPacket().Len, 262);
}

}  // namespace
}  // namespace ormisto
