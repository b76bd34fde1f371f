#include <cstdio>
#include <string>

#include "base/alert.h"
#include "base/text.h"

namespace ormisto {

void ShowErrorBox(std::string_view caption, std::string_view text) {
    const std::string line = Cp1251ToUtf8(caption) + ": " + Cp1251ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Nothing here waits for a person: there is never a box to close.
namespace alert_platform {

std::uintptr_t CurrentThread() {
    return 0;
}

void CloseErrorBoxes(std::uintptr_t) {}

}  // namespace alert_platform

}  // namespace ormisto
