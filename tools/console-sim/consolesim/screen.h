#pragma once
// The interactive screen: a box per console with its 2 x 20 display as it
// shows now (the cursor's cell in reverse video), the active console marked,
// the keys and the sample iButton keys, and a status line. Drawn whole each
// time, over the previous picture, with ANSI escape codes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "consolesim/display_view.h"

namespace ormisto::consolesim {

struct ScreenConsole {
    std::string label;  // UTF-8
    uint8_t device = 0;
    DisplayView view;
    uint64_t visits = 0;
    bool polled = false;  // the host visits it now
};

struct SampleKey {
    std::string label;  // UTF-8
    std::string id;     // 16 hexadecimal digits, as the station knows the key
};

struct Screen {
    std::string title;
    std::vector<ScreenConsole> consoles;
    std::size_t active = 0;
    std::vector<SampleKey> samples;
    // The station program's latest report, on a line of its own when given.
    std::optional<std::string> host;
    std::string status;
};

// How many sample keys have a key of their own (F1..F4, a..d).
inline constexpr std::size_t kSampleKeySlots = 4;

std::string RenderScreen(const Screen& screen);

// The terminal size the screen needs: 80 columns (the help line) and its lines.
struct ScreenSize {
    std::size_t columns = 0;
    std::size_t rows = 0;
};
ScreenSize NeededSize(const Screen& screen);

}  // namespace ormisto::consolesim
