#pragma once
// What a console's display shows, for people: the Windows-1251 text of the last
// display frame as two lines of exactly 20 character cells (UTF-8), with the
// console's own glyphs for the control bytes the dialogue puts on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ormisto::consolesim {

inline constexpr std::size_t kDisplayRows = 2;
inline constexpr std::size_t kDisplayColumns = 20;
inline constexpr uint8_t kNoCursor = 255;

struct CursorCell {
    std::size_t row = 0;
    std::size_t column = 0;
};

struct DisplayView {
    // Each cell holds one character as UTF-8.
    std::array<std::array<std::string, kDisplayColumns>, kDisplayRows> cells;
    std::optional<CursorCell> cursor;

    std::string Line(std::size_t row) const;
    // Both lines joined by a line break: what scripts look for texts in.
    std::string Text() const;
};

// The text is line 1, CR, line 2 (anything after a second CR is not shown);
// longer lines are cut at 20 characters, shorter ones filled with spaces.
// Cursor 0..39 marks a cell (line 2 starts at 20); 255 or beyond the display:
// no cursor.
DisplayView RenderDisplay(std::string_view cp1251Text, uint8_t cursor);

// One display byte as the console draws it, in UTF-8.
std::string DisplayGlyph(uint8_t byte);

}  // namespace ormisto::consolesim
