#include "consolesim/screen.h"

#include <array>

namespace ormisto::consolesim {

namespace {

constexpr const char* kHome = "\x1b[H";
// The tail is erased before the line break, otherwise the end of a longer line from the previous
// frame would stay visible. The carriage return is explicit, so the next line starts at the left
// even if the terminal does not add one.
constexpr const char* kEndOfLine = "\x1b[K\r\n";
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReverse = "\x1b[7m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kPlain = "\x1b[0m";
// The names are indexed by slot. A larger kSampleKeySlots would leave null pointers here, so the
// two have to grow together.
constexpr std::array<const char*, kSampleKeySlots> kSampleKeys = {"F1/a", "F2/b", "F3/c", "F4/d"};

// The screen's width: a longer line would wrap and scroll the screen up.
constexpr std::size_t kColumns = 80;

// The first `columns` characters of a UTF-8 line (every character here takes one cell).
std::string FitLine(const std::string& text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > columns) return text.substr(0, i);
    }
    return text;
}

// Takes a string, not a char, because a box-drawing character is several bytes in UTF-8.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string DisplayRow(const DisplayView& view, std::size_t row) {
    std::string line;
    for (std::size_t column = 0; column < kDisplayColumns; ++column) {
        // The cursor is drawn as a reversed cell. The reset after it ends all attributes, so a row
        // cannot be wrapped in a colour or bold from outside.
        const bool cursor = view.cursor && view.cursor->row == row && view.cursor->column == column;
        line += cursor ? std::string(kReverse) + view.cells[row][column] + kPlain
                       : view.cells[row][column];
    }
    return line;
}

// The box, with the console's name and state beside it:
//    ┌────────────────────┐
//    │   Здравствуйте!    │  ▶ Пульт 1 · колонка 1
//    │  Поднесите  ключ   │    устройство 1 · опросов: 255
//    └────────────────────┘
void AddConsole(std::string& out, const ScreenConsole& console, bool active) {
    const std::string border = Repeat("─", kDisplayColumns);
    const std::string on = active ? kBold : "";
    const std::string off = active ? kPlain : "";
    // One entry for each display row, indexed by row below. The active mark with its spaces is
    // four columns wide, like the blank indent of an inactive console, so the labels line up.
    const std::array<std::string, kDisplayRows> beside = {
        active ? std::string("  ") + kBold + "▶ " + console.label + kPlain : "    " + console.label,
        std::string("    ") + kDim + "устройство " + std::to_string(console.device) +
            " · опросов: " + std::to_string(console.visits) +
            (console.polled ? "" : " · нет опроса") + kPlain,
    };
    out += "   " + on + "┌" + border + "┐" + off + kEndOfLine;
    for (std::size_t row = 0; row < kDisplayRows; ++row)
        out += "   " + on + "│" + off + DisplayRow(console.view, row) + on + "│" + off +
               beside[row] + kEndOfLine;
    out += "   " + on + "└" + border + "┘" + off + kEndOfLine;
}

void AddHelp(std::string& out, const std::vector<SampleKey>& samples) {
    out += std::string(" ") + kBold + "Пульт:" + kPlain +
           " 0–9 · ← → «<-» «->» · Enter «Ввод» · Esc «Отмена» · s «Стоп»" + kEndOfLine;
    out +=
        std::string(" ") + kBold + "Выбор:" + kPlain + " Tab ↓ ↑ или F5–F8 · q выход" + kEndOfLine;
    // Samples beyond the number of slots have no key and are not listed.
    for (std::size_t i = 0; i < samples.size() && i < kSampleKeySlots; ++i)
        out += std::string(" ") + kBold + kSampleKeys[i] + kPlain + "  " + samples[i].id + "  " +
               samples[i].label + kEndOfLine;
}

}  // namespace

std::string RenderScreen(const Screen& screen) {
    std::string out = kHome;
    out += std::string(" ") + kBold + screen.title + kPlain + kEndOfLine;
    out += kEndOfLine;
    for (std::size_t i = 0; i < screen.consoles.size(); ++i)
        AddConsole(out, screen.consoles[i], i == screen.active);
    out += kEndOfLine;
    AddHelp(out, screen.samples);
    out += kEndOfLine;
    // " Программа АЗС: " takes 17 columns of the line.
    if (screen.host)
        out += std::string(" ") + kBold + "Программа АЗС:" + kPlain + " " +
               FitLine(*screen.host, kColumns - 17) + kEndOfLine;
    // No line break after the last line: a screen just tall enough must not scroll.
    out += " " + FitLine(screen.status, kColumns - 1) + "\x1b[K" + kClearBelow;
    return out;
}

ScreenSize NeededSize(const Screen& screen) {
    const std::string out = RenderScreen(screen);
    std::size_t lines = 1;
    for (const char c : out) lines += c == '\n' ? 1 : 0;
    return {kColumns, lines};
}

}  // namespace ormisto::consolesim
