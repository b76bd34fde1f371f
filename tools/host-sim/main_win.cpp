// host-sim.exe: loads Ormisto.dll the way the station program does, hands it
// its two callbacks, runs a dispensing for every order the plug-in sends to the
// station server and reports its end with EndTransEx, and stops the plug-in on
// exit. The Windows form of host-sim (same options).
//
//   host-sim.exe --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N]
//                [--window] [--stdin] [--raise-in-callback] [--report-apartment]
//                [--free-without-stop] [--live-after-free SECONDS] [--exit-running]
//
// --window shows the station program's main window, of class "TMainFrm", whose
// menu bar holds "&Настройка", owned by a hidden application window that goes
// to StartAutoTerm as argument 1, as a Delphi program has them; the journal is
// then looked at from a timer of the window's message loop.
// --raise-in-callback: callback 1 raises a Delphi exception (code 0x0EEDFADE)
// instead of answering; --report-apartment: callback 1 prints its COM
// apartment; --free-without-stop: the library is freed without StopAutoTerm;
// --live-after-free: the program goes on that long after freeing the library;
// --exit-running: it ends with ExitProcess, the plug-in neither stopped nor
// freed. Runs until Ctrl+C,
// until standard input closes when --stdin is given, or until the main window is closed.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "station_host.h"

namespace {

using namespace ormisto::text_literals;

using namespace hostsim;

constexpr const char* kUsage =
    "usage: host-sim.exe --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N]\n"
    "                    [--stdin] [--window] [--open-settings] [--raise-in-callback]\n"
    "                    [--report-apartment] [--free-without-stop]\n"
    "                    [--live-after-free SECONDS] [--exit-running]\n"
    "Plays the station program: loads Ormisto.dll, answers its start callback, runs\n"
    "each dispensing ordered in the station simulator's journal and reports its end.\n"
    "  --journal FILE    the station simulator's journal, where the plug-in's orders appear\n"
    "  --plugin PATH     the module to load (default: Ormisto.dll beside this program)\n"
    "  --deny-start      callback 1 answers false\n"
    "  --dispense-ms N   how long a dispensing runs, in ms (default 3000)\n"
    "  --stop-ms N       how long a dispenser takes to stop after a stop order (default 1500)\n"
    "  --stdin           also end when standard input closes\n"
    "  --window          show the station program's main window \"TMainFrm\" with its\n"
    "                    settings menu, where the plug-in adds its item\n"
    "  --open-settings   --window, and open the plug-in's configuration dialog at once\n"
    "  --raise-in-callback  callback 1 raises a Delphi exception (code 0x0EEDFADE)\n"
    "  --report-apartment   callback 1 prints its COM apartment\n"
    "  --free-without-stop  free the plug-in at the end without StopAutoTerm\n"
    "  --live-after-free SECONDS  go on that long after freeing the plug-in\n"
    "  --exit-running    end with ExitProcess while the plug-in runs\n"
    "  --version         print the version and exit\n"
    "  --help            print this and exit\n";

std::atomic<bool> quit{false};

BOOL WINAPI OnConsoleControl(DWORD) {
    quit = true;
    return TRUE;
}

std::filesystem::path OwnFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
}

const char* ApartmentName() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (::CoGetApartmentType(&type, &qualifier) != S_OK) return "none";
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA:
            return "STA";
        case APTTYPE_MTA:
            return "MTA";
        default:
            return "other";
    }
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

constexpr UINT_PTR kTickTimer = 1;

bool Ending() {
    return quit;
}

void RunWithoutWindow(const Options& options, const Plugin& plugin, Host& host) {
    StartPlugin(plugin, host, nullptr);
    Dispensers dispensers(options, plugin.end, Ending);
    while (dispensers.Tick()) std::this_thread::sleep_for(kTick);
    StopPlugin(options, plugin);
}

LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// The hidden window of a Delphi program's application object, which owns its
// forms; the plug-in gets it as its windows' owner.
HWND CreateApplicationWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ApplicationWindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "TApplication";
    ::RegisterClassA(&wc);
    return ::CreateWindowExA(0, "TApplication", "host-sim", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                             0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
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
HWND CreateMainWindow(HWND application) {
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
                             CW_USEDEFAULT, 640, 400, application, bar, wc.hInstance, nullptr);
}

// The operator's click on the plug-in's item, the last of "&Настройка".
void OpenSettings(HWND window) {
    const HMENU settings = ::GetSubMenu(::GetMenu(window), 0);
    const int count = settings != nullptr ? ::GetMenuItemCount(settings) : 0;
    const UINT id = count > 0 ? ::GetMenuItemID(settings, count - 1) : static_cast<UINT>(-1);
    if (id == static_cast<UINT>(-1)) {
        std::fprintf(stderr, "host-sim: the plug-in added no item to the settings menu\n");
        return;
    }
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

int RunWithWindow(const Options& options, const Plugin& plugin, Host& host) {
    Dispensers dispensers(options, plugin.end, Ending);
    const HWND application = CreateApplicationWindow();
    const HWND window = CreateMainWindow(application);
    if (application == nullptr || window == nullptr) {
        std::fprintf(stderr, "host-sim: the main window cannot be created\n");
        return 1;
    }
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispensers));
    ::ShowWindow(window, SW_SHOW);
    // The station program starts its plug-ins once its main window is there.
    StartPlugin(plugin, host, application);
    if (options.openSettings) OpenSettings(window);
    ::SetTimer(window, kTickTimer, static_cast<UINT>(kTick.count()), nullptr);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    // Stopped once the window is gone, as the station program stops its
    // plug-ins before it ends.
    StopPlugin(options, plugin);
    ::DestroyWindow(application);
    return 0;
}

}  // namespace

void hostsim::InsideCallback(const Host& host) {
    if (host.reportApartment) {
        std::fprintf(stderr, "host-sim: callback apartment: %s\n", ApartmentName());
        std::fflush(stderr);
    }
    // As a Delphi program's "raise" leaves a method: a structured exception of
    // its own code.
    if (host.raiseInCallback) ::RaiseException(0x0EEDFADE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

namespace {

// An export of the module as the function type the host knows it by.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv, OwnFolder() / "Ormisto.dll", kUsage);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    const HMODULE module = ::LoadLibraryA(options.plugin.string().c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "host-sim: cannot load %s: error %lu\n",
                     options.plugin.string().c_str(), ::GetLastError());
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
    host.raiseInCallback = options.raiseInCallback;
    host.reportApartment = options.reportApartment;
    int code = 0;
    {
        std::unique_ptr<StdinWatch> stdinWatch;
        if (options.watchStdin) stdinWatch = std::make_unique<StdinWatch>();
        if (options.window)
            code = RunWithWindow(options, plugin, host);
        else
            RunWithoutWindow(options, plugin, host);
    }
    if (options.exitRunning) {
        std::fprintf(stderr, "host-sim: ending with the plug-in running\n");
        std::fflush(stderr);
        ::ExitProcess(static_cast<UINT>(code));
    }
    std::fprintf(stderr, "host-sim: plug-in stopped\n");
    std::fflush(stderr);
    ::FreeLibrary(module);
    if (options.liveAfterFree.count() > 0) {
        std::fprintf(stderr, "host-sim: the plug-in is freed; going on for %lld s\n",
                     static_cast<long long>(options.liveAfterFree.count()));
        std::fflush(stderr);
        // The station program's own work goes on meanwhile; here it is idle.
        ::Sleep(static_cast<DWORD>(options.liveAfterFree.count() * 1000));
        std::fprintf(stderr, "host-sim: ended after the plug-in was freed\n");
        std::fflush(stderr);
    }
    return code;
}
