// host-sim.exe: loads Ormisto.dll the way the station program does, hands it
// its two callbacks, runs a dispensing for every order the plug-in sends to the
// station server and reports its end with EndTransEx, and stops the plug-in on
// exit. The Windows form of host-sim (same options).
//
//   host-sim.exe --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N]
//                [--window] [--stdin]
//
// --window shows the station program's main window, of class "TMainFrm", whose
// menu bar holds "&Настройка"; the journal is then looked at from a timer of
// the window's message loop. Runs until Ctrl+C, until standard input closes
// when --stdin is given, or until the main window is closed.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "order_watcher.h"

namespace {

using namespace ormisto::text_literals;

using StartFn = void (*)(void*, int32_t, void*, void*, void*, void*);
using StopFn = void (*)();
using EndFn = void (*)(uint32_t, uint32_t, const char*, const char*, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, int32_t);

std::atomic<bool> quit{false};

BOOL WINAPI OnConsoleControl(DWORD) {
    quit = true;
    return TRUE;
}

struct Options {
    std::filesystem::path plugin;
    std::filesystem::path journal;
    bool denyStart = false;
    bool watchStdin = false;
    bool window = false;
    std::chrono::milliseconds dispense{3000};
};

struct Host {
    bool allowStart = true;
    std::atomic<int> startsAsked{0};
};

// Callback 1, called on a console's exchange thread as a method of the host
// object: on x86_64 the object comes in RCX, the record in RDX, the answer in AL.
bool TrkStart(void* object, void* record) {
    auto* host = static_cast<Host*>(object);
    const auto trk = static_cast<const uint8_t*>(record)[56];
    ++host->startsAsked;
    std::fprintf(stderr, "host-sim: start asked for dispenser %u: %s\n", trk,
                 host->allowStart ? "yes" : "no");
    std::fflush(stderr);
    return host->allowStart;
}

bool Spare(void*, void*) {
    std::fprintf(stderr, "host-sim: callback 2 was called\n");
    std::abort();
}

std::filesystem::path OwnFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    o.plugin = OwnFolder() / "Ormisto.dll";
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
        else if (arg == "--window")
            o.window = true;
        else {
            std::fprintf(stderr, "host-sim: unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Reads standard input to its end and then asks the program to end. A Win32
// thread, so that its blocking read can be cancelled when the program ends
// for another reason.
class StdinWatch {
  public:
    StdinWatch() {
        thread_ = ::CreateThread(nullptr, 0, &StdinWatch::Read, nullptr, 0, nullptr);
        if (thread_ == nullptr) std::fprintf(stderr, "host-sim: standard input is not watched\n");
    }
    ~StdinWatch() {
        if (thread_ == nullptr) return;
        while (::WaitForSingleObject(thread_, 50) == WAIT_TIMEOUT) ::CancelSynchronousIo(thread_);
        ::CloseHandle(thread_);
    }
    StdinWatch(const StdinWatch&) = delete;
    StdinWatch& operator=(const StdinWatch&) = delete;

  private:
    static DWORD WINAPI Read(void*) {
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[256];
        DWORD n = 0;
        while (::ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        }
        quit = true;
        return 0;
    }

    HANDLE thread_ = nullptr;
};

// Follows the station's journal for orders. Each look opens the file anew and
// reads from where the last one ended: a stream kept open past its end does
// not see what another process appends here.
class JournalOrders {
  public:
    explicit JournalOrders(std::filesystem::path journal) : journal_(std::move(journal)) {}

    std::vector<hostsim::Order> Poll() {
        std::vector<hostsim::Order> orders;
        std::ifstream in(journal_, std::ios::binary);
        if (!in) return orders;
        in.seekg(offset_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += static_cast<std::streamoff>(text.size());
        partial_ += text;
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            if (auto order = hostsim::ParseOrder(partial_.substr(0, end))) orders.push_back(*order);
            partial_.erase(0, end + 1);
        }
        return orders;
    }

  private:
    std::filesystem::path journal_;
    std::streamoff offset_ = 0;
    std::string partial_;  // a line not yet ended
};

struct Running {
    hostsim::Order order;
    std::chrono::steady_clock::time_point ends;
};

// The station program's dispensing: runs each order the plug-in sent for its
// time and reports its end to the plug-in.
class Dispensers {
  public:
    Dispensers(const Options& options, EndFn end)
        : options_(options), end_(end), watcher_(options.journal) {}

    // One look at the journal and the running dispensings; false once the
    // program is to end.
    bool Tick() {
        if (quit) return false;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& order : watcher_.Poll()) {
            if (!order.stop) {
                running_.push_back({order, now + options_.dispense});
                continue;
            }
            // A stop order ends the dispensing running on that dispenser at once.
            for (auto& r : running_)
                if (r.order.trk == order.trk) r.ends = now;
        }
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->ends > now) {
                ++it;
                continue;
            }
            std::fprintf(stderr, "host-sim: dispensing ended on dispenser %u nozzle %u\n",
                         it->order.trk + 1, it->order.nozzle);
            std::fflush(stderr);
            end_(it->order.trk, it->order.nozzle, "", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, -1);
            it = running_.erase(it);
        }
        return true;
    }

