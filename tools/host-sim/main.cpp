// host-sim: loads Ormisto.so the way the station program does, hands it its two
// callbacks, runs a dispensing for every order the plug-in sends to the station
// server and reports its end with EndTransEx, and stops the plug-in on exit.
//
//   host-sim --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N] [--stop-ms N]
//            [--window]
//
// --journal   the station simulator's journal, where the plug-in's orders appear
// --plugin    the module to load (default: Ormisto.so beside this program)
// --deny-start  callback 1 answers false
// --dispense-ms how long a dispensing runs (default 3000)
// --stop-ms   how long a dispenser takes to stop after a stop order (default 1500)
// --window    show the station program's main window ("MainFrm", GTK) with its
//             settings menu, where the plug-in adds its configuration item; the
//             program then runs GTK's main loop on the main thread and looks at
//             the journal from a timer of that loop
// Runs until SIGINT or SIGTERM, until standard input closes when --stdin is
// given, or until the main window is closed.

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
#include <stdexcept>
#include <string>
#include <thread>

#include "station_host.h"
#include "toolargs/tool_args.h"

#if HOST_SIM_WINDOW
#include "main_window.h"
#endif

namespace {

using namespace hostsim;

constexpr const char* kUsage =
    "usage: host-sim --journal FILE [--plugin PATH] [--deny-start] [--dispense-ms N]\n"
    "                [--stdin] [--window] [--open-settings] [--raise-in-callback]\n"
    "                [--report-apartment] [--free-without-stop]\n"
    "  --journal FILE    the station simulator's journal, where the plug-in's orders appear\n"
    "  --plugin PATH     the module to load (default: Ormisto.so beside this program)\n"
    "  --deny-start      callback 1 answers false\n"
    "  --dispense-ms N   how long a dispensing runs, in ms (default 3000)\n"
    "  --stop-ms N       how long a dispenser takes to stop after a stop order (default 1500)\n"
    "  --stdin           also end when standard input closes\n"
    "  --window          show the station program's main window \"MainFrm\" (GTK) with its\n"
    "                    settings menu, where the plug-in adds its configuration item\n"
    "  --open-settings   --window, and open the plug-in's configuration dialog at once\n"
    "  --raise-in-callback  callback 1 throws instead of answering\n"
    "  --report-apartment   callback 1 says its COM apartment (none here)\n"
    "  --free-without-stop  unload the plug-in at the end without StopAutoTerm\n"
    "  --version         print the version and exit\n"
    "  --help            print this and exit\n"
    "ORMISTO_ROOT must name the station folder (cnf.INI, the log, the ports, the server).\n";

std::atomic<bool> quit{false};
void OnSignal(int) {
    quit = true;
}

}  // namespace

// A host written in C++ reports its failure with a C++ exception.
void hostsim::InsideCallback(const Host& host) {
    if (host.reportApartment) std::fprintf(stderr, "host-sim: callback apartment: none\n");
    if (host.raiseInCallback) throw std::runtime_error("host-sim: raised in callback 1");
}

