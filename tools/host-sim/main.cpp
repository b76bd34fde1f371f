// host-sim: loads Ormisto.so the way the station program does, hands it its two
// callbacks, runs a dispensing for every order the plug-in sends to the station
// server and reports its end with EndTransEx, and stops the plug-in on exit.
//
//   host-sim --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N]
//
// --journal   the station simulator's journal, where the plug-in's orders appear
// --plugin    the module to load (default: Ormisto.so beside this program)
// --deny-start  callback 1 answers false
// --dispense-ms how long a dispensing runs (default 3000)
// Runs until SIGINT or SIGTERM, or until standard input closes when --stdin is given.

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "order_watcher.h"

namespace {

using StartFn = void (*)(void*, int32_t, void*, void*, void*, void*);
using StopFn = void (*)();
using EndFn = void (*)(uint32_t, uint32_t, const char*, const char*, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, int32_t);

std::atomic<bool> quit{false};
void OnSignal(int) {
    quit = true;
}

struct Options {
    std::filesystem::path plugin;
    std::filesystem::path journal;
    bool denyStart = false;
    bool watchStdin = false;
    std::chrono::milliseconds dispense{3000};
};

struct Host {
    bool allowStart = true;
    std::atomic<int> startsAsked{0};
};

// Callback 1, called on a console's exchange thread as a method of the host object.
bool TrkStart(void* object, void* record) {
    auto* host = static_cast<Host*>(object);
    const auto trk = static_cast<const uint8_t*>(record)[56];
    ++host->startsAsked;
    std::fprintf(stderr, "host-sim: start asked for dispenser %u: %s\n", trk,
                 host->allowStart ? "yes" : "no");
    return host->allowStart;
}

bool Spare(void*, void*) {
    std::fprintf(stderr, "host-sim: callback 2 was called\n");
    std::abort();
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    o.plugin = std::filesystem::canonical("/proc/self/exe").parent_path() / "Ormisto.so";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue)
            o.plugin = argv[++i];
        else if (arg == "--journal" && hasValue)
            o.journal = argv[++i];
        else if (arg == "--dispense-ms" && hasValue)
            o.dispense = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (arg == "--deny-start")
            o.denyStart = true;
        else if (arg == "--stdin")
            o.watchStdin = true;
        else {
            std::fprintf(stderr, "host-sim: unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return o;
}

bool StdinClosed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

struct Running {
    hostsim::Order order;
    std::chrono::steady_clock::time_point ends;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    void* module = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "host-sim: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
        return 1;
    }
    auto start = reinterpret_cast<StartFn>(dlsym(module, "StartAutoTerm"));
    auto stop = reinterpret_cast<StopFn>(dlsym(module, "StopAutoTerm"));
    auto end = reinterpret_cast<EndFn>(dlsym(module, "EndTransEx"));
    if (start == nullptr || stop == nullptr || end == nullptr) {
        std::fprintf(stderr, "host-sim: %s lacks an export\n", options.plugin.c_str());
        return 1;
    }

    Host host;
    host.allowStart = !options.denyStart;
    start(nullptr, 0, reinterpret_cast<void*>(&TrkStart), &host, reinterpret_cast<void*>(&Spare),
          &host);
    std::fprintf(stderr, "host-sim: plug-in started\n");

    hostsim::OrderWatcher watcher(options.journal);
    std::vector<Running> running;
    while (!quit && !(options.watchStdin && StdinClosed())) {
        const auto now = std::chrono::steady_clock::now();
        for (const auto& order : watcher.Poll()) {
            if (!order.stop) {
                running.push_back({order, now + options.dispense});
                continue;
            }
            // A stop order ends the dispensing running on that dispenser at once.
            for (auto& r : running)
                if (r.order.trk == order.trk) r.ends = now;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (it->ends > now) {
                ++it;
                continue;
            }
            std::fprintf(stderr, "host-sim: dispensing ended on dispenser %u nozzle %u\n",
                         it->order.trk + 1, it->order.nozzle);
            end(it->order.trk, it->order.nozzle, "", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, -1);
            it = running.erase(it);
        }
        // The station program's own pace of looking at its dispensers.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    std::fprintf(stderr, "host-sim: plug-in stopped\n");
    dlclose(module);
    return 0;
}
