/*
 * Cuts a byte stream into frames and works out what a console sends back. Bytes go through the
 * assembler one at a time; a complete frame, whose checksum and device number the caller has
 * checked, goes to Answer, which updates the display and builds a reply from the queued events.
 * Nothing here locks, so callers must keep threads apart themselves.
 */
#include "simbus/console_logic.h"

namespace ormisto::simbus {

namespace {
constexpr std::size_t kHeaderSize = 5;   // start, toggle, device, LEN, command
constexpr std::size_t kTrailerSize = 2;  // end, checksum
constexpr std::size_t kMaxPayload = 255;
constexpr std::size_t kKeyPairsPerBlock = 4;
}  // namespace

uint8_t FrameChecksum(const std::vector<uint8_t>& frame) {
    // LEN counts only the payload, so the last summed byte is at 4 + LEN. For 10 01 05 00 44 (hex)
    // the sum is 01 + 05 + 00 + 44 = 4A.
    const std::size_t last = 4 + frame[3];
    unsigned sum = 0;
    for (std::size_t i = 1; i <= last; ++i) sum += frame[i];
    return static_cast<uint8_t>(sum);
}

std::vector<uint8_t> BuildFrame(uint8_t toggle, uint8_t device, uint8_t command,
                                const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    frame.reserve(kHeaderSize + payload.size() + kTrailerSize);
    for (uint8_t b : {kFrameStart, toggle, device, static_cast<uint8_t>(payload.size()), command})
        frame.push_back(b);
    for (uint8_t b : payload) frame.push_back(b);
    frame.push_back(kFrameEnd);
    frame.push_back(FrameChecksum(frame));
    return frame;
}

std::optional<std::vector<uint8_t>> FrameAssembler::Push(uint8_t byte, Clock::time_point at) {
    if (!frame_.empty() && at - last_ > maxGap_) frame_.clear();
    last_ = at;
    if (frame_.empty()) {
        if (byte == kFrameStart) frame_.push_back(byte);
        return std::nullopt;
    }
    frame_.push_back(byte);
    if (frame_.size() == 4) expected_ = kHeaderSize + byte + kTrailerSize;
    // Until the fourth byte arrives, expected_ still holds the previous frame's length; the first
    // test keeps that from ending a frame early.
    if (frame_.size() < kHeaderSize || frame_.size() < expected_) return std::nullopt;
    std::vector<uint8_t> whole;
    whole.swap(frame_);
    return whole;
}

std::vector<uint8_t> ConsoleLogic::Answer(const std::vector<uint8_t>& frame) {
    const uint8_t toggle = frame[1];
    const uint8_t length = frame[3];
    const uint8_t command = frame[4];
    // The payload 01 41 42 00 (hex) sets the display to AB and the cursor to 0. With a length of 2
    // the text is empty.
    if (length >= 2 && frame[kHeaderSize] == kTextCursorPayload) {
        display_.assign(frame.begin() + kHeaderSize + 1, frame.begin() + kHeaderSize + length - 1);
        cursor_ = frame[kHeaderSize + length - 1];
    }
    if (lastToggle_ == toggle) return lastAnswer_;
    lastToggle_ = toggle;
    lastAnswer_ = BuildFrame(toggle, number_, command, TakeEventBlocks());
    return lastAnswer_;
}

void ConsoleLogic::QueueKeyPair(uint8_t code, uint8_t flag) {
    Event event;
    event.data[0] = code;
    event.data[1] = flag;
    events_.push_back(event);
}

void ConsoleLogic::QueueIButton(const std::array<uint8_t, 8>& id) {
    Event event;
    event.key = false;
    event.data = id;
    events_.push_back(event);
}

// Consecutive key events share keypad blocks, four pairs each; pairs left over
// are (0, 0), which carry nothing. An iButton gets a block of its own. What
// does not fit into one frame waits for the next answer.
std::vector<uint8_t> ConsoleLogic::TakeEventBlocks() {
    std::vector<uint8_t> payload;
    // Stops after 28 blocks at most: they take 252 bytes, and 9 more would exceed what LEN can
    // hold.
    while (!events_.empty() && payload.size() + kBlockSize <= kMaxPayload) {
        std::array<uint8_t, kBlockSize> block{};
        if (!events_.front().key) {
            block[0] = kIButtonBlock;
            for (std::size_t i = 0; i < 8; ++i) block[1 + i] = events_.front().data[i];
            events_.pop_front();
        } else {
            block[0] = kKeypadBlock;
            // Five keys in a row give one full block and one with a single pair. An iButton
            // between two keys ends the block, so events keep their order.
            for (std::size_t pair = 0;
                 pair < kKeyPairsPerBlock && !events_.empty() && events_.front().key; ++pair) {
                block[1 + 2 * pair] = events_.front().data[0];
                block[2 + 2 * pair] = events_.front().data[1];
                events_.pop_front();
            }
        }
        payload.insert(payload.end(), block.begin(), block.end());
    }
    return payload;
}

}  // namespace ormisto::simbus
