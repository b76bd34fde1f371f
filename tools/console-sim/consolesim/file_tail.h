#pragma once
// The newest line of a file another program appends to (the station program's
// output, shown under the consoles in the demo). Each look opens the file
// anew and reads from where the last one ended, so a file that is not there
// yet, or is replaced, is simply read again from its start.

#include <cstdint>
#include <string>

namespace ormisto::consolesim {

class FileTail {
  public:
    explicit FileTail(std::string path) : path_(std::move(path)) {}

    // The last whole line written so far (empty before the first); new text
    // is taken in on each call.
    const std::string& Latest();

  private:
    std::string path_;
    std::uintmax_t offset_ = 0;
    std::string partial_;
    std::string latest_;
};

}  // namespace ormisto::consolesim
