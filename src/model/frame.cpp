#include "model/frame.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

uint8_t CheckSum(const uint8_t* buffer, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < n; ++i) sum += buffer[i];
    return static_cast<uint8_t>(sum);
}

Bytes BuildTextFrame(uint8_t toggle, uint8_t device, uint8_t cmd, std::string_view text,
                     uint8_t cursor) {
    // A longer text would wrap LEN and the console would cut the frame at the
    // wrong place, so it is refused rather than sent malformed.
    if (text.size() > kMaxDisplayText)
        throw EFrameTooLong("Display text too long: " + std::to_string(text.size()) + " bytes");
    Bytes frame;
    frame.reserve(text.size() + kDisplayOverhead);
    frame.push_back(kFrameStart);
    frame.push_back(toggle);
    frame.push_back(device);
    frame.push_back(static_cast<uint8_t>(text.size() + 2));
    frame.push_back(cmd);
    frame.push_back(kDisplayBlock);
    for (char c : text) frame.push_back(static_cast<uint8_t>(c));
    frame.push_back(cursor);
    frame.push_back(kFrameEnd);
    // The end byte is outside the sum, like the start byte.
    frame.push_back(CheckSum(frame.data(), frame.size() - 1));
    return frame;
}

void FrameReceiver::PrepareReceive(int32_t echoCount, uint8_t device,
                                   std::optional<uint8_t> toggle) {
    RxIdx = 0;
    RxCount = echoCount;
    device_ = device;
    toggle_ = toggle;
    ForeignDevice = kNoDevice;
    StaleCopies = 0;
    SetState(kSkipEcho);
    Status = kStatusAwaiting;
}

int32_t FrameReceiver::EchoOwed() const {
    if (RxState.load(std::memory_order_relaxed) != kSkipEcho) return 0;
    return RxCount > 1 ? RxCount : 1;
}

void FrameReceiver::Forget() {
    RxIdx = 0;
    RxCount = 0;
    ForeignDevice = kNoDevice;
    SetState(kHunt);
    if (Status == kStatusAwaiting) Status = kStatusSilent;
}

FrameReceiver::Action FrameReceiver::SkipEcho() {
    if (RxCount > 1) {
        --RxCount;
        return Action::Echo;
    }
    SetState(kHunt);
    return Action::EchoEnded;
}

FrameReceiver::Action FrameReceiver::RxByte(uint8_t b) {
    // The echo is the line's own bytes whether or not anyone still waits for
    // the answer behind it.
    if (RxState.load(std::memory_order_relaxed) == kSkipEcho) return SkipEcho();
    if (Status != kStatusAwaiting) return Action::None;
    switch (RxState.load(std::memory_order_relaxed)) {
        case kHunt:
            if (b == kFrameStart) {
                RxBuf[0] = b;
                RxIdx = 1;
                SetState(kToggle);
            }
            break;
        case kToggle:
            Store(b);
            SetState(kDevice);
            break;
        case kDevice:
            Store(b);
            SetState(kLength);
            break;
        case kLength:
            Store(b);
            RxCount = b;
            SetState(kCommand);
            break;
        case kCommand:
            Store(b);
            SetState(RxCount == 0 ? kEndByte : kPayload);
            break;
        case kPayload:
            Store(b);
            if (--RxCount == 0) SetState(kEndByte);
            break;
        case kEndByte:
            Store(b);
            SetState(kCheckSum);
            break;
        default:
            Store(b);
            EndFrame(b);
            SetState(kHunt);
            break;
    }
    return Action::None;
}

void FrameReceiver::EndFrame(uint8_t sum) {
    const auto length = static_cast<std::size_t>(RxIdx);
    if (sum != CheckSum(RxBuf.data(), length - 2)) {
        Status = kStatusBadChecksum;
        return;
    }
    // Another console's answer (a late one, or one that took the number of a
    // neighbour) must not reach the polled console's queue: the hunt goes on,
    // and with no answer of its own the exchange counts as silence.
    if (RxBuf[2] != device_) {
        ForeignDevice = RxBuf[2];
        return;
    }
    // A copy of an earlier answer (a repeater, a console sending again) lands
    // behind the frame it did not answer; the real answer may still come.
    if (toggle_ && RxBuf[1] != *toggle_) {
        ++StaleCopies;
        return;
    }
    std::copy_n(RxBuf.begin(), length, Packet.begin());
    PacketLen = RxIdx;
    Status = kStatusOk;
}

FramePacket FrameReceiver::GetPacket() const {
    const auto length = static_cast<std::size_t>(PacketLen);
    return {PacketLen, Bytes(Packet.begin(), Packet.begin() + static_cast<std::ptrdiff_t>(length))};
}

namespace {

// An answer's payload is made of nine-byte blocks after the five header bytes.
constexpr int32_t kLenByte = 3;
constexpr int32_t kPayloadStart = 5;
constexpr int32_t kBlockSize = 9;
constexpr uint8_t kKeypadBlock = 1;
constexpr uint8_t kIButtonBlock = 2;
constexpr int kKeyPairs = 4;
constexpr int kIButtonBytes = 8;

void DecodeKeypadBlock(std::vector<KeyEvent>& events, const uint8_t* block) {
    for (int k = 0; k < kKeyPairs; ++k) {
        const uint8_t code = block[1 + 2 * k];
        const uint8_t flag = block[2 + 2 * k];
        if (flag == 0 && code != 0) events.push_back(KeyEvent::Key(code));
    }
}

// The reader delivers the key's bytes first byte first; the id people see
// (and the station server knows) is written from the last byte to the first.
void DecodeIButtonBlock(std::vector<KeyEvent>& events, const uint8_t* block) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (int b = kIButtonBytes; b >= 1; --b) {
        id += kHex[block[b] >> 4];
        id += kHex[block[b] & 0x0F];
    }
    events.push_back(KeyEvent::IButton(std::move(id)));
}

}  // namespace

std::vector<KeyEvent> DecodeAnswer(const uint8_t* data, int32_t len) {
    if (len <= kLenByte || data == nullptr)
        throw Exception(std::string("Кадр короче заголовка: "_cp) + std::to_string(len));
    const int32_t payload = data[kLenByte];
    if (payload == 0) return {};
    // The whole frame is checked before anything is decoded: a frame cut short
    // is refused as a whole rather than half taken in.
    if (kPayloadStart + payload > len)
        throw Exception(std::string("Длина данных "_cp) + std::to_string(payload) +
                        std::string(" больше длины кадра "_cp) + std::to_string(len));
    std::vector<KeyEvent> events;
    for (int32_t start = kPayloadStart; start + kBlockSize <= kPayloadStart + payload;
         start += kBlockSize) {
        const uint8_t* block = data + start;
        if (block[0] == kKeypadBlock)
            DecodeKeypadBlock(events, block);
        else if (block[0] == kIButtonBlock)
            DecodeIButtonBlock(events, block);
    }
    return events;
}

}  // namespace ormisto
