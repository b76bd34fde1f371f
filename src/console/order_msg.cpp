/*
 * Records a console's key presses and iButton ids as prefixed strings and picks an id back out of
 * them.
 */
#include "console/order_msg.h"

namespace ormisto {

namespace {
constexpr std::size_t kKeyIdLength = 16;
constexpr int32_t kEnterKey = 16;
}  // namespace

void TOrderMsg::Clear() {
    Queue.clear();
    Status = kCleared;
}

void TOrderMsg::AddKey(int32_t code) {
    Queue.push_back("#" + std::to_string(code));
    if (code == kEnterKey) Status = kClosed;
}

void TOrderMsg::AddIButton(const std::string& id) {
    Queue.push_back("$" + id);
}

std::string TOrderMsg::ExtractKey() const {
    std::string key;
    // There is no early exit: a later match replaces an earlier one.
    for (const auto& entry : Queue)
        if (entry.size() >= 1 + kKeyIdLength && entry.front() == '$')
            key = entry.substr(1, kKeyIdLength);
    return key;
}

}  // namespace ormisto
