#include "temp_root.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "base/local_time.h"
#include "base/text.h"

namespace ormisto::test {

TempRoot::TempRoot(bool withLogFolder) : log_([this] { return LogPath(); }, LocalNow) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("ormisto-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "WINDOWS");
    if (withLogFolder) std::filesystem::create_directories(root_ / "ZOLT" / "LogFiles");
#ifdef _WIN32
    _putenv_s("ORMISTO_ROOT", root_.string().c_str());
#else
    setenv("ORMISTO_ROOT", root_.c_str(), 1);
#endif
}

TempRoot::~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TempRoot::LogUtf8() const {
    return Cp1251ToUtf8(ReadFileBytes(LogPath()));
}

std::vector<std::string> TempRoot::LogMessages() const {
    std::vector<std::string> messages;
    const std::string log = LogUtf8();
    for (std::size_t start = 0; start < log.size();) {
        auto end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const auto dash = line.find(" - ");
        messages.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        start = end + 2;
    }
    return messages;
}

void TempRoot::WriteFile(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace ormisto::test
