#pragma once
// The modem-line changes that vserial-shim reports: one line per change in the
// file named by VSERIAL_EVENTS, read back here by the far end of the line.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ormisto::vserial {

inline constexpr const char* kEventsVariable = "VSERIAL_EVENTS";

struct LineEvent {
    unsigned pty = 0;     // the number of the pair (N of /dev/pts/N)
    bool master = false;  // which side switched
    std::string line;     // "RTS" or "DTR"
    bool on = false;
    std::chrono::steady_clock::time_point at;  // same clock as steady_clock
};

// Every well-formed line of the file, in order; empty when there is no file.
std::vector<LineEvent> ReadLineEvents(const std::filesystem::path& file);

// True when vserial-shim is loaded into this process.
bool ShimLoaded();

}  // namespace ormisto::vserial
