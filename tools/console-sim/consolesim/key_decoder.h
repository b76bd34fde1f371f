#pragma once
// What the person at the terminal asked for, from the bytes the terminal sent:
//
//   0..9                     digit keys (0 is code 10)
//   Enter                    "Ввод" (16)
//   Backspace, Esc           "Отмена" (14)
//   s                        "Стоп" (13)
//   Left / <  ,  Right / >   "<-" (11), "->" (12)
//   F1..F4, a..d             present sample iButton 1..4
//   Tab / Down, Shift-Tab / Up   next / previous console
//   F5..F8                   console 1..4
//   q, Ctrl-C                quit
//
// Escape sequences of xterm, tmux/screen and the Linux console are understood.
// An Esc that ends what the terminal sent in one go is the Esc key itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormisto::consolesim {

struct UiCommand {
    enum class Kind { kKey, kIButton, kNextConsole, kPrevConsole, kSelectConsole, kQuit };
    Kind kind = Kind::kKey;
    int value = 0;  // key code, sample index or console index, from 0

    bool operator==(const UiCommand&) const = default;
};

class KeyDecoder {
  public:
    std::vector<UiCommand> Feed(std::string_view bytes);

  private:
    // Decodes the escape sequence at the start of pending_; false when it is
    // not complete yet.
    bool TakeEscape(std::vector<UiCommand>& out);
    void TakePlain(char c, std::vector<UiCommand>& out);

    std::string pending_;
};

}  // namespace ormisto::consolesim
