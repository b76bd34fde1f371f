#include "temp_root.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "base/text.h"

namespace ormisto::test {

TempRoot::TempRoot(bool withLogFolder) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("ormisto-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "WINDOWS");
    if (withLogFolder) std::filesystem::create_directories(root_ / "ZOLT" / "LogFiles");
    setenv("ORMISTO_ROOT", root_.c_str(), 1);
}

TempRoot::~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempRoot::LogUtf8() const { return Cp1251ToUtf8(ReadFileBytes(LogPath())); }

void TempRoot::WriteFile(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ormisto::test
