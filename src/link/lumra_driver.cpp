#include "link/lumra_driver.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/text.h"
#include "base/event_log.h"
#include "model/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr uint8_t kToggleFlip = 3;
constexpr uint8_t kDataBits = 8;
constexpr uint8_t kOneStopBit = 1;
// Start bit, 8 data bits, parity and stop bit.
constexpr uint64_t kBitsPerChar = 11;
// A line speed of 0 (a broken configuration) still gives a finite echo wait.
constexpr uint32_t kSlowestBaud = 110;

}  // namespace

TLumraDriver::TLumraDriver(uint8_t port, int32_t speed, std::deque<TLUMRA>& consoles,
                           LinkTiming timing)
    : TComPort(port), consoles_(consoles), timing_(timing) {
    SetBaudRate(static_cast<uint32_t>(speed));
    SetParity(kEvenParity);
    SetDataBits(kDataBits);
    SetStopBits(kOneStopBit);
    SwitchRTS(kClearRts);
    EnableDataReceived();
}

TLumraDriver::~TLumraDriver() {
    // The event thread may be holding still after an answer: let it go and keep
    // it from holding again, then stop the port before the fields it uses go.
    {
        std::lock_guard lock(rxLock_);
        closing_ = true;
    }
    ReleaseEvent.Set();
    Close();
}

std::string TLumraDriver::GetVersion() const {
    return std::string("v1.0#ЛУМРА"_cp);
}

TLUMRA& TLumraDriver::Console(uint8_t index) const {
    if (index >= consoles_.size())
        throw Exception("Console index " + std::to_string(index) + " out of range");
    return consoles_[index];
}

uint16_t TLumraDriver::SendText(uint8_t index, uint8_t toggle, uint8_t cmd, std::string_view text,
                                uint8_t cursor, int maxTries) {
    TLUMRA& console = Console(index);
    const tBytearray frame = BuildTextFrame(toggle, console.Num, cmd, text, cursor);
    // Only a console known to echo the toggle has its answers checked by it.
    const std::optional<uint8_t> expected =
        console.EchoesToggle ? std::optional<uint8_t>(toggle) : std::nullopt;
    int tries = 0;
    int staleCopies = 0;
    do {
        ++tries;
        staleCopies += Try(frame, console.Num, expected);
    } while (Status() == kStatusSilent && tries < maxTries && !interrupted_);
    NoteToggle(console, index, toggle, staleCopies);
    std::lock_guard lock(rxLock_);
    // An answer that echoes the toggle makes it alternate between 1 and 2. An
    // answer garbled on the line was not taken: the next frame repeats the
    // toggle, so that the console sends the same keys again rather than
    // taking them for delivered.
    const uint16_t status = receiver_.Status.load();
    console.Toggle = status == kStatusBadChecksum
                         ? toggle
                         : static_cast<uint8_t>(receiver_.RxBuf[1] ^ kToggleFlip);
    return status;
}

// A console that stops echoing (replaced, restarted into another firmware)
// must not be locked out by its own answers: an exchange that heard only
// copies puts it back among those served without the check.
void TLumraDriver::NoteToggle(TLUMRA& console, uint8_t index, uint8_t toggle, int staleCopies) {
    if (staleCopies > 0 && !console.StaleCopyLogged) {
        console.StaleCopyLogged = true;
        LogNoThrow(ConsoleName(index, console) +
                   std::string(" отвечает повторно: копии прежних ответов отброшены"_cp));
    }
    if (Status() == kStatusOk) {
        const tPacket answer = GetPacket();
        if (answer.Len > 1 && answer.Data[1] == toggle) console.EchoesToggle = true;
    } else if (staleCopies > 0) {
        console.EchoesToggle = false;
    }
}

void TLumraDriver::Interrupt() {
    interrupted_ = true;
    EchoEvent.Set();
    AnswerEvent.Set();
}

void TLumraDriver::Disconnect() {
    // The event thread may be holding still after an answer.
    ReleaseEvent.Set();
    Close();
}

void TLumraDriver::Reconnect() {
    ReleaseEvent.Set();
    Reopen();
    {
        std::lock_guard lock(rxLock_);
        receiver_.Forget();
    }
    SwitchRTS(kClearRts);
}

tPacket TLumraDriver::GetPacket() const {
    std::lock_guard lock(rxLock_);
    return receiver_.GetPacket();
}

// The answer's wait starts when the frame has left, not when it was queued: a
// writer thread held up by a busy machine must not eat into the console's time,
// and the next try must not be queued while this frame is still going out.
int TLumraDriver::Try(const tBytearray& frame, uint8_t device, std::optional<uint8_t> toggle) {
    if (!Transmit(frame, device, toggle)) {
        WaitAnswer(timing_.answerWait);
        return 0;
    }
    if (EchoEvent.Wait(EchoBound(frame.size())) && !interrupted_)
        WaitAnswer(timing_.answerWait);
    else
        GiveUp();
    int foreign = TFrameReceiver::kNoDevice;
    int staleCopies = 0;
    {
        std::lock_guard lock(rxLock_);
        foreign = receiver_.ForeignDevice;
        staleCopies = receiver_.StaleCopies;
    }
    if (foreign != TFrameReceiver::kNoDevice)
        ReportForeignAnswer(foreign, device);
    else
        foreignAnswers_.Ended(ForeignAnswerLabel(device));
    return staleCopies;
}

