#include "consolesim/file_tail.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ormisto::consolesim {

const std::string& FileTail::Latest() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec) return latest_;
    if (size < offset_) offset_ = 0;  // replaced by a shorter file
    std::ifstream in(path_, std::ios::binary);
    if (!in) return latest_;
    in.seekg(static_cast<std::streamoff>(offset_));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += text.size();
    partial_ += text;
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        if (end > 0) latest_ = partial_.substr(0, end);
        partial_.erase(0, end + 1);
    }
    return latest_;
}

}  // namespace ormisto::consolesim
