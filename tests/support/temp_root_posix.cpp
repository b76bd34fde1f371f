// A fresh folder for the station's drive, which ORMISTO_ROOT points the plug-in at.
#include <cstdlib>
#include <random>

#include "temp_root.h"

namespace ormisto::test {

void TempRoot::Prepare(bool withLogFolder) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("ormisto-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "WINDOWS");
    if (withLogFolder) std::filesystem::create_directories(root_ / "ZOLT" / "LogFiles");
    setenv("ORMISTO_ROOT", root_.c_str(), 1);
}

void TempRoot::Clear() const {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

}  // namespace ormisto::test
