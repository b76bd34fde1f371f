// ParsePacket: the console's answer frame turned into entries of its event
// queue. The frame's own length byte is outside data, so every length and
// every block position comes from the line.
//
// Input: a run of steps on one console, each either the dialogue clearing the
// queue or a frame (any bytes, handed over in a buffer of exactly its size).
// The queue must hold what a plain reading of the blocks gives.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_sink.h"
#include "fuzz_support.h"
#include "model/console_table.h"
#include "model/key_queue.h"
#include "session/dialogue.h"

namespace ormisto::fuzz {
namespace {

// The queue as the frames should leave it.
struct Model {
    std::vector<KeyEvent> entries;
    uint8_t status = KeyQueue::kCleared;

    void Clear() {
        entries.clear();
        status = KeyQueue::kCleared;
    }

    void TakeIn(const std::string& frame) {
        if (frame.empty() || status == KeyQueue::kClosed) return;
        // A frame without its length byte, or shorter than that byte claims,
        // is refused whole: the queue is left as it was.
        if (frame.size() < 4) return;
        const std::size_t payload = static_cast<uint8_t>(frame[3]);
        if (payload != 0 && 5 + payload > frame.size()) return;
        status = KeyQueue::kTakenIn;
        for (std::size_t start = 5; start + 9 <= 5 + payload; start += 9) {
            const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(frame[start + i]); };
            if (byte(0) == 1) {
                for (std::size_t k = 0; k < 4; ++k) {
                    if (byte(2 + 2 * k) != 0 || byte(1 + 2 * k) == 0) continue;
                    entries.push_back(KeyEvent::Key(byte(1 + 2 * k)));
                    if (byte(1 + 2 * k) == 16) status = KeyQueue::kClosed;
                }
            } else if (byte(0) == 2) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                std::string id;
                for (std::size_t b = 8; b >= 1; --b) {
                    id += kHex[byte(b) >> 4];
                    id += kHex[byte(b) & 0x0F];
                }
                entries.push_back(KeyEvent::IButton(id));
            }
        }
    }

    // The codes the dialogue acts on: 1..14 and 16, whole.
    std::vector<int32_t> ListedCodes() const {
        std::vector<int32_t> codes;
        for (const auto& e : entries) {
            if (e.kind != KeyEvent::Kind::kKey) continue;
            if ((e.code >= 1 && e.code <= 14) || e.code == 16) codes.push_back(e.code);
        }
        return codes;
    }
    std::string LastKey() const {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            if (e->kind == KeyEvent::Kind::kIButton) return e->id;
        return {};
    }
};

// The refusals' lines, counted in memory: a file log would open, write and
// close the file for every refused frame, and the target would spend its time
// in the file system instead of the parser.
class CountingLog final : public LogSink {
  public:
    bool Write(std::string_view line) noexcept override {
        Check(!line.empty(), "a refusal wrote an empty line");
        ++lines_;
        return true;
    }
    int64_t Lines() const { return lines_; }

  private:
    int64_t lines_ = 0;
};

void Parse(ConsoleTable& table, int32_t index, const std::string& frame) {
    // Exactly the frame's size, so a read past it shows under AddressSanitizer.
    auto exact = std::make_unique<uint8_t[]>(frame.size());
    std::copy(frame.begin(), frame.end(), exact.get());
    table.ParsePacket(index, exact.get(), static_cast<int32_t>(frame.size()));
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    FuzzedDataProvider in(data, size);
    CountingLog log;
    ConsoleTable table(log);
    Console& console = table.Items.emplace_back();
    console.Keys = std::make_unique<KeyQueue>();
    KeyQueue& queue = *console.Keys;
    Model model;
    while (in.remaining_bytes() > 0) {
        const auto step = in.ConsumeIntegral<uint8_t>();
        if (step < 16) {
            queue.Clear();
            model.Clear();
            continue;
        }
        const std::string frame = in.ConsumeRandomLengthString(600);
        if (step >= 248) {
            // A console index the table does not have is refused, not read,
            // and the refusal is logged.
            const int64_t before = log.Lines();
            Parse(table, step == 255 ? -1 : 1, frame);
            Check(frame.empty() || log.Lines() == before + 1,
                  "a frame for a missing console was not refused in the log");
        } else {
            Parse(table, 0, frame);
            model.TakeIn(frame);
        }
        Check(queue.Queue == model.entries, "queue entries differ from the frame's blocks");
        Check(queue.Status == model.status, "queue status differs");
        Check(queue.ExtractKey() == model.LastKey(), "ExtractKey is not the last key presented");
        Check(ListedKeys(queue.Queue) == model.ListedCodes(),
              "an unlisted key code acts, or a listed one is lost");
    }
    return 0;
}