namespace {

bool StdinClosed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buffer[256];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

// The program is to end: a signal, or standard input closed when watched.
bool Ending(const Options& options) {
    return quit || (options.watchStdin && StdinClosed());
}

void RunWithoutWindow(const Options& options, const Plugin& plugin, Host& host) {
    StartPlugin(plugin, host, nullptr);
    Dispensers dispensers(options, plugin.end, [&options] { return Ending(options); });
    while (dispensers.Tick()) std::this_thread::sleep_for(kTick);
    StopPlugin(options, plugin);
}

#if HOST_SIM_WINDOW
struct WindowRun {
    const Plugin* plugin = nullptr;
    Host* host = nullptr;
    GtkWidget* window = nullptr;
    Dispensers* dispensers = nullptr;
    guint tick = 0;  // the journal timer while it runs
    bool openSettings = false;
};

// The operator's click on the plug-in's item, the last of the settings menu.
gboolean OpenSettingsFromLoop(gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    if (run->window == nullptr) return G_SOURCE_REMOVE;
    GList* items = gtk_container_get_children(GTK_CONTAINER(hostsim::SettingsMenu(run->window)));
    GList* last = g_list_last(items);
    if (last != nullptr && GTK_IS_MENU_ITEM(last->data) && !GTK_IS_SEPARATOR_MENU_ITEM(last->data))
        gtk_menu_item_activate(GTK_MENU_ITEM(last->data));
    else
        std::fprintf(stderr, "host-sim: the plug-in added no item to the settings menu\n");
    g_list_free(items);
    return G_SOURCE_REMOVE;
}

// The station program starts its plug-ins from its running main loop, once
// its main window is there.
gboolean StartFromLoop(gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    StartPlugin(*run->plugin, *run->host, run->window);
    if (run->openSettings) g_idle_add(OpenSettingsFromLoop, run);
    return G_SOURCE_REMOVE;
}

gboolean TickFromLoop(gpointer data) {
    auto* run = static_cast<WindowRun*>(data);
    if (run->dispensers->Tick()) return G_SOURCE_CONTINUE;
    run->tick = 0;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void WindowClosed(GtkWidget* /*window*/, gpointer data) {
    static_cast<WindowRun*>(data)->window = nullptr;
    gtk_main_quit();
}

int RunWithWindow(const Options& options, const Plugin& plugin, Host& host) {
    Dispensers dispensers(options, plugin.end, [&options] { return Ending(options); });
    WindowRun run{&plugin, &host, hostsim::CreateMainWindow(), &dispensers};
    run.openSettings = options.openSettings;
    g_signal_connect(run.window, "destroy", G_CALLBACK(WindowClosed), &run);
    gtk_widget_show(run.window);
    g_idle_add(StartFromLoop, &run);
    run.tick = g_timeout_add(static_cast<guint>(kTick.count()), TickFromLoop, &run);
    gtk_main();
    if (run.tick != 0) g_source_remove(run.tick);
    // Stopped while the main window may still be there, as the station program
    // stops its plug-ins before it closes.
    StopPlugin(options, plugin);
    if (run.window != nullptr) {
        g_signal_handlers_disconnect_by_data(run.window, &run);
        gtk_widget_destroy(run.window);
    }
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    bool window = false;
    for (int i = 1; i < argc; ++i)
        window = window || std::string(argv[i]) == "--window" ||
                 std::string(argv[i]) == "--open-settings";
#if HOST_SIM_WINDOW
    if (window && gtk_init_check(&argc, &argv) == FALSE) {
        std::fprintf(stderr, "host-sim: no display for --window\n");
        return 1;
    }
#else
    if (window) {
        std::fprintf(stderr, "host-sim: built without GTK, --window is not available\n");
        return 2;
    }
#endif
    const Options options = ParseOptions(
        argc, argv, std::filesystem::canonical("/proc/self/exe").parent_path() / "Ormisto.so",
        kUsage);
    // The plug-in would fall back to a default folder and idle there, its
    // consoles and server never found: the station folder is not guessed.
    const char* root = std::getenv("ORMISTO_ROOT");
    if (root == nullptr || *root == '\0')
        toolargs::Refuse("host-sim",
                         "set ORMISTO_ROOT to the station folder (README, ORMISTO_ROOT)");
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    void* module = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "host-sim: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
        return 1;
    }
    Plugin plugin;
    plugin.start = reinterpret_cast<StartFn>(dlsym(module, "StartAutoTerm"));
    plugin.stop = reinterpret_cast<StopFn>(dlsym(module, "StopAutoTerm"));
    plugin.end = reinterpret_cast<EndFn>(dlsym(module, "EndTransEx"));
    if (plugin.start == nullptr || plugin.stop == nullptr || plugin.end == nullptr) {
        std::fprintf(stderr, "host-sim: %s lacks an export\n", options.plugin.c_str());
        return 1;
    }

    Host host;
    host.allowStart = !options.denyStart;
    host.raiseInCallback = options.raiseInCallback;
    host.reportApartment = options.reportApartment;
#if HOST_SIM_WINDOW
    if (options.window)
        RunWithWindow(options, plugin, host);
    else
        RunWithoutWindow(options, plugin, host);
#else
    RunWithoutWindow(options, plugin, host);
#endif
    std::fprintf(stderr, "host-sim: plug-in stopped\n");
    dlclose(module);
    return 0;
}
