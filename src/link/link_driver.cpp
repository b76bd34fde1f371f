#include "link/link_driver.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/text.h"
#include "model/console_table.h"
#include "serial/com_port.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr uint8_t kToggleFlip = 3;
constexpr uint8_t kDataBits = 8;
// Start bit, 8 data bits, parity and stop bit.
constexpr uint64_t kBitsPerChar = 11;
// A line speed of 0 (a broken configuration) still gives a finite echo wait.
constexpr uint32_t kSlowestBaud = 110;

}  // namespace

LinkDriver::LinkDriver(uint8_t port, int32_t speed, LogSink& log, LinkTiming timing)
    : LinkDriver(std::make_unique<SerialPort>(port), speed, log, timing) {}

LinkDriver::LinkDriver(std::unique_ptr<LinePort> port, int32_t speed, LogSink& log,
                       LinkTiming timing)
    : LinkDriver(std::move(port), speed, log, PortClosed{}, timing) {
    port_->SetRts(false);
}

LinkDriver::LinkDriver(std::unique_ptr<LinePort> port, int32_t speed, LogSink& log, PortClosed,
                       LinkTiming timing)
    : port_(std::move(port)), timing_(timing), log_(log), foreignAnswers_(log) {
    port_->SetBaudRate(static_cast<uint32_t>(speed));
    port_->SetParity(kEvenParity);
    port_->SetDataBits(kDataBits);
    port_->SetStopBits(StopBits::kOne);
    port_->SetReceiveSink(this);
}

LinkDriver::~LinkDriver() {
    // The port's event thread calls into this object: it stops before the
    // fields it uses go.
    port_->Close();
    port_->SetReceiveSink(nullptr);
}

std::string LinkDriver::GetVersion() const {
    return std::string("v1.0#ЛУМРА"_cp);
}

ExchangeResult LinkDriver::Exchange(uint8_t device, uint8_t toggle, std::string_view text,
                                    uint8_t cursor, const ExchangeOptions& options) {
    const Bytes frame = BuildTextFrame(toggle, device, options.command, text, cursor);
    // Only a console known to echo the toggle has its answers checked by it.
    const std::optional<uint8_t> expected =
        options.checkToggle ? std::optional<uint8_t>(toggle) : std::nullopt;
    int tries = 0;
    int staleCopies = 0;
    TryOutcome last;
    do {
        ++tries;
        last = Try(frame, device, expected);
        staleCopies += last.staleCopies;
    } while (last.status == kStatusSilent && tries < options.maxTries && !interrupted_);

    ExchangeResult result;
    result.status = last.status;
    result.staleCopies = staleCopies;
    // A garbled answer was not taken: the next frame repeats the toggle. Any
    // other outcome flips the toggle of the last frame that began on the line.
    result.nextToggle = last.status == kStatusBadChecksum
                            ? toggle
                            : static_cast<uint8_t>(last.toggleHeard ^ kToggleFlip);
    if (last.status == kStatusOk) {
        result.toggleEchoed = last.answer.Len > 1 && last.answer.Data[1] == toggle;
        result.keys = DecodeAnswer(last.answer);
        result.answer = std::move(last.answer);
    }
    return result;
}

void LinkDriver::Interrupt() {
    interrupted_ = true;
    EchoEvent.Wake();
    AnswerEvent.Wake();
}

void LinkDriver::Disconnect() {
    port_->Close();
}

void LinkDriver::Reconnect() {
    port_->Reopen();
    {
        std::lock_guard lock(rxLock_);
        receiver_.Forget();
    }
    port_->SetRts(false);
}

FramePacket LinkDriver::GetPacket() const {
    std::lock_guard lock(rxLock_);
    return receiver_.GetPacket();
}

// The answer's wait starts when the frame has left, not when it was queued: a
// writer thread held up by a busy machine must not eat into the console's time,
// and the next try must not be queued while this frame is still going out.
LinkDriver::TryOutcome LinkDriver::Try(const Bytes& frame, uint8_t device,
                                       std::optional<uint8_t> toggle) {
    if (!Transmit(frame, device, toggle)) {
        WaitAnswer(timing_.answerWait);
        return EndTry();
    }
    if (EchoEvent.WaitFor(EchoBound(frame.size())) && !interrupted_) WaitAnswer(timing_.answerWait);
    TryOutcome outcome = EndTry();
    if (outcome.foreignDevice != FrameReceiver::kNoDevice)
        ReportForeignAnswer(outcome.foreignDevice, device);
    else
        foreignAnswers_.Ended(ForeignAnswerLabel(device));
    return outcome;
}

bool LinkDriver::Transmit(const Bytes& frame, uint8_t device, std::optional<uint8_t> toggle) {
    const auto count = static_cast<int32_t>(frame.size());
    PrepareReceive(count, device, toggle);
    try {
        port_->PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
        return true;
    } catch (const std::exception&) {
        ForgetEcho(count);
        return false;
    }
}

