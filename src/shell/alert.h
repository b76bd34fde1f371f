#pragma once
// The modal error box of the platform. On Windows a real message box; elsewhere
// the text goes to standard error, converted for a terminal.

#include <string_view>

namespace ormisto {

// Blocks until the person has closed the box (Windows) or returns at once.
void ShowErrorBox(std::string_view caption, std::string_view text);

}  // namespace ormisto
