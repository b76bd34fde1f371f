/*
 * Sets up and clears a test's station root through the platform's Prepare and Clear, and turns the
 * log's raw bytes into UTF-8, then into messages.
 */
#include "temp_root.h"

#include <fstream>
#include <iterator>

#include "base/local_time.h"
#include "base/text.h"

namespace ormisto::test {

// root_ is still empty here, so log_ gets a callable instead of a path; Prepare fills root_
// afterwards.
TempRoot::TempRoot(bool withLogFolder) : log_([this] { return LogPath(); }, LocalNow) {
    Prepare(withLogFolder);
}

TempRoot::~TempRoot() {
    Clear();
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // Binary mode keeps the CR LF pairs that LogMessages splits on; a missing file gives an empty
    // string.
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
        // Only the first " - " cuts: "12:00 - a - b" gives "a - b".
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
