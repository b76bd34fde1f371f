#include "console/lumra_driver.h"

#include <exception>
#include <string>

#include "base/text.h"
#include "shell/event_log.h"
#include "table/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr uint8_t kToggleFlip = 3;
constexpr uint8_t kDataBits = 8;
constexpr uint8_t kOneStopBit = 1;

void LogParseError(const char* message) {
    try {
        WriteLog(std::string("ошибка разбора буфера: "_cp) + message);
    } catch (...) {
        // The event thread must go on even when the log cannot be written.
    }
}

}  // namespace

TLumraDriver::TLumraDriver(uint8_t port, int32_t speed, std::deque<TLUMRA>& consoles)
    : TComPort(port), consoles_(consoles) {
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
                                uint8_t cursor) {
    TLUMRA& console = Console(index);
    const tBytearray frame = BuildTextFrame(toggle, console.Num, cmd, text, cursor);
    int tries = 0;
    do {
        ++tries;
        Transmit(frame);
        WaitAnswer(std::chrono::milliseconds(answerWait_.load()));
    } while (Status() == kStatusSilent && tries < kMaxTries);
    std::lock_guard lock(rxLock_);
    // An answer that echoes the toggle makes it alternate between 1 and 2.
    console.Toggle = receiver_.RxBuf[1] ^ kToggleFlip;
    return receiver_.Status.load();
}

tPacket TLumraDriver::GetPacket() const {
    std::lock_guard lock(rxLock_);
    return receiver_.GetPacket();
}

void TLumraDriver::Transmit(const tBytearray& frame) {
    PrepareReceive(static_cast<int32_t>(frame.size()));
    SwitchRTS(kSetRts);
    try {
        PutBlock(frame.data(), static_cast<uint16_t>(frame.size()));
    } catch (const std::exception&) {
        std::lock_guard lock(rxLock_);
        receiver_.Status = kStatusPutFailed;
    }
}

void TLumraDriver::PrepareReceive(int32_t echoCount) {
    // Input from before this frame is no answer to it. Flushing first means a
    // closed port fails here with the receiver untouched.
    FlushInput();
    std::lock_guard lock(rxLock_);
    receiver_.PrepareReceive(echoCount);
    AnswerEvent.ResetEvent();
    ReleaseEvent.Set();
}

void TLumraDriver::WaitAnswer(std::chrono::milliseconds wait) {
    if (AnswerEvent.Wait(wait)) return;
    std::lock_guard lock(rxLock_);
    // An answer that ended just as the wait ran out is kept.
    const uint16_t status = receiver_.Status.load();
    if (status == kStatusAwaiting || status == kStatusPutFailed) receiver_.Status = kStatusSilent;
}

bool TLumraDriver::TakeByte(uint8_t b) {
    TFrameReceiver::Action action;
    bool handOver;
    {
        std::lock_guard lock(rxLock_);
        action = receiver_.RxByte(b);
        // Decided and signalled under the lock, so that a PrepareReceive in
        // between cannot be undone by a hand-over of the previous exchange.
        handOver = receiver_.Status.load() != kStatusAwaiting && !closing_;
        if (handOver) {
            ReleaseEvent.ResetEvent();
            AnswerEvent.Set();
        }
    }
    if (action == TFrameReceiver::Action::EchoEnded) SwitchRTS(kClearRts);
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
        LogParseError(e.what());
    }
}

}  // namespace ormisto
