#pragma once
// The console's side of the line protocol, as a console's firmware sees it:
// frames are picked out of the bytes heard on the line, a display frame
// addressed to this console changes its display, and every good frame is
// answered with the key and iButton events that happened since the last
// answer. Written from the frame format alone; it shares no code with the
// plug-in's link driver, so each checks the other.
//
// Frame: 10 toggle device LEN command payload[LEN] 03 checksum, the checksum
// being the sum of the bytes from the toggle through the last payload byte,
// modulo 256. No escaping: the end is found by LEN.
//
// Repeated toggle: the host gives every new poll the other toggle value and
// sends the same frame again, same toggle, when it heard no answer. A console
// that sees the toggle of the frame it answered last therefore sends that same
// answer again instead of new events: events that went out in an answer the
// host never got are not lost, and none is sent twice.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ormisto::simbus {

inline constexpr uint8_t kFrameStart = 0x10;
inline constexpr uint8_t kFrameEnd = 0x03;
inline constexpr uint8_t kTextCursorPayload = 0x01;
inline constexpr uint8_t kKeypadBlock = 1;
inline constexpr uint8_t kIButtonBlock = 2;
inline constexpr std::size_t kBlockSize = 9;

// Sum of frame bytes 1 .. 4 + LEN, modulo 256 (frame holds at least 5 + LEN bytes).
uint8_t FrameChecksum(const std::vector<uint8_t>& frame);
std::vector<uint8_t> BuildFrame(uint8_t toggle, uint8_t device, uint8_t command,
                                const std::vector<uint8_t>& payload);

// Picks whole frames out of a byte stream. A pause of more than maxGap between
// two bytes starts the hunt for a start byte again, as a console's receiver
// does after a broken frame.
class FrameAssembler {
  public:
    using Clock = std::chrono::steady_clock;
    explicit FrameAssembler(Clock::duration maxGap) : maxGap_(maxGap) {}
    // The frame that this byte completes, if any.
    std::optional<std::vector<uint8_t>> Push(uint8_t byte, Clock::time_point at);

  private:
    Clock::duration maxGap_;
    Clock::time_point last_{};
    std::vector<uint8_t> frame_;
    std::size_t expected_ = 0;  // whole frame length once LEN is known
};

class ConsoleLogic {
  public:
    explicit ConsoleLogic(uint8_t deviceNumber) : number_(deviceNumber) {}

    uint8_t Number() const { return number_; }
    // A good frame addressed here: updates the display and returns the answer
    // to send (the previous one again for a repeated toggle).
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& frame);

    void QueueKeyPair(uint8_t code, uint8_t flag);
    void QueueIButton(const std::array<uint8_t, 8>& id);
    std::size_t PendingEvents() const { return events_.size(); }

    const std::string& Display() const { return display_; }
    uint8_t Cursor() const { return cursor_; }

  private:
    struct Event {
        bool key = true;
        std::array<uint8_t, 8> data{};  // key: code, flag; iButton: the id
    };
    std::vector<uint8_t> TakeEventBlocks();

    uint8_t number_;
    std::deque<Event> events_;
    std::string display_;
    uint8_t cursor_ = 255;
    std::optional<uint8_t> lastToggle_;
    std::vector<uint8_t> lastAnswer_;
};

}  // namespace ormisto::simbus
