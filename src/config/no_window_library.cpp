// The module built where no window library is at hand (no GTK, the fuzz
// build): the plug-in runs without its dialog and says so once at start.
#include "config/window_library.h"

namespace ormisto {

WindowLibrary* PlatformWindowLibrary() noexcept {
    return nullptr;
}

}  // namespace ormisto
