#pragma once
// What every fuzz target needs: a failed check that libFuzzer reports as a
// crash with its input, and a scratch folder for targets whose parser reads a
// file. The fuzz build is Linux only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/log_sink.h"

namespace ormisto::fuzz {

// Reports the broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(std::string_view what);

inline void Check(bool holds, std::string_view what) {
    if (!holds) Fail(what);
}

// A folder of this process's own, removed at exit. It is also the station root
// (ORMISTO_ROOT), so the event log of the code under test is written there and
// never into a real station.
const std::filesystem::path& ScratchDir();
// The file log at the scratch root's log path, for the objects a target makes.
LogSink& ScratchLog();

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ormisto::fuzz
