#pragma once
// Queue events written the way a reader of a test expects them: "#5" for a
// key, "$<id>" for an iButton, also in a failed expectation's message.

#include <ostream>
#include <string>
#include <vector>

#include "model/key_queue.h"

namespace ormisto {

inline void PrintTo(const KeyEvent& event, std::ostream* out) {
    if (event.kind == KeyEvent::Kind::kKey)
        *out << '#' << event.code;
    else
        *out << '$' << event.id;
}

namespace test {

using KeyEvents = std::vector<KeyEvent>;

inline KeyEvent Key(int32_t code) {
    return KeyEvent::Key(code);
}
inline KeyEvent IButton(std::string id) {
    return KeyEvent::IButton(std::move(id));
}

}  // namespace test
}  // namespace ormisto
