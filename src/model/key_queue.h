#pragma once
// The event queue of one console: the keys pressed and the iButtons presented,
// in the order they arrived.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ormisto {

// Key codes as the console's keypad reports them; 1..9 are the digits 1 to 9.
enum KeyCode : int32_t {
    kDigit0 = 10,
    kLeft = 11,    // "<-"
    kRight = 12,   // "->"
    kStop = 13,    // "Стоп"
    kCancel = 14,  // "Отмена"
    kEnter = 16,   // "Ввод": completes an entry and closes the queue
};

// One event of the queue: a key pressed (its code, any the keypad sent, used
// or not) or an iButton presented (its id in hex digits, as people write it).
struct KeyEvent {
    enum class Kind : uint8_t { kKey, kIButton };

    Kind kind = Kind::kKey;
    int32_t code = 0;
    std::string id;

    static KeyEvent Key(int32_t code) { return KeyEvent{Kind::kKey, code, {}}; }
    static KeyEvent IButton(std::string id) { return KeyEvent{Kind::kIButton, 0, std::move(id)}; }
    bool operator==(const KeyEvent&) const = default;
};

// The id of the last well-formed iButton among `events` (its first 16
// digits), or empty.
std::string PresentedKey(const std::vector<KeyEvent>& events);

class KeyQueue {
  public:
    enum : uint8_t { kCleared = 0, kTakenIn = 1, kClosed = 3 };

    std::vector<KeyEvent> Queue;
    uint8_t Status = kCleared;

    void Clear();
    void AddKey(int32_t code);
    void AddIButton(std::string id);
    // The id of the last well-formed iButton presented (its first 16 digits),
    // or empty.
    std::string ExtractKey() const;
};

}  // namespace ormisto
