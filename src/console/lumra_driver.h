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
#include "console/frame.h"
#include "serial/com_port.h"

namespace ormisto {

struct TLUMRA;

class TLumraDriver : public TComPort {
  public:
    static constexpr std::chrono::milliseconds kAnswerWait{100};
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
    TLumraDriver(uint8_t port, int32_t speed, std::deque<TLUMRA>& consoles);
    ~TLumraDriver() override;

    // One exchange with console `index`: the display frame with `text` and
    // `cursor`, sent up to 11 times while no answer comes within the wait.
    // Returns the final status (kStatusOk, kStatusBadChecksum, kStatusSilent,
    // kStatusPutFailed) and leaves the next toggle in the console's record.
    // Errors of the port (not open, RTS) and EFrameTooLong pass through.
    uint16_t SendText(uint8_t index, uint8_t toggle, uint8_t cmd, std::string_view text,
                      uint8_t cursor);

    // The last frame received on this line whose checksum matched.
    tPacket GetPacket() const;
    virtual std::string GetVersion() const;

    uint16_t Status() const { return receiver_.Status.load(); }
    uint8_t RxState() const { return receiver_.RxState.load(); }

    // Only for tests of silent consoles, which would otherwise take 1.1 s each.
    void SetAnswerWait(std::chrono::milliseconds wait) { answerWait_.store(wait.count()); }

  protected:
    void DataReceived(uint32_t count) override;

  private:
    TLUMRA& Console(uint8_t index) const;
    void Transmit(const tBytearray& frame);
    void PrepareReceive(int32_t echoCount);
    void WaitAnswer(std::chrono::milliseconds wait);
    // Feeds one byte to the receiver; true when the exchange thread must be
    // handed the result and the event thread hold still.
    bool TakeByte(uint8_t b);

    std::deque<TLUMRA>& consoles_;
    // Guards the receiver's buffers and counters between the two threads; the
    // events below only order the hand-over, they do not exclude each other.
    mutable std::mutex rxLock_;
    TFrameReceiver receiver_;
    bool closing_ = false;  // under rxLock_
    Event AnswerEvent{Event::Reset::Auto};
    Event ReleaseEvent{Event::Reset::Manual};
    std::atomic<std::chrono::milliseconds::rep> answerWait_{kAnswerWait.count()};
};

}  // namespace ormisto
