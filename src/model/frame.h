#pragma once
// The console line's frame format and the byte-by-byte frame receiver.
//
//   0x10, toggle, device number, LEN, command, LEN payload bytes, 0x03, checksum
//
// There is no escaping: the receiver finds the end of a frame by LEN alone. The
// code here has no threads, clocks or port: the link driver feeds it bytes and
// acts on what it reports, and tests drive it the same way.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "model/key_queue.h"

namespace ormisto {

inline constexpr uint8_t kFrameStart = 0x10;
inline constexpr uint8_t kFrameEnd = 0x03;
inline constexpr uint8_t kDisplayBlock = 0x01;  // first payload byte of a display frame
inline constexpr uint8_t kPollCommand = 0x0D;
inline constexpr uint8_t kNoCursor = 255;
inline constexpr std::size_t kFrameOverhead = 7;  // start, toggle, device, LEN, command, end, sum
inline constexpr std::size_t kDisplayOverhead = kFrameOverhead + 2;  // block mark and cursor
inline constexpr std::size_t kMaxDisplayText = 255 - 2;              // LEN is one byte
inline constexpr std::size_t kRxBufSize = 10001;

// Exchange status of the link driver.
enum : uint16_t {
    kStatusOk = 0,            // idle, or the last answer had a good checksum
    kStatusAwaiting = 224,    // a frame is out; the receiver works only now
    kStatusSilent = 221,      // no answer within the wait
    kStatusPutFailed = 220,   // the frame could not be handed to the port
    kStatusBadChecksum = 219  // an answer arrived whose checksum did not match
};

using Bytes = std::vector<uint8_t>;

struct FramePacket {
    int32_t Len = 0;
    Bytes Data;
};

// A text that does not fit the one-byte LEN of a display frame.
class EFrameTooLong : public Exception {
  public:
    using Exception::Exception;
};

// Sum of bytes 1 .. n-1 modulo 256 (the start byte is outside it); 0 when n <= 1.
// A frame of length m is summed with n = m - 2.
uint8_t CheckSum(const uint8_t* buffer, std::size_t n);

// The display frame: block mark 0x01, the text bytes, the cursor position
// (0..39, kNoCursor for none). L + 9 bytes for a text of L bytes; a text over
// 253 bytes raises EFrameTooLong.
Bytes BuildTextFrame(uint8_t toggle, uint8_t device, uint8_t cmd, std::string_view text,
                     uint8_t cursor);

// What an answer frame carries, in its order: a key for each keypad pair
// with flag 0 and a code other than 0, an iButton for each key block (its id
// as people write it). `len` is the whole frame's length; a frame shorter than
// its header or than its LEN says raises Exception, and nothing is decoded.
std::vector<KeyEvent> DecodeAnswer(const uint8_t* data, int32_t len);
inline std::vector<KeyEvent> DecodeAnswer(const FramePacket& frame) {
    return DecodeAnswer(frame.Data.data(), frame.Len);
}

// The frame receiver of one line. It first skips the echo of the frame just
// sent, then assembles one answer from the polled device number; only while the
// status is kStatusAwaiting. Skipping the echo goes on after an exchange has
// given up waiting, so that the count of the line's own bytes stays true.
class FrameReceiver {
  public:
    enum State : uint8_t {
        kSkipEcho = 0,
        kHunt = 1,
        kToggle = 2,
        kDevice = 3,
        kLength = 4,
        kCommand = 5,
        kPayload = 6,
        kEndByte = 7,
        kCheckSum = 8
    };

    // What the caller must do after a byte.
    enum class Action {
        None,       // an answer byte, or a byte outside an exchange
        Echo,       // a byte of the driver's own transmission
        EchoEnded,  // its last byte: drop RTS now, the answer may come
    };

    static constexpr int kNoDevice = -1;

    // Starts an exchange with device `device`: skip echoCount bytes, then hunt
    // for its answer. A good frame from another device number is no answer,
    // and with `toggle` given, neither is one carrying another toggle: that is
    // a stale copy of an earlier answer.
    void PrepareReceive(int32_t echoCount, uint8_t device,
                        std::optional<uint8_t> toggle = std::nullopt);
    Action RxByte(uint8_t b);
    // Bytes of the line's own transmission not yet heard back.
    int32_t EchoOwed() const;
    // Back to hunting with nothing owed: the line's port was opened afresh, so
    // no echo of an earlier frame will come.
    void Forget();
    // The last frame whose checksum matched (Len 0 before the first).
    FramePacket GetPacket() const;

    // The frame being received, from its start byte: byte 1 is the toggle of
    // the last frame that began on the line (0 before any).
    std::array<uint8_t, kRxBufSize> RxBuf{};
    int32_t RxIdx = 0;
    // Echo bytes still to skip, then payload bytes still expected.
    int32_t RxCount = 0;
    // Read by the exchange thread while the event thread feeds bytes.
    std::atomic<uint8_t> RxState{kHunt};
    std::atomic<uint16_t> Status{kStatusOk};
    std::array<uint8_t, kRxBufSize> Packet{};
    int32_t PacketLen = 0;
    // The device number of a good frame that came in this exchange from a
    // device other than the polled one; kNoDevice when none did.
    int ForeignDevice = kNoDevice;
    // Good frames of the polled device that carried another toggle.
    int StaleCopies = 0;

  private:
    void Store(uint8_t b) { RxBuf[static_cast<std::size_t>(RxIdx++)] = b; }
    void SetState(State s) { RxState.store(s, std::memory_order_relaxed); }
    Action SkipEcho();
    void EndFrame(uint8_t sum);

    uint8_t device_ = 0;
    std::optional<uint8_t> toggle_;
};

}  // namespace ormisto
