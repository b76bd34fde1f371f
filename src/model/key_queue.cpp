#include "model/key_queue.h"

#include <exception>

#include "base/event_log.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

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

std::string KeyQueue::ExtractKey() const {
    std::string key;
    try {
        for (const auto& entry : Queue)
            if (entry.size() >= 1 + kKeyIdLength && entry.front() == '$')
                key = entry.substr(1, kKeyIdLength);
    } catch (const std::exception& e) {
        // The key found so far stands; the caller polls again on the next visit.
        LogNoThrow(std::string("ошибка изъятия ключа : "_cp) + e.what());
    }
    return key;
}

}  // namespace ormisto