  private:
    const Options& options_;
    EndFn end_;
    JournalOrders watcher_;
    std::vector<Running> running_;
};

// The station program's own pace of looking at its dispensers.
constexpr std::chrono::milliseconds kTick{20};
constexpr UINT_PTR kTickTimer = 1;

struct Plugin {
    StartFn start = nullptr;
    StopFn stop = nullptr;
    EndFn end = nullptr;
};

void StartPlugin(const Plugin& plugin, Host& host, void* appWindow) {
    plugin.start(appWindow, 0, reinterpret_cast<void*>(&TrkStart), &host,
                 reinterpret_cast<void*>(&Spare), &host);
    std::fprintf(stderr, "host-sim: plug-in started\n");
    std::fflush(stderr);
}

void RunWithoutWindow(const Options& options, const Plugin& plugin, Host& host) {
    StartPlugin(plugin, host, nullptr);
    Dispensers dispensers(options, plugin.end);
    while (dispensers.Tick()) std::this_thread::sleep_for(kTick);
    plugin.stop();
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTickTimer) {
                auto* dispensers =
                    reinterpret_cast<Dispensers*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
                if (dispensers != nullptr && !dispensers->Tick()) ::DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

// The station program's main window: class "TMainFrm", a menu bar whose
// "&Настройка" the plug-in adds its item to.
HWND CreateMainWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "TMainFrm";
    ::RegisterClassA(&wc);
    HMENU bar = ::CreateMenu();
    HMENU settings = ::CreatePopupMenu();
    ::AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(settings),
                  std::string("&Настройка"_cp).c_str());
    return ::CreateWindowExA(0, "TMainFrm", "host-sim", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 640, 400, nullptr, bar, wc.hInstance, nullptr);
}

int RunWithWindow(const Options& options, const Plugin& plugin, Host& host) {
    Dispensers dispensers(options, plugin.end);
    const HWND window = CreateMainWindow();
    if (window == nullptr) {
        std::fprintf(stderr, "host-sim: the main window cannot be created\n");
        return 1;
    }
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispensers));
    ::ShowWindow(window, SW_SHOW);
    // The station program starts its plug-ins once its main window is there.
    StartPlugin(plugin, host, window);
    ::SetTimer(window, kTickTimer, static_cast<UINT>(kTick.count()), nullptr);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    // Stopped once the window is gone, as the station program stops its
    // plug-ins before it ends.
    plugin.stop();
    return 0;
}

// An export of the module as the function type the host knows it by.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    const HMODULE module = ::LoadLibraryA(options.plugin.string().c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "host-sim: cannot load %s: error %lu\n", options.plugin.string().c_str(),
                     ::GetLastError());
        return 1;
    }
    Plugin plugin;
    plugin.start = Export<StartFn>(module, "StartAutoTerm");
    plugin.stop = Export<StopFn>(module, "StopAutoTerm");
    plugin.end = Export<EndFn>(module, "EndTransEx");
    if (plugin.start == nullptr || plugin.stop == nullptr || plugin.end == nullptr) {
        std::fprintf(stderr, "host-sim: %s lacks an export\n", options.plugin.string().c_str());
        return 1;
    }

    Host host;
    host.allowStart = !options.denyStart;
    int code = 0;
    {
        std::unique_ptr<StdinWatch> stdinWatch;
        if (options.watchStdin) stdinWatch = std::make_unique<StdinWatch>();
        if (options.window)
            code = RunWithWindow(options, plugin, host);
        else
            RunWithoutWindow(options, plugin, host);
    }
    std::fprintf(stderr, "host-sim: plug-in stopped\n");
    std::fflush(stderr);
    ::FreeLibrary(module);
    return code;
}