bool TLumraDriver::Transmit(const tBytearray& frame, uint8_t device,
                            std::optional<uint8_t> toggle) {
    const auto count = static_cast<int32_t>(frame.size());
    PrepareReceive(count, device, toggle);
    try {
        PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
        return true;
    } catch (const std::exception&) {
        ForgetEcho(count);
        return false;
    }
}

void TLumraDriver::PrepareReceive(int32_t echoCount, uint8_t device,
                                  std::optional<uint8_t> toggle) {
    std::lock_guard lock(rxLock_);
    // Input from before this frame is no answer to it; but the echo an earlier
    // frame still owes is the line's own bytes and is counted in front of this
    // frame's, so that no part of it passes for the answer. The port check
    // comes first, so a closed port fails here with the receiver untouched.
    const int32_t owed = receiver_.EchoOwed();
    if (owed == 0)
        FlushInput();
    else
        CheckOpen();
    // Raised under the receiver's lock, where the event thread drops it at the
    // end of an echo: a drop for an earlier frame cannot land after this raise
    // and cut this frame off the line.
    SwitchRTS(kSetRts);
    receiver_.PrepareReceive(owed + echoCount, device, toggle);
    AnswerEvent.ResetEvent();
    EchoEvent.ResetEvent();
    ReleaseEvent.Set();
}

// The frame never reached the port: its bytes will not come back. With
// nothing of an earlier frame still going out, the line goes back to the
// consoles.
void TLumraDriver::ForgetEcho(int32_t echoCount) {
    std::lock_guard lock(rxLock_);
    receiver_.Status = kStatusPutFailed;
    if (receiver_.RxState != TFrameReceiver::kSkipEcho) return;
    receiver_.RxCount -= echoCount;
    if (receiver_.RxCount > 0) return;
    receiver_.RxCount = 0;
    receiver_.RxState = TFrameReceiver::kHunt;
    SwitchRTS(kClearRts);
}

std::chrono::milliseconds TLumraDriver::EchoBound(std::size_t frameSize) const {
    const uint64_t baud = std::max(BaudRate(), kSlowestBaud);
    const uint64_t wireMs = (frameSize * kBitsPerChar * 1000 + baud - 1) / baud;
    return std::chrono::milliseconds(static_cast<int64_t>(wireMs)) + timing_.echoMargin;
}

void TLumraDriver::WaitAnswer(std::chrono::milliseconds wait) {
    if (AnswerEvent.Wait(wait) && !interrupted_) return;
    GiveUp();
}

void TLumraDriver::GiveUp() {
    std::lock_guard lock(rxLock_);
    // An answer that ended just as the wait ran out is kept.
    const uint16_t status = receiver_.Status.load();
    if (status == kStatusAwaiting || status == kStatusPutFailed) receiver_.Status = kStatusSilent;
}

// A console set to the wrong device number answers every try of every visit:
// the first is logged, the rest counted.
void TLumraDriver::ReportForeignAnswer(int heard, uint8_t polled) {
    foreignAnswers_.Occurred(ForeignAnswerLabel(polled),
                             std::string("ответ чужого пульта: номер "_cp) + std::to_string(heard) +
                                 std::string(" вместо "_cp) + std::to_string(polled));
}

std::string TLumraDriver::ForeignAnswerLabel(uint8_t polled) const {
    return std::string("ответ чужого пульта вместо "_cp) + std::to_string(polled) + " (COM" +
           std::to_string(PortNumber()) + ")";
}

bool TLumraDriver::TakeByte(uint8_t b) {
    TFrameReceiver::Action action;
    bool handOver;
    {
        std::lock_guard lock(rxLock_);
        action = receiver_.RxByte(b);
        if (action == TFrameReceiver::Action::EchoEnded) {
            EchoEvent.Set();
            SwitchRTS(kClearRts);
        }
        // Decided and signalled under the lock, so that a PrepareReceive in
        // between cannot be undone by a hand-over of the previous exchange.
        // The line's own echo is nothing to hand over.
        handOver = action == TFrameReceiver::Action::None &&
                   receiver_.Status.load() != kStatusAwaiting && !closing_;
        if (handOver) {
            ReleaseEvent.ResetEvent();
            AnswerEvent.Set();
        }
    }
    return handOver;
}

void TLumraDriver::DataReceived(uint32_t count) {
    try {
        for (uint32_t i = 0; i < count; ++i)
            if (TakeByte(ReadByte())) ReleaseEvent.Wait(kReleaseWait);
    } catch (const EBufferIsEmpty&) {
        // The exchange thread flushed the input for its next frame while this
        // call was holding still: the rest of its count is gone, not lost.
    } catch (const std::exception& e) {
        LogNoThrow(std::string("ошибка разбора буфера: "_cp) + e.what());
    } catch (...) {
        LogNoThrow("ошибка разбора буфера"_cp);
    }
}

}  // namespace ormisto
