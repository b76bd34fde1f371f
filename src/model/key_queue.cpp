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
    Queue.push_back(KeyEvent::Key(code));
    if (code == kEnter) Status = kClosed;
}

void KeyQueue::AddIButton(std::string id) {
    Queue.push_back(KeyEvent::IButton(std::move(id)));
}

// A shorter id is a misread: it neither opens a session nor hides the key
// presented before it.
std::string PresentedKey(const std::vector<KeyEvent>& events) {
    std::string key;
    for (const auto& event : events)
        if (event.kind == KeyEvent::Kind::kIButton && event.id.size() >= kKeyIdLength)
            key = event.id.substr(0, kKeyIdLength);
    return key;
}

std::string KeyQueue::ExtractKey() const {
    return PresentedKey(Queue);
}

}  // namespace ormisto
