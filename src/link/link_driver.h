#pragma once
// The link driver of one console line. It sends a display frame to a console,
// skips the frame's echo on the half-duplex line (dropping RTS on its last
// byte), assembles the console's answer on the port's event thread and returns
// the exchange's outcome by value, retrying while the console stays silent.
// It knows consoles only by their device number: what an outcome means for a
// console's record is its caller's business.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/log_sink.h"
#include "base/repeated_lines.h"
#include "base/wake_up.h"
#include "model/frame.h"
#include "serial/line_port.h"

namespace ormisto {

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

// One exchange as the caller asks for it, beside the text and cursor.
struct ExchangeOptions {
    uint8_t command = kPollCommand;
    // The console is known to echo the toggle: its answers are checked by it,
    // and a good frame with another toggle is a stale copy, not the answer.
    bool checkToggle = false;
    // The sends of one exchange; a console known to be silent gets one.
    int maxTries = 11;
};

// What one exchange came to.
struct ExchangeResult {
    // kStatusOk, kStatusBadChecksum, kStatusSilent or kStatusPutFailed.
    uint16_t status = kStatusSilent;
    // The console's answer, whole from its start byte; Len 0 unless status is
    // kStatusOk.
    FramePacket answer;
    // The toggle for the console's next frame. An answer makes it alternate
    // between 1 and 2; a garbled one keeps it, so that the console sends the
    // same keys again rather than taking them for delivered.
    uint8_t nextToggle = 0;
    // Good frames of the polled console heard with another toggle (copies of
    // earlier answers), over all tries.
    int staleCopies = 0;
    // The answer carried the toggle it was asked with.
    bool toggleEchoed = false;
    // The answer's keys and iButtons, in order; empty unless status is kStatusOk.
    std::vector<KeyEvent> keys;
};

class LinkDriver : private ReceiveSink {
  public:
    static constexpr int kMaxTries = ExchangeOptions{}.maxTries;
    static constexpr Parity kEvenParity = Parity::kEven;

    // Opens COM `port` (0 opens nothing) at `speed` baud, even parity, 8 data
    // bits, 1 stop bit, with RTS dropped. Throws ESerialIO and its family:
    // "Не удается переключить RTS" for a port whose RTS cannot be switched,
    // port 0 included. What the line does wrong goes to `log`, which must
    // outlive the driver.
    LinkDriver(uint8_t port, int32_t speed, LogSink& log, LinkTiming timing = {});
    // The same over a port given ready made.
    LinkDriver(std::unique_ptr<LinePort> port, int32_t speed, LogSink& log, LinkTiming timing = {});
    // Over a port that is not open yet (its device missing): the settings are
    // stored and RTS is dropped when Reconnect opens it.
    struct PortClosed {};
    LinkDriver(std::unique_ptr<LinePort> port, int32_t speed, LogSink& log, PortClosed,
               LinkTiming timing = {});
    ~LinkDriver() override;
    LinkDriver(const LinkDriver&) = delete;
    LinkDriver& operator=(const LinkDriver&) = delete;

    // One exchange with the console of device number `device`: the display
    // frame with `toggle`, `text` and `cursor`, sent up to options.maxTries
    // times while no answer comes within the wait. Only a frame with the
    // polled device number is its answer. Errors of the port (not open, RTS)
    // and EFrameTooLong pass through.
    ExchangeResult Exchange(uint8_t device, uint8_t toggle, std::string_view text, uint8_t cursor,
                            const ExchangeOptions& options = {});

    // From any thread, for good: the exchange under way ends at once as
    // silence, and every later one after its first try, so that a line
    // stops without waiting out a silent console.
    void Interrupt();
    // The port's device has gone: closes the port (so the system can give the
    // device back) ...
    void Disconnect();
    // ... and opens it again; throws as opening does, leaving it closed.
    void Reconnect();
    std::string LostReason() const { return port_->LostReason(); }
    // The line's log, for what an exchange taught about its console.
    LogSink& Log() const { return log_; }

    LinePort& Port() { return *port_; }
    const LinePort& Port() const { return *port_; }

    // What the line has seen, for a look from outside (tests, diagnostics):
    // the last frame received whose checksum matched, the receiver's status
    // and state. An exchange's own outcome is its result.
    FramePacket GetPacket() const;
    uint16_t Status() const { return receiver_.Status.load(); }
    uint8_t RxState() const { return receiver_.RxState.load(); }
    std::string GetVersion() const;

  private:
    // Received bytes, on the port's event thread.
    void DataReceived(uint32_t count) override;

    // The outcome of one try, read from the receiver once the try has ended.
    struct TryOutcome {
        uint16_t status = kStatusSilent;
        FramePacket answer;
        uint8_t toggleHeard = 0;
        int staleCopies = 0;
        int foreignDevice = FrameReceiver::kNoDevice;
    };

    TryOutcome Try(const Bytes& frame, uint8_t device, std::optional<uint8_t> toggle);
    // False when the port would not take the frame (status kStatusPutFailed).
    bool Transmit(const Bytes& frame, uint8_t device, std::optional<uint8_t> toggle);
    void PrepareReceive(int32_t echoCount, uint8_t device, std::optional<uint8_t> toggle);
    void ForgetEcho(int32_t echoCount);
    std::chrono::milliseconds EchoBound(std::size_t frameSize) const;
    // Waits for the answer; the try is over when it returns.
    void WaitAnswer(std::chrono::milliseconds wait);
    TryOutcome EndTry();
    void ReportForeignAnswer(int heard, uint8_t polled);
    std::string ForeignAnswerLabel(uint8_t polled) const;
    void TakeByte(uint8_t b);

    std::unique_ptr<LinePort> port_;
    // Guards the receiver between the exchange thread and the event thread.
    // The event thread never waits for the exchange thread: it only signals.
    mutable std::mutex rxLock_;
    FrameReceiver receiver_;
    std::atomic<bool> interrupted_{false};
    // The line's thread waits on these two; on Windows it serves its
    // apartment's messages meanwhile (the host's callback runs on it).
    // Given when a byte arrives that ends the wait for an answer.
    WakeUp AnswerEvent;
    // Given on the last echo byte: the frame has left and the answer may come.
    WakeUp EchoEvent;
    const LinkTiming timing_;
    LogSink& log_;
    RepeatedLines foreignAnswers_;
};

}  // namespace ormisto
