#pragma once
// The event queue of one console: "#" + key code entries and "$" + iButton id
// entries, in the order they arrived.

#include <cstdint>
#include <string>
#include <vector>

namespace ormisto {

// Key codes of "#" entries, as the console's keypad reports them; 1..9 are the
// digits 1 to 9.
enum KeyCode : int32_t {
    kDigit0 = 10,
    kLeft = 11,    // "<-"
    kRight = 12,   // "->"
    kStop = 13,    // "Стоп"
    kCancel = 14,  // "Отмена"
    kEnter = 16,   // "Ввод": completes an entry and closes the queue
};

class KeyQueue {
  public:
    enum : uint8_t { kCleared = 0, kTakenIn = 1, kClosed = 3 };

    std::vector<std::string> Queue;
    uint8_t Status = kCleared;

    void Clear();
    void AddKey(int32_t code);
    void AddIButton(const std::string& id);
    // The id of the last well-formed iButton entry, or empty.
    std::string ExtractKey() const;
};

}  // namespace ormisto
