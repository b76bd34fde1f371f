/*
 * Sets up a private station root on disk, once per process, and reads and writes whole files for
 * the fuzz targets. The first call of ScratchDir or ScratchLog makes the folder and points
 * ORMISTO_ROOT at it; later calls share it. A file that cannot be opened or written ends the run
 * through Fail.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "base/event_log.h"
#include "base/local_time.h"
#include "base/paths.h"

namespace ormisto::fuzz {

namespace {

class Scratch {
  public:
    Scratch() {
        // Several fuzz processes may run at once (ctest -j, -jobs=N).
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("ormisto-fuzz-" + std::to_string(random()));
            // False means the name is already taken, so another number is drawn; other errors
            // throw.
            if (std::filesystem::create_directory(path_)) break;
        }
        // The folders a station has; the log never creates its own.
        std::filesystem::create_directories(path_ / "ZOLT" / "LogFiles");
        std::filesystem::create_directories(path_ / "WINDOWS");
        ::setenv("ORMISTO_ROOT", path_.c_str(), 1);
    }
    ~Scratch() {
        // With an error code remove_all reports failure without throwing, which would terminate
        // the process in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

void Fail(std::string_view what) {
    std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    // Abort skips static destructors, so the scratch folder stays on disk after a failed check.
    std::abort();
}

const std::filesystem::path& ScratchDir() {
    static const Scratch scratch;
    return scratch.Path();
}

LogSink& ScratchLog() {
    // Must come before the log: the root is then set, and the log, built later, is destroyed
    // before its folder is removed.
    ScratchDir();
    static EventLog log(LogFilePath, LocalNow);
    return log;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the test below.
    out.close();
    if (!out) Fail("cannot write the scratch file " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read the scratch file " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ormisto::fuzz
