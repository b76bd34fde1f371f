/*
 * Parses the shim's event file into LineEvent records, and detects the shim itself by looking up a
 * symbol that it exports.
 */
#include "vserial/line_events.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>

namespace ormisto::vserial {

std::vector<LineEvent> ReadLineEvents(const std::filesystem::path& file) {
    std::vector<LineEvent> events;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        LineEvent event;
        std::string side;
        int on = 0;
        long long nanoseconds = 0;
        // A line short of a field or with an unreadable number is skipped.
        if (!(fields >> event.pty >> side >> event.line >> on >> nanoseconds)) continue;
        event.master = side == "master";
        event.on = on != 0;
        event.at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
        events.push_back(event);
    }
    return events;
}

// RTLD_DEFAULT searches the libraries loaded into the process, preloaded ones included.
bool ShimLoaded() {
    return dlsym(RTLD_DEFAULT, "vserial_shim_version") != nullptr;
}

}  // namespace ormisto::vserial
