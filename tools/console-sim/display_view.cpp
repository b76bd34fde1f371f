/*
 * Converts the raw text of a display frame into a fixed grid of UTF-8 cells plus an optional
 * cursor position. RenderDisplay walks the bytes and has DisplayGlyph draw each one, and Line and
 * Text join the finished cells again for searching.
 */
#include "consolesim/display_view.h"

#include "base/text.h"

namespace ormisto::consolesim {

namespace {

constexpr char kLineBreak = '\r';

}  // namespace

std::string DisplayView::Line(std::size_t row) const {
    std::string line;
    for (const auto& cell : cells.at(row)) line += cell;
    return line;
}

std::string DisplayView::Text() const {
    return Line(0) + "\n" + Line(1);
}

std::string DisplayGlyph(uint8_t byte) {
    switch (byte) {
        case 0x10:
            return "►";  // the PIN prompt's mark
        case 0x1A:
            return "→";  // next nozzle
        case 0x1B:
            return "←";  // previous nozzle
        case 0x7F:
        case 0x98:  // no character in Windows-1251
            return "·";
        default:
            break;
    }
    if (byte < 0x20) return "·";
    const char c = static_cast<char>(byte);
    return Cp1251ToUtf8(std::string_view(&c, 1));
}

DisplayView RenderDisplay(std::string_view cp1251Text, uint8_t cursor) {
    DisplayView view;
    std::size_t row = 0;
    std::size_t column = 0;
    for (const char c : cp1251Text) {
        if (c == kLineBreak) {
            // The second CR makes row 2, which ends the loop before a cell outside the grid can be
            // written.
            if (++row == kDisplayRows) break;
            column = 0;
            continue;
        }
        if (column < kDisplayColumns)
            view.cells[row][column++] = DisplayGlyph(static_cast<uint8_t>(c));
    }
    for (auto& line : view.cells)
        for (auto& cell : line)
            if (cell.empty()) cell = " ";
    // Cursor 25 gives row 1, column 5; 40 and above, 255 included, leave the cursor unset.
    if (cursor < kDisplayRows * kDisplayColumns)
        view.cursor = CursorCell{cursor / kDisplayColumns, cursor % kDisplayColumns};
    return view;
}

}  // namespace ormisto::consolesim
