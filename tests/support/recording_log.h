#pragma once
// A log sink that keeps its lines in memory, for tests that check a line the
// code under test writes without going through a file.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_sink.h"
#include "base/text.h"

namespace ormisto::test {

class RecordingLog final : public LogSink {
  public:
    bool Write(std::string_view line) noexcept override {
        try {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
            return true;
        } catch (...) {
            return false;
        }
    }

    // The lines so far, as written (Windows-1251).
    std::vector<std::string> Lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // The lines so far as UTF-8.
    std::vector<std::string> Utf8Lines() const {
        std::vector<std::string> lines;
        for (const auto& line : Lines()) lines.push_back(Cp1251ToUtf8(line));
        return lines;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    // Whether a line so far holds `utf8` (given as UTF-8).
    bool Holds(std::string_view utf8) const {
        for (const auto& line : Utf8Lines())
            if (line.find(utf8) != std::string::npos) return true;
        return false;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace ormisto::test
