// The pace of a working console beside silent ones: one line at 38400 baud on
// the simulated bus with the station's own pauses, one console that answers
// and 0, 1 or 3 that never do. Reports the working console's visits per
// second, and the frames each silent console got.
//
//   build/bin/line_bench [seconds per run, default 15]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "session/console_silence.h"
#include "session/pacing.h"
#include "simbus/sim_bus.h"

namespace {

using namespace std::chrono;
using ormisto::simbus::Fault;
using ormisto::simbus::SimBus;
using ormisto::simbus::SimConsole;
using ormisto::simbus::SimPorts;

constexpr uint32_t kBaud = 38400;

std::filesystem::path MakeRoot() {
    char pattern[] = "/tmp/ormisto-line-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "WINDOWS");
    std::filesystem::create_directories(root / "ZOLT" / "LogFiles");
    setenv("ORMISTO_ROOT", root.c_str(), 1);
    return root;
}

void WriteConfig(const std::filesystem::path& root, int consoles) {
    std::ofstream ini(root / "WINDOWS" / "cnf.INI", std::ios::binary | std::ios::trunc);
    ini << "[LUMRA]\r\nChanellSpeed=" << kBaud << "\r\nVidOpl=4\r\n";
    for (int i = 0; i < consoles; ++i)
        ini << "LU" << i << "_com=1\r\nLU" << i << "_num=" << i + 1 << "\r\nLU" << i
            << "_kol=" << i + 1 << "\r\n";
}

void Run(const std::filesystem::path& root, int silent, double seconds) {
    WriteConfig(root, 1 + silent);
    SimBus bus(kBaud);
    SimPorts ports;
    ports.Add(1, bus);
    SimConsole working = bus.AttachConsole(1);
    std::vector<SimConsole> quiet;
    for (int i = 0; i < silent; ++i) {
        quiet.push_back(bus.AttachConsole(static_cast<uint8_t>(i + 2)));
        quiet.back().SetFault(Fault::kSilent);
    }
    ormisto::ThePlugin().SetSerialDevices(ports.Devices());
    ormisto::ThePlugin().Start(nullptr, {}, {});
    // Past the start pause and the visits that make the silent consoles silent.
    const auto settled = steady_clock::now() + milliseconds(1000) +
                         silent * ormisto::kSilentAfterVisits * milliseconds(1300);
    while (steady_clock::now() < settled) std::this_thread::sleep_for(milliseconds(50));
    const auto visits0 = working.FrameCount();
    std::size_t quiet0 = 0;
    for (const auto& q : quiet) quiet0 += q.FrameCount();
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(duration<double>(seconds));
    const double elapsed = duration<double>(steady_clock::now() - t0).count();
    const auto visits = static_cast<double>(working.FrameCount() - visits0);
    std::size_t quietFrames = 0;
    for (const auto& q : quiet) quietFrames += q.FrameCount();
    ormisto::ThePlugin().Stop();
    ormisto::ThePlugin().SetSerialDevices({});
    std::printf("%d silent  %7.1f visits/s of the working console  %6.1f ms between its visits",
                silent, visits / elapsed, 1000 * elapsed / visits);
    if (silent > 0)
        std::printf("  %5.2f frames/s to each silent one",
                    static_cast<double>(quietFrames - quiet0) / silent / elapsed);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 15;
    const auto root = MakeRoot();
    for (int silent : {0, 1, 3}) Run(root, silent, seconds);
    std::filesystem::remove_all(root);
    return 0;
}
