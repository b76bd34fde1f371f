// The link driver's frame receiver, fed the bytes of a line as the port's event
// thread feeds them, and the display frame it is answered with.
//
// Input: a display text with toggle, device and cursor, built into a frame that
// must come back through the receiver unchanged; then exchanges, each an echo
// count and the bytes the line brings, checked against a plain reading of the
// frame format.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "model/frame.h"

namespace ormisto::fuzz {
namespace {

using Bytes = Bytes;

bool GoodFrame(const uint8_t* frame, std::size_t length) {
    return length >= kFrameOverhead && frame[0] == kFrameStart &&
           length == frame[3] + kFrameOverhead && frame[length - 1] == CheckSum(frame, length - 2);
}

void CheckDisplayFrame(FuzzedDataProvider& in) {
    const auto toggle = in.ConsumeIntegral<uint8_t>();
    const auto device = in.ConsumeIntegral<uint8_t>();
    const auto cursor = in.ConsumeIntegral<uint8_t>();
    const std::string text = in.ConsumeRandomLengthString(kMaxDisplayText + 8);
    Bytes frame;
    try {
        frame = BuildTextFrame(toggle, device, kPollCommand, text, cursor);
    } catch (const EFrameTooLong&) {
        Check(text.size() > kMaxDisplayText, "a text that fits was refused");
        return;
    }
    Check(text.size() <= kMaxDisplayText, "a text too long was framed");
    Check(frame.size() == text.size() + kDisplayOverhead, "display frame is not L + 9 bytes");
    Check(GoodFrame(frame.data(), frame.size()), "display frame is malformed");
    Check(frame[1] == toggle && frame[2] == device && frame[5] == kDisplayBlock &&
              frame[frame.size() - 3] == cursor && frame[frame.size() - 2] == kFrameEnd,
          "display frame fields out of place");
    Check(std::equal(text.begin(), text.end(), frame.begin() + 6,
                     [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }),
          "display text altered in its frame");

    // On the bus the frame comes back as its own echo; a console that answers
    // with the same bytes must be taken in whole.
    FrameReceiver rx;
    rx.PrepareReceive(static_cast<int32_t>(frame.size()), device);
    for (const uint8_t b : frame) rx.RxByte(b);
    for (const uint8_t b : frame) rx.RxByte(b);
    Check(rx.Status == kStatusOk, "an answer equal to the display frame was not taken");
    Check(rx.GetPacket().Data == frame, "the packet differs from the frame received");
}

// What one exchange must end with, read straight from the frame format: the
// echo skipped (at least one byte), then the first frame from the polled device
// that begins; good frames of other devices are passed over, and so are the
// polled device's good frames of another toggle when one is expected.
struct Expected {
    uint16_t status = kStatusAwaiting;
    Bytes frame;
};

Expected ReadLine(const Bytes& line, int32_t echo, uint8_t device, std::optional<uint8_t> toggle) {
    Expected result;
    auto from = line.begin() + static_cast<std::ptrdiff_t>(std::min(
                                   static_cast<std::size_t>(std::max(echo, 1)), line.size()));
    for (;;) {
        const auto start = std::find(from, line.end(), kFrameStart);
        const auto left = static_cast<std::size_t>(line.end() - start);
        if (left < 4 || left < start[3] + kFrameOverhead) return result;
        const auto end = start + static_cast<std::ptrdiff_t>(start[3] + kFrameOverhead);
        if (!GoodFrame(&*start, static_cast<std::size_t>(end - start))) {
            result.status = kStatusBadChecksum;
            return result;
        }
        if (start[2] == device && (!toggle || start[1] == *toggle)) {
            result.frame.assign(start, end);
            result.status = kStatusOk;
            return result;
        }
        from = end;
    }
}

void CheckExchange(FrameReceiver& rx, int32_t echo, uint8_t device, std::optional<uint8_t> toggle,
                   const Bytes& line) {
    const FramePacket before = rx.GetPacket();
    rx.PrepareReceive(echo, device, toggle);
    std::size_t echoEnds = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (rx.RxByte(line[i]) == FrameReceiver::Action::EchoEnded) {
            ++echoEnds;
            Check(i + 1 == static_cast<std::size_t>(std::max(echo, 1)),
                  "RTS dropped on the wrong byte");
        }
        Check(rx.RxIdx >= 0 && static_cast<std::size_t>(rx.RxIdx) <= 255 + kFrameOverhead,
              "receiver index beyond the longest frame");
    }
    Check(echoEnds <= 1, "RTS dropped twice in one exchange");

    const Expected expected = ReadLine(line, echo, device, toggle);
    Check(rx.Status == expected.status, "exchange status differs from the frame format");
    const FramePacket after = rx.GetPacket();
    if (expected.status == kStatusOk) {
        Check(after.Data == expected.frame && after.Len == static_cast<int32_t>(after.Data.size()),
              "the packet is not the frame received");
        Check(rx.RxState == FrameReceiver::kHunt, "receiver not hunting after a frame");
    } else {
        Check(after.Len == before.Len && after.Data == before.Data,
              "a failed exchange changed the last good packet");
    }
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    FuzzedDataProvider in(data, size);
    CheckDisplayFrame(in);
    FrameReceiver rx;
    while (in.remaining_bytes() > 0) {
        const auto echo = in.ConsumeIntegralInRange<int32_t>(-1, 300);
        const auto device = in.ConsumeIntegral<uint8_t>();
        // Half the exchanges check the toggle, as for a console that echoes it.
        const auto toggleByte = in.ConsumeIntegral<uint8_t>();
        const std::optional<uint8_t> toggle =
            toggleByte < 128 ? std::nullopt : std::optional<uint8_t>(toggleByte & 3);
        const std::string chunk = in.ConsumeRandomLengthString(1024);
        CheckExchange(rx, echo, device, toggle, Bytes(chunk.begin(), chunk.end()));
    }
    return 0;
}
