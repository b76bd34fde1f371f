/*
 * Feeds raw console frames to ConsoleTable::ParsePacket and checks what lands in the console's key
 * queue and in the log. Frame wraps a payload in a header and a check byte, and the fixture's
 * Parse hands the result to the table's only console. The payload is read in blocks of nine bytes,
 * a type and eight data bytes, which become queue entries in frame order. Refused input shows as a
 * logged parse error, not as an exception, and entries stay queued until the queue is cleared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "key_events.h"
#include "model/console_table.h"
#include "recording_log.h"
#include "table_builder.h"

namespace ormisto {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Key;
using Entries = test::KeyEvents;

// Type 1 is followed by four pairs of key code and flag. Here 05/00 gives key 5, 0B/01 is dropped
// for its non-zero flag, and the two pairs with code 0 give nothing.
const Bytes kKeypad5 = {0x01, 0x05, 0x00, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00};
const Bytes kIButton = {0x02, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const KeyEvent kIButtonEntry = KeyEvent::IButton("EFCDAB8967452301");

// A console frame: start byte, toggle, device, payload length, command, the
// payload, a check byte. lenByte overrides the payload length byte.
Bytes Frame(const Bytes& payload, int lenByte = -1) {
    // A negative lenByte means the true payload size, so a test can make the header claim more
    // than the frame holds.
    Bytes f = {0x02, 0x01, 0x05,
               static_cast<uint8_t>(lenByte < 0 ? static_cast<int>(payload.size()) : lenByte),
               0x0D};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x7E);
    return f;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

class ParsePacketTest : public ::testing::Test {
  protected:
    ParsePacketTest() { test::AddConsole(table_, 1); }

    // The frame is handed over in a buffer of exactly its size, so a read past
    // it shows under AddressSanitizer.
    void Parse(const Bytes& frame) {
        auto exact = std::make_unique<uint8_t[]>(frame.size());
        std::copy(frame.begin(), frame.end(), exact.get());
        table_.ParsePacket(0, exact.get(), static_cast<int32_t>(frame.size()));
    }
    KeyQueue& Queue() { return *table_.Items[0].Keys; }
    // Counts only the lines that begin with the parse error prefix; rfind from position 0 is a
    // starts-with test.
    int ParseErrors() const {
        int n = 0;
        for (const auto& line : log_.Utf8Lines())
            if (line.rfind("Ошибка при разборе принятого пакета: ", 0) == 0) ++n;
        return n;
    }

    // The log is declared before the table because the table is constructed from it.
    test::RecordingLog log_;
    ConsoleTable table_{log_};
};

TEST_F(ParsePacketTest, BlocksBecomeQueueEntries) {
    struct Case {
        const char* name;
        Bytes payload;
        Entries entries;
        // An accepted frame sets kTakenIn even when it yields no entry, as with payload length 0.
        // Key 16 closes the queue instead.
        uint8_t status = KeyQueue::kTakenIn;
    };
    const Case cases[] = {
        {"keypad: flagged pair and zero codes skipped", kKeypad5, {Key(5)}},
        {"keypad: all four pairs",
         {0x01, 0x01, 0x00, 0x0A, 0x00, 0x0C, 0x00, 0x10, 0x00},
         {Key(1), Key(10), Key(12), Key(16)},
         KeyQueue::kClosed},
        {"iButton: last data byte first, upper case", kIButton, {kIButtonEntry}},
        {"iButton then keypad in frame order", Join(kIButton, kKeypad5), {kIButtonEntry, Key(5)}},
        {"unknown block type skipped", Join({0x07, 1, 0, 2, 0, 3, 0, 4, 0}, kKeypad5), {Key(5)}},
        {"trailing partial block ignored", Join(kKeypad5, {0x01, 0x04, 0x00}), {Key(5)}},
        {"payload shorter than a block", {0x01, 0x04, 0x00, 0x00, 0x00}, {}},
        {"payload length 0", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed between cases: entries would pile up, and the case with key 16 leaves the queue
        // closed, which would refuse the frames after it.
        Queue().Clear();
        Parse(Frame(c.payload));
        EXPECT_EQ(Queue().Queue, c.entries);
        EXPECT_EQ(Queue().Status, c.status);
    }
    EXPECT_EQ(ParseErrors(), 0);
}

TEST_F(ParsePacketTest, NoFrameYetLeavesTheQueueAlone) {
    const uint8_t none[1] = {0};
    table_.ParsePacket(0, none, 0);
    EXPECT_EQ(Queue().Status, KeyQueue::kCleared);
    Queue().AddKey(16);
    // A length of 0 returns before the closed queue is considered, so no refusal is logged, unlike
    // for a real frame.
    table_.ParsePacket(0, none, 0);
    EXPECT_EQ(Queue().Status, KeyQueue::kClosed);
    EXPECT_EQ(ParseErrors(), 0);
}

TEST_F(ParsePacketTest, ClosedQueueRefusesTheFrame) {
    Queue().AddKey(16);
    Parse(Frame(kKeypad5));
    EXPECT_EQ(Queue().Queue, Entries{Key(16)});
    EXPECT_EQ(Queue().Status, KeyQueue::kClosed);
    EXPECT_EQ(log_.Utf8Lines(),
              std::vector<std::string>{
                  "Ошибка при разборе принятого пакета: Буфер очереди уже заполнен"});
    EXPECT_EQ(ParseErrors(), 1);
}

TEST_F(ParsePacketTest, EntriesAccumulateUntilCleared) {
    Parse(Frame(kKeypad5));
    Parse(Frame(kIButton));
    EXPECT_EQ(Queue().Queue, (Entries{Key(5), kIButtonEntry}));
}

// Frames that claim more than they carry are refused whole: nothing is read
// past the received bytes and nothing is queued.
TEST_F(ParsePacketTest, FramesShorterThanTheyClaimAreRefused) {
    // The first frame claims 18 bytes, two blocks, but carries one block of 9; the last stops
    // after three of the five header bytes.
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"length byte beyond the data", Frame(kKeypad5, 18)},
        {"length byte 255 on one block", Frame(kIButton, 255)},
        {"cut inside the header", {0x02, 0x01, 0x05}},
    };
    int expectedErrors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue().Clear();
        Parse(c.frame);
        EXPECT_TRUE(Queue().Queue.empty());
        // The log is not emptied between cases, so the total must grow by exactly one per frame.
        EXPECT_EQ(ParseErrors(), ++expectedErrors);
    }
}

TEST_F(ParsePacketTest, ConsoleIndexOutOfRangeIsLoggedNotRead) {
    const Bytes frame = Frame(kKeypad5);
    // The table has one console, so 1 is just past the end. ParsePacket logs a bad index, where
    // the lookup methods throw.
    table_.ParsePacket(1, frame.data(), static_cast<int32_t>(frame.size()));
    table_.ParsePacket(-1, frame.data(), static_cast<int32_t>(frame.size()));
    EXPECT_EQ(ParseErrors(), 2);
    EXPECT_TRUE(Queue().Queue.empty());
}

}  // namespace
}  // namespace ormisto
