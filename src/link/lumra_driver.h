#pragma once
// The link driver of one console line. It sends a display frame to a console,
// skips the frame's echo on the half-duplex line (dropping RTS on its last
// byte), assembles the console's answer on the port's event thread and hands
// it to the exchange thread, retrying while the console stays silent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event.h"
#include "model/frame.h"
#include "serial/com_port.h"
#include "base/repeated_lines.h"

namespace ormisto {

struct TLUMRA;

// The waits of one exchange try. The defaults are the line's; tests of silent
// consoles shorten them rather than spend 1.1 s a poll.
struct LinkTiming {
    // For the answer, counted from the last echo byte of the frame.
    std::chrono::milliseconds answerWait{100};
    // For the echo, on top of the frame's own time on the wire: a frame whose
    // echo never completes (a writer that cannot send, a dead line) ends the
    // try as silence after this much slack.
    std::chrono::milliseconds echoMargin{100};
};

class TLumraDriver : public TComPort {
  public:
    // How long the event thread holds still after an answer so that the
    // exchange thread reads the result before the receiver can touch it again.
    static constexpr std::chrono::milliseconds kReleaseWait{111};
    static constexpr int kMaxTries = 11;
    static constexpr uint8_t kEvenParity = 2;

    // Opens COM `port` (0 opens nothing) at `speed` baud, even parity, 8 data
    // bits, 1 stop bit, with RTS dropped. `consoles` are the records of the
    // table the exchanges address by index; they must outlive the driver.
    // Throws ESerialIO and its family: "Не удается переключить RTS" for a port
    // whose RTS cannot be switched, port 0 included.
    TLumraDriver(uint8_t port, int32_t speed, std::deque<TLUMRA>& consoles, LinkTiming timing = {});
    ~TLumraDriver() override;

    // One exchange with console `index`: the display frame with `text` and
    // `cursor`, sent up to 11 times while no answer comes within the wait.
    // Only a frame with the console's own device number is its answer.
    // Returns the final status (kStatusOk, kStatusBadChecksum, kStatusSilent,
    // kStatusPutFailed) and leaves the next toggle in the console's record.
    // Errors of the port (not open, RTS) and EFrameTooLong pass through.
    // `maxTries` bounds the sends of one exchange (a console known to be
    // silent gets one).
    uint16_t SendText(uint8_t index, uint8_t toggle, uint8_t cmd, std::string_view text,
                      uint8_t cursor, int maxTries = kMaxTries);

    // From any thread, for good: the exchange under way ends at once as
    // silence, and every later one after its first try, so that a line
    // stops without waiting out a silent console.
    void Interrupt();
    // The port's device has gone: closes the port (so the system can give the
    // device back) ...
    void Disconnect();
    // ... and opens it again; throws as opening does, leaving it closed.
    void Reconnect();

    // The last frame received on this line whose checksum matched.
    tPacket GetPacket() const;
    virtual std::string GetVersion() const;

    uint16_t Status() const { return receiver_.Status.load(); }
    uint8_t RxState() const { return receiver_.RxState.load(); }

  protected:
    void DataReceived(uint32_t count) override;

  private:
    TLUMRA& Console(uint8_t index) const;
    // One try: the frame out, its echo, the answer. Leaves the status and
    // returns the stale copies heard.
    int Try(const tBytearray& frame, uint8_t device, std::optional<uint8_t> toggle);
    // False when the port would not take the frame (status kStatusPutFailed).
    bool Transmit(const tBytearray& frame, uint8_t device, std::optional<uint8_t> toggle);
    void PrepareReceive(int32_t echoCount, uint8_t device, std::optional<uint8_t> toggle);
    // Learns from the exchange whether the console echoes the toggle.
    void NoteToggle(TLUMRA& console, uint8_t index, uint8_t toggle, int staleCopies);
    void ForgetEcho(int32_t echoCount);
    std::chrono::milliseconds EchoBound(std::size_t frameSize) const;
    void WaitAnswer(std::chrono::milliseconds wait);
    void GiveUp();
    void ReportForeignAnswer(int heard, uint8_t polled);
    std::string ForeignAnswerLabel(uint8_t polled) const;
    // Feeds one byte to the receiver; true when the exchange thread must be
    // handed the result and the event thread hold still.
    bool TakeByte(uint8_t b);

    std::deque<TLUMRA>& consoles_;
    // Guards the receiver's buffers and counters between the two threads; the
    // events below only order the hand-over, they do not exclude each other.
    mutable std::mutex rxLock_;
    TFrameReceiver receiver_;
    bool closing_ = false;  // under rxLock_
    std::atomic<bool> interrupted_{false};
    Event AnswerEvent{Event::Reset::Auto};
    Event ReleaseEvent{Event::Reset::Manual};
    // Set on the last echo byte: the frame has left and the answer may come.
    Event EchoEvent{Event::Reset::Auto};
    const LinkTiming timing_;
    RepeatedLines foreignAnswers_;
};

}  // namespace ormisto
