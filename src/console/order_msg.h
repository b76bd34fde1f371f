#pragma once
// The event queue of one console: "#" + key code entries and "$" + iButton id
// entries, in the order they arrived.

#include <cstdint>
#include <string>
#include <vector>

namespace ormisto {

class TOrderMsg {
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
