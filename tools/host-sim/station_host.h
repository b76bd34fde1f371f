#pragma once
// What host-sim does the same on every platform: its options, the host object
// with the plug-in's two callbacks, and the dispensers that run the orders the
// plug-in sends to the station server and report their end with EndTransEx.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "order_watcher.h"

namespace hostsim {

// The 32-bit Windows host calls the exports stdcall, and its methods take the
// object in EAX and the argument in EDX (GCC's regparm(2)); elsewhere both are
// the platform's C convention.
#if defined(_WIN32) && defined(__i386__)
#define HOSTSIM_EXPORT_CALL __attribute__((stdcall))
#define HOSTSIM_METHOD_CALL __attribute__((regparm(2)))
#else
#define HOSTSIM_EXPORT_CALL
#define HOSTSIM_METHOD_CALL
#endif

using StartFn = void(HOSTSIM_EXPORT_CALL*)(void*, int32_t, void*, void*, void*, void*);
using StopFn = void(HOSTSIM_EXPORT_CALL*)();
using EndFn = void(HOSTSIM_EXPORT_CALL*)(uint32_t, uint32_t, const char*, const char*, uint32_t,
                                         uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t, const uint8_t*, int32_t);

struct Options {
    std::filesystem::path plugin;
    std::filesystem::path journal;
    bool denyStart = false;
    bool watchStdin = false;
    bool window = false;
    bool openSettings = false;  // opens the plug-in's menu item once it is there
    // A host of the station's kind: callback 1 raises (a Delphi host's
    // structured exception on Windows), callback 1 says which COM apartment it
    // runs in, and the library is freed at the end without StopAutoTerm.
    bool raiseInCallback = false;
    bool reportApartment = false;
    bool freeWithoutStop = false;
    // How long the program goes on after freeing the library (a late answer
    // to a call the plug-in left out then comes into a process without it).
    std::chrono::seconds liveAfterFree{0};
    // The program ends with ExitProcess while the plug-in runs (neither
    // stopped nor freed), its threads perhaps in the middle of a log record.
    bool exitRunning = false;
    std::chrono::milliseconds dispense{3000};
    // A dispenser stops a while after the stop order, as a pump runs down.
    std::chrono::milliseconds stopping{1500};
};

// The options after the program name; `plugin` is the default module. --help
// prints `usage`, --version the version; a bad argument ends the program with
// one line and exit code 2.
Options ParseOptions(int argc, char** argv, std::filesystem::path plugin, const char* usage);

// The host object the plug-in calls its methods on.
struct Host {
    bool allowStart = true;
    bool raiseInCallback = false;
    bool reportApartment = false;
    std::atomic<int> startsAsked{0};
};

// What the platform's host does inside callback 1 besides answering: says its
// COM apartment, raises (main.cpp / main_win.cpp).
void InsideCallback(const Host& host);

struct Plugin {
    StartFn start = nullptr;
    StopFn stop = nullptr;
    EndFn end = nullptr;
};

// Starts the plug-in with the host's two callbacks and `appWindow` as owner.
void StartPlugin(const Plugin& plugin, Host& host, void* appWindow);

// At the program's end: StopAutoTerm, unless the host is to free the library
// without it.
void StopPlugin(const Options& options, const Plugin& plugin);

// The station program's own pace of looking at its dispensers.
inline constexpr std::chrono::milliseconds kTick{20};

// The station program's dispensing: runs each order the plug-in sent for its
// time and reports its end to the plug-in.
class Dispensers {
  public:
    // `ending` says when the program is to end (a signal, input closed).
    Dispensers(const Options& options, EndFn end, std::function<bool()> ending);

    // One look at the journal and the running dispensings; false once the
    // program is to end.
    bool Tick();

  private:
    struct Running {
        Order order;
        std::chrono::steady_clock::time_point ends;
    };

    void TakeOrders(std::chrono::steady_clock::time_point now);
    void EndFinished(std::chrono::steady_clock::time_point now);

    const Options& options_;
    EndFn end_;
    std::function<bool()> ending_;
    OrderWatcher watcher_;
    std::vector<Running> running_;
};

}  // namespace hostsim
