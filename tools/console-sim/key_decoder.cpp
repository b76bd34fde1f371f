/*
 * Translates terminal input into commands, keeping unfinished escape sequences between calls. Feed
 * appends new bytes to the pending buffer and consumes it from the front, handing plain characters
 * to TakePlain and anything after an Esc to TakeEscape. SequenceLength finds where a sequence
 * ends, so unknown ones can be removed whole instead of leaking their letters in as key presses.
 */
#include "consolesim/key_decoder.h"

#include <array>
#include <utility>

namespace ormisto::consolesim {

namespace {

constexpr char kEsc = '\x1b';
constexpr int kLeft = 11;
constexpr int kRight = 12;
constexpr int kStop = 13;
constexpr int kCancel = 14;
constexpr int kEnter = 16;
constexpr int kDigitZero = 10;

using Kind = UiCommand::Kind;

// Sequences after Esc, as xterm, tmux/screen and the Linux console send them.
const std::array<std::pair<std::string_view, UiCommand>, 28> kSequences = {{
    {"[D", {Kind::kKey, kLeft}},         {"OD", {Kind::kKey, kLeft}},
    {"[C", {Kind::kKey, kRight}},        {"OC", {Kind::kKey, kRight}},
    {"[A", {Kind::kPrevConsole, 0}},     {"OA", {Kind::kPrevConsole, 0}},
    {"[B", {Kind::kNextConsole, 0}},     {"OB", {Kind::kNextConsole, 0}},
    {"[Z", {Kind::kPrevConsole, 0}},     {"OM", {Kind::kKey, kEnter}},
    {"OP", {Kind::kIButton, 0}},         {"OQ", {Kind::kIButton, 1}},
    {"OR", {Kind::kIButton, 2}},         {"OS", {Kind::kIButton, 3}},
    {"[11~", {Kind::kIButton, 0}},       {"[12~", {Kind::kIButton, 1}},
    {"[13~", {Kind::kIButton, 2}},       {"[14~", {Kind::kIButton, 3}},
    {"[[A", {Kind::kIButton, 0}},        {"[[B", {Kind::kIButton, 1}},
    {"[[C", {Kind::kIButton, 2}},        {"[[D", {Kind::kIButton, 3}},
    {"[15~", {Kind::kSelectConsole, 0}}, {"[[E", {Kind::kSelectConsole, 0}},
    {"[17~", {Kind::kSelectConsole, 1}}, {"[18~", {Kind::kSelectConsole, 2}},
    {"[19~", {Kind::kSelectConsole, 3}}, {"[3~", {Kind::kKey, kCancel}},  // Delete
}};

// Length of the escape sequence (without the Esc) that starts body, or 0 when
// it is not complete yet.
std::size_t SequenceLength(std::string_view body) {
    if (body.empty()) return 0;
    if (body[0] == 'O') return body.size() >= 2 ? 2 : 0;
    if (body[0] != '[') return 1;  // Alt + key: dropped with its key
    // Must come before the general scan: '[' itself lies in the final byte range, so "[[A" would
    // end after two characters and its 'A' would be read as a separate key.
    if (body.size() >= 2 && body[1] == '[') return body.size() >= 3 ? 3 : 0;
    // Parameters such as digits and ';' lie below 0x40, so for "[15~" the scan stops at '~', index
    // 3, and returns 4.
    for (std::size_t i = 1; i < body.size(); ++i)
        if (body[i] >= 0x40 && body[i] <= 0x7e) return i + 1;  // the final byte of a CSI
    return 0;
}

}  // namespace

std::vector<UiCommand> KeyDecoder::Feed(std::string_view bytes) {
    std::vector<UiCommand> out;
    pending_.append(bytes);
    while (!pending_.empty()) {
        if (pending_[0] != kEsc) {
            TakePlain(pending_[0], out);
            pending_.erase(0, 1);
            continue;
        }
        // Waiting for more here would delay the Esc key until the next key press, so a lone Esc is
        // settled at once.
        if (pending_.size() == 1) {  // Esc alone at the end of what came
            out.push_back({Kind::kKey, kCancel});
            pending_.clear();
            break;
        }
        // The incomplete sequence stays in pending_; if "Esc [" came now and "A" comes in the next
        // call, the two join into the Up key.
        if (!TakeEscape(out)) break;
    }
    return out;
}

// Feed calls this only with at least one byte after the Esc, so body[0] exists.
bool KeyDecoder::TakeEscape(std::vector<UiCommand>& out) {
    const std::string_view body = std::string_view(pending_).substr(1);
    if (body[0] == kEsc) {  // Esc pressed twice
        out.push_back({Kind::kKey, kCancel});
        // Only the first Esc is removed. The second may begin a sequence of its own, as in Esc
        // followed by an arrow key; alone, it becomes another cancel.
        pending_.erase(0, 1);
        return true;
    }
    const std::size_t length = SequenceLength(body);
    if (length == 0) return false;
    for (const auto& [sequence, command] : kSequences)
        if (body.substr(0, length) == sequence) out.push_back(command);
    // body is a view into pending_, so the buffer may change only after the table has been
    // searched. The extra 1 is the Esc, which length leaves out.
    pending_.erase(0, 1 + length);
    return true;
}

void KeyDecoder::TakePlain(char c, std::vector<UiCommand>& out) {
    // Digits 1 to 9 are their own key codes, but zero needs a separate branch because its code is
    // 10. Characters that match no branch are dropped without a command, including the bytes of
    // non-Latin letters.
    if (c >= '1' && c <= '9') {
        out.push_back({Kind::kKey, c - '0'});
    } else if (c == '0') {
        out.push_back({Kind::kKey, kDigitZero});
    } else if (c == '\r' || c == '\n') {
        out.push_back({Kind::kKey, kEnter});
    } else if (c == '\x7f' || c == '\b') {
        out.push_back({Kind::kKey, kCancel});
    } else if (c == 's' || c == 'S') {
        out.push_back({Kind::kKey, kStop});
    } else if (c == '<' || c == ',') {
        out.push_back({Kind::kKey, kLeft});
    } else if (c == '>' || c == '.') {
        out.push_back({Kind::kKey, kRight});
    } else if (c >= 'a' && c <= 'd') {
        out.push_back({Kind::kIButton, c - 'a'});
    } else if (c == '\t') {
        // Ctrl-C is matched as a byte because a raw terminal delivers it as input and raises no
        // signal.
        out.push_back({Kind::kNextConsole, 0});
    } else if (c == 'q' || c == 'Q' || c == '\x03') {
        out.push_back({Kind::kQuit, 0});
    }
}

}  // namespace ormisto::consolesim