void LinkDriver::PrepareReceive(int32_t echoCount, uint8_t device, std::optional<uint8_t> toggle) {
    std::lock_guard lock(rxLock_);
    // Input from before this frame is no answer to it; but the echo an earlier
    // frame still owes is the line's own bytes and is counted in front of this
    // frame's, so that no part of it passes for the answer. The port check
    // comes first, so a closed port fails here with the receiver untouched.
    const int32_t owed = receiver_.EchoOwed();
    if (owed == 0)
        port_->FlushInput();
    else
        port_->CheckOpen();
    // Raised under the receiver's lock, where the event thread drops it at the
    // end of an echo: a drop for an earlier frame cannot land after this raise
    // and cut this frame off the line.
    port_->SetRts(true);
    receiver_.PrepareReceive(owed + echoCount, device, toggle);
    AnswerEvent.Reset();
    EchoEvent.Reset();
}

// The frame never reached the port: its bytes will not come back. With
// nothing of an earlier frame still going out, the line goes back to the
// consoles.
void LinkDriver::ForgetEcho(int32_t echoCount) {
    std::lock_guard lock(rxLock_);
    receiver_.Status = kStatusPutFailed;
    if (receiver_.RxState != FrameReceiver::kSkipEcho) return;
    receiver_.RxCount -= echoCount;
    if (receiver_.RxCount > 0) return;
    receiver_.RxCount = 0;
    receiver_.RxState = FrameReceiver::kHunt;
    port_->SetRts(false);
}

std::chrono::milliseconds LinkDriver::EchoBound(std::size_t frameSize) const {
    const uint64_t baud = std::max(port_->BaudRate(), kSlowestBaud);
    const uint64_t wireMs = (frameSize * kBitsPerChar * 1000 + baud - 1) / baud;
    return std::chrono::milliseconds(static_cast<int64_t>(wireMs)) + timing_.echoMargin;
}

void LinkDriver::WaitAnswer(std::chrono::milliseconds wait) {
    AnswerEvent.WaitFor(wait);
}

// The try is over: whatever the receiver has by now is its outcome. The
// receiver no longer changes it once the status has left kStatusAwaiting, so
// the copy taken here is the answer as it stood when its last byte came.
LinkDriver::TryOutcome LinkDriver::EndTry() {
    std::lock_guard lock(rxLock_);
    // An answer that ended just as the wait ran out is kept.
    const uint16_t status = receiver_.Status.load();
    if (status == kStatusAwaiting || status == kStatusPutFailed) receiver_.Status = kStatusSilent;
    TryOutcome outcome;
    outcome.status = receiver_.Status.load();
    if (outcome.status == kStatusOk) outcome.answer = receiver_.GetPacket();
    outcome.toggleHeard = receiver_.RxBuf[1];
    outcome.staleCopies = receiver_.StaleCopies;
    outcome.foreignDevice = receiver_.ForeignDevice;
    return outcome;
}

// A console set to the wrong device number answers every try of every visit:
// the first is logged, the rest counted.
void LinkDriver::ReportForeignAnswer(int heard, uint8_t polled) {
    foreignAnswers_.Occurred(ForeignAnswerLabel(polled),
                             std::string("ответ чужого пульта: номер "_cp) + std::to_string(heard) +
                                 std::string(" вместо "_cp) + std::to_string(polled));
}

std::string LinkDriver::ForeignAnswerLabel(uint8_t polled) const {
    return std::string("ответ чужого пульта вместо "_cp) + std::to_string(polled) + " (COM" +
           std::to_string(port_->PortNumber()) + ")";
}

void LinkDriver::TakeByte(uint8_t b) {
    std::lock_guard lock(rxLock_);
    const FrameReceiver::Action action = receiver_.RxByte(b);
    if (action == FrameReceiver::Action::EchoEnded) {
        EchoEvent.Wake();
        port_->SetRts(false);
    }
    // Signalled under the lock, so that a PrepareReceive in between cannot be
    // undone by the end of the previous exchange. The line's own echo ends no
    // wait for an answer.
    if (action == FrameReceiver::Action::None && receiver_.Status.load() != kStatusAwaiting)
        AnswerEvent.Wake();
}

void LinkDriver::DataReceived(uint32_t count) {
    try {
        for (uint32_t i = 0; i < count; ++i) TakeByte(port_->ReadByte());
    } catch (const EBufferIsEmpty&) {
        // The exchange thread flushed the input for its next frame meanwhile:
        // the rest of the count is gone, not lost.
    } catch (const std::exception& e) {
        log_.Write(std::string("ошибка разбора буфера: "_cp) + e.what());
    } catch (...) {
        log_.Write("ошибка разбора буфера"_cp);
    }
}

}  // namespace ormisto
