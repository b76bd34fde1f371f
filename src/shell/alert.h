#pragma once
// The modal error box of the platform. On Windows a real message box; elsewhere
// the text goes to standard error, converted for a terminal.
//
// Callers include the exchange threads and the module's loading, which are not
// the window library's thread: on Linux this never touches GTK. The
// configuration dialog, which runs on the host's user-interface thread, shows
// its errors to the operator through its view (CnfFormView::ShowError) besides.

#include <string_view>

namespace ormisto {

// Blocks until the person has closed the box (Windows) or returns at once.
void ShowErrorBox(std::string_view caption, std::string_view text);

}  // namespace ormisto
