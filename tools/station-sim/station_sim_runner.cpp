// What both platforms' simulators share: the scratch folder with the
// configuration, the journal and the output, and reading the journal back.
#include "station_sim_runner.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ormisto::test {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::filesystem::path StationSim::NewFolder() {
    static std::atomic<unsigned> counter{0};
    static const unsigned run = std::random_device{}();
    for (;;) {
        // Short: under COM the folder is part of a command wine reads 260 characters of.
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("station-sim-" + std::to_string(run % 1000000) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directories(dir)) return dir;
    }
}

void StationSim::RemoveFolder() noexcept {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::vector<Json> StationSim::Journal() const {
    const std::string text = ReadAll(dir_ / "journal.jsonl");
    std::vector<Json> entries;
    std::size_t start = 0;
    // An unfinished last line is still being written; it is read next time.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        entries.push_back(Json::parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return entries;
}

std::vector<Json> StationSim::Calls(std::string_view name) const {
    std::vector<Json> calls;
    for (Json& entry : Journal()) {
        // A GetPaymentValue entry matches by either name but is listed once; malformed entries
        // have no method, hence the defaults.
        if (entry.value("method", "") == name || entry.value("request", "") == name)
            calls.push_back(std::move(entry));
    }
    return calls;
}

bool StationSim::WaitForCalls(std::string_view name, std::size_t count,
                              std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    // Each round reads the whole journal again. The count is tested before the deadline, so calls
    // already there succeed even with a zero bound.
    while (Calls(name).size() < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string StationSim::Output() const {
    return ReadAll(dir_ / "output.txt");
}

}  // namespace ormisto::test
