// Polling pace of one line: four answering consoles at 38400 baud on the
// simulated bus, with the station's own pauses and with none. Reports visits
// per second and CPU time per pass against what the wire allows.
//
//   build/bin/session_bench [seconds per run, default 10]

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "session/pacing.h"
#include "simbus/sim_bus.h"

namespace {

using namespace std::chrono;
using ormisto::simbus::SimBus;
using ormisto::simbus::SimConsole;
using ormisto::simbus::SimPorts;

constexpr uint32_t kBaud = 38400;
constexpr int kConsoles = 4;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::filesystem::path MakeStation() {
    char pattern[] = "/tmp/ormisto-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "WINDOWS");
    std::filesystem::create_directories(root / "ZOLT" / "LogFiles");
    std::ofstream ini(root / "WINDOWS" / "cnf.INI", std::ios::binary);
    ini << "[LUMRA]\r\nChanellSpeed=" << kBaud << "\r\nVidOpl=4\r\n";
    for (int i = 0; i < kConsoles; ++i)
        ini << "LU" << i << "_com=1\r\nLU" << i << "_num=" << i + 1 << "\r\nLU" << i
            << "_kol=" << i + 1 << "\r\n";
    setenv("ORMISTO_ROOT", root.c_str(), 1);
    return root;
}

std::size_t Frames(const std::vector<SimConsole>& consoles) {
    std::size_t n = 0;
    for (const auto& c : consoles) n += c.FrameCount();
    return n;
}

void Run(const char* name, const ormisto::SessionPacing& pacing, double seconds, double wireVisit) {
    SimBus bus(kBaud);
    SimPorts ports;
    ports.Add(1, bus);
    std::vector<SimConsole> consoles;
    for (int i = 0; i < kConsoles; ++i)
        consoles.push_back(bus.AttachConsole(static_cast<uint8_t>(i + 1)));
    ormisto::ThePlugin().SetPacing(pacing);
    ormisto::ThePlugin().SetSerialDevices(ports.Devices());
    ormisto::ThePlugin().Start(nullptr, {}, {});
    // Let the line settle past its start pause and the first texts.
    while (Frames(consoles) < 2 * kConsoles) std::this_thread::sleep_for(milliseconds(10));
    const auto frames0 = Frames(consoles);
    const double cpu0 = CpuSeconds();
    const auto t0 = steady_clock::now();
    std::this_thread::sleep_for(duration<double>(seconds));
    const double elapsed = duration<double>(steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const auto visits = static_cast<double>(Frames(consoles) - frames0);
    ormisto::ThePlugin().Stop();
    ormisto::ThePlugin().SetSerialDevices({});

    const double pauses = duration<double>(pacing.visitPause).count() * kConsoles;
    const double passes = visits / kConsoles;
    std::printf(
        "%-22s %8.1f visits/s  %7.2f ms/visit  wire limit %7.2f ms/visit (+%.0f ms pauses/pass)  "
        "%6.1f passes/s  CPU %7.3f ms/pass\n",
        name, visits / elapsed, 1000 * elapsed / visits, 1000 * wireVisit, 1000 * pauses,
        passes / elapsed, 1000 * cpu / passes);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const auto root = MakeStation();
    // A visit on the wire: the 50-byte display frame, the console's 2 ms
    // turnaround and its 7-byte answer, 11 bits a character.
    const double charTime = 11.0 / kBaud;
    const double wireVisit = 50 * charTime + 0.002 + 7 * charTime;
    Run("station pauses", ormisto::SessionPacing{}, seconds, wireVisit);
    Run("no pauses", ormisto::SessionPacing{milliseconds(0), milliseconds(0), milliseconds(0)},
        seconds, wireVisit);
    std::filesystem::remove_all(root);
    return 0;
}
