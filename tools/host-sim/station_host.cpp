/*
 * Parses the simulator's options, starts and stops the plug-in, and plays the dispensers for it.
 * The plug-in gets two callbacks paired with one Host object, and the first of them answers
 * whether a dispensing may start. Orders take the other way: Tick reads them from the journal,
 * keeps each start in running_ with a time to end, and calls the plug-in's end function once that
 * time has passed. Dispensers takes no lock, so one thread has to make all the calls to it.
 */
#include "station_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolargs/tool_args.h"

namespace hostsim {

namespace {

constexpr const char* kTool = "host-sim";

// Callback 1, called on a console's exchange thread as a method of the host
// object (the platform's method-call convention puts the object first).
HOSTSIM_METHOD_CALL bool DispenserStart(void* object, void* record) {
    auto* host = static_cast<Host*>(object);
    // Byte 56 of the record is the dispenser's number, so the record must be at least 57 bytes
    // long.
    const auto dispenser = static_cast<const uint8_t*>(record)[56];
    ++host->startsAsked;
    std::fprintf(stderr, "host-sim: start asked for dispenser %u: %s\n", dispenser,
                 host->allowStart ? "yes" : "no");
    std::fflush(stderr);
    // This may raise and not return, so the count and the flushed line come first.
    InsideCallback(*host);
    return host->allowStart;
}

HOSTSIM_METHOD_CALL bool Spare(void*, void*) {
    std::fprintf(stderr, "host-sim: callback 2 was called\n");
    std::abort();
}

}  // namespace

Options ParseOptions(int argc, char** argv, std::filesystem::path plugin, const char* usage) {
    // Help and version end the program before the options are checked, so neither needs --journal.
    if (toolargs::AskedForHelp(argc, argv)) {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (toolargs::PrintedVersion(argc, argv, kTool)) std::exit(0);
    Options o;
    // The default goes in before the loop, so that --plugin can replace it.
    o.plugin = std::move(plugin);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugin")
            o.plugin = toolargs::Value(kTool, argc, argv, i);
        else if (arg == "--journal")
            o.journal = toolargs::Value(kTool, argc, argv, i);
        else if (arg == "--dispense-ms")
            o.dispense = std::chrono::milliseconds(toolargs::Number(
                kTool, arg, toolargs::Value(kTool, argc, argv, i), 0, 24L * 3600 * 1000));
        else if (arg == "--stop-ms")
            o.stopping = std::chrono::milliseconds(
                toolargs::Number(kTool, arg, toolargs::Value(kTool, argc, argv, i), 0, 60L * 1000));
        else if (arg == "--deny-start")
            o.denyStart = true;
        else if (arg == "--stdin")
            o.watchStdin = true;
        else if (arg == "--window")
            o.window = true;
        else if (arg == "--open-settings")
            o.window = o.openSettings = true;
        else if (arg == "--raise-in-callback")
            o.raiseInCallback = true;
        else if (arg == "--report-apartment")
            o.reportApartment = true;
        else if (arg == "--free-without-stop")
            o.freeWithoutStop = true;
        else if (arg == "--live-after-free")
            o.liveAfterFree = std::chrono::seconds(
                toolargs::Number(kTool, arg, toolargs::Value(kTool, argc, argv, i), 0, 3600));
        else if (arg == "--exit-running")
            o.exitRunning = true;
        else
            toolargs::Refuse(kTool, "unknown option " + arg);
    }
    // Without the journal no order would ever reach a dispenser.
    if (o.journal.empty()) toolargs::Refuse(kTool, "--journal FILE is required");
    return o;
}

void StartPlugin(const Plugin& plugin, Host& host, void* appWindow) {
    // Each callback is followed by its object, here the same Host twice; it must live as long as
    // the plug-in may call back.
    plugin.start(appWindow, 0, reinterpret_cast<void*>(&DispenserStart), &host,
                 reinterpret_cast<void*>(&Spare), &host);
    std::fprintf(stderr, "host-sim: plug-in started\n");
    std::fflush(stderr);
}

void StopPlugin(const Options& options, const Plugin& plugin) {
    // --exit-running wins over --free-without-stop when both are given.
    if (options.exitRunning) return;
    if (options.freeWithoutStop) {
        std::fprintf(stderr, "host-sim: the plug-in is freed without StopAutoTerm\n");
        std::fflush(stderr);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    plugin.stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    std::fprintf(stderr, "host-sim: StopAutoTerm took %lld ms\n",
                 static_cast<long long>(took.count()));
    std::fflush(stderr);
}

// Keeps a reference to the options, not a copy, so they must outlive this object.
Dispensers::Dispensers(const Options& options, EndFn end, std::function<bool()> ending)
    : options_(options), end_(end), ending_(std::move(ending)), watcher_(options.journal) {}

bool Dispensers::Tick() {
    // Once the end is asked for, dispensings still running are dropped without a report to the
    // plug-in.
    if (ending_()) return false;
    const auto now = std::chrono::steady_clock::now();
    // Both steps share one time, so with --dispense-ms 0 an order taken here also ends in this
    // call.
    TakeOrders(now);
    EndFinished(now);
    return true;
}

void Dispensers::TakeOrders(std::chrono::steady_clock::time_point now) {
    // Orders are handled in journal order, so a stop shortens only starts that came before it.
    // Taking the minimum keeps a stop from prolonging a run: with the defaults, a start at 0 ms is
    // due at 3000; a stop at 1000 brings that to 2500, while one at 2000 would give 3500 and
    // leaves 3000.
    for (const auto& order : watcher_.Poll()) {
        if (!order.stop) {
            running_.push_back({order, now + options_.dispense});
            continue;
        }
        std::fprintf(stderr, "host-sim: stop order for dispenser %u\n", order.dispenser + 1);
        std::fflush(stderr);
        // A stop order ends the dispensing running on that dispenser once it
        // has run down.
        for (auto& r : running_)
            if (r.order.dispenser == order.dispenser)
                r.ends = std::min(r.ends, now + options_.stopping);
    }
}

void Dispensers::EndFinished(std::chrono::steady_clock::time_point now) {
    for (auto it = running_.begin(); it != running_.end();) {
        if (it->ends > now) {
            ++it;
            continue;
        }
        std::fprintf(stderr, "host-sim: dispensing ended on dispenser %u nozzle %u\n",
                     it->order.dispenser + 1, it->order.nozzle);
        std::fflush(stderr);
        // The plug-in gets the dispenser counted from 0, as the order had it; only the printed
        // line adds one.
        end_(it->order.dispenser, it->order.nozzle, "", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, -1);
        it = running_.erase(it);
    }
}

}  // namespace hostsim
