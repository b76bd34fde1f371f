#include "model/key_queue.h"

namespace ormisto {

namespace {
constexpr std::size_t kKeyIdLength = 16;
}  // namespace

void KeyQueue::Clear() {
    Queue.clear();
    Status = kCleared;
}

void KeyQueue::AddKey(int32_t code) {
    Queue.push_back("#" + std::to_string(code));
    if (code == kEnter) Status = kClosed;
}

void KeyQueue::AddIButton(const std::string& id) {
    Queue.push_back("$" + id);
}

// Only memory running out can fail here; that goes to the line thread, which
// logs it and visits again.
std::string KeyQueue::ExtractKey() const {
    std::string key;
    for (const auto& entry : Queue)
        if (entry.size() >= 1 + kKeyIdLength && entry.front() == '$')
            key = entry.substr(1, kKeyIdLength);
    return key;
}

}  // namespace ormisto
