#pragma once
// What the command lines of the tools share: "--version" answered with the
// project's version, and a bad argument refused with one line that names it,
// never read as 0 or passed over.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/version.h"

namespace toolargs {

// Prints "TOOL VERSION" to standard output when an argument is --version.
inline bool PrintedVersion(int argc, char** argv, const char* tool) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--version") {
            std::printf("%s %s\n", tool, ormisto::kVersion);
            return true;
        }
    return false;
}

// True when an argument is --help.
inline bool AskedForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") return true;
    return false;
}

// Ends the program: "TOOL: MESSAGE" on one line, exit code 2.
[[noreturn]] inline void Refuse(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", tool, message.c_str(), tool);
    std::exit(2);
}

// The whole text as a decimal number within [min, max]; anything else refuses
// the program's arguments, naming the option and the text.
inline long Number(const char* tool, std::string_view option, std::string_view text, long min,
                   long max) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        Refuse(tool, std::string(option) + " wants a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + std::string(text) + "\"");
    return value;
}

// The value after option argv[i], advancing i; refuses an option given last.
inline const char* Value(const char* tool, int argc, char** argv, int& i) {
    if (i + 1 >= argc) Refuse(tool, std::string(argv[i]) + " wants a value");
    return argv[++i];
}

}  // namespace toolargs
