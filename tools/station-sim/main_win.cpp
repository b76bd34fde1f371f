// station-sim.exe: the stand-in for the station server as a COM local server,
// for the Windows tests. Register it as the LocalServer32 of the station
// server's class id with the options it is to run with; COM starts it on the
// first connection (adding "-Embedding").
//
//   station-sim.exe [--config FILE] [--journal FILE] [--stop-event NAME] [--pid-file FILE]
//                   [--output FILE] [--parent-pid PID]
//   station-sim.exe --dir FOLDER [--stop-event NAME] [--output FILE] [--parent-pid PID]
//                                    FOLDER\station.json, journal.jsonl and pid
//                                    (wine reads no more than 260 characters of
//                                    a LocalServer32 command)
//   station-sim.exe --stop NAME      sets the stop event of the running server
//
// A server COM starts has no standard handles of its own: --output keeps the
// errors it ends with. A test that starts the server itself gives its own
// process as --parent-pid, so that the server does not outlive it.
// Same configuration and journal as the socket server (station_sim_runner.h),
// and the same control call, "Sim.Configure" (a new configuration as JSON text);
// on Windows "hang" holds the call until the server is stopped, "close" and
// "lose" fail the call as a dropped connection (RPC_E_DISCONNECTED), and "raw"
// answers with an error.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "com_server_win.h"
#include "sim_config.h"
#include "toolargs/tool_args.h"

namespace {

constexpr const char* kTool = "station-sim";
constexpr const char* kUsage =
    "usage: station-sim.exe [--config FILE] [--journal FILE] [--stop-event NAME] "
    "[--pid-file FILE] [--output FILE] [--parent-pid PID]\n"
    "       station-sim.exe --dir FOLDER [--stop-event NAME] [--output FILE] [--parent-pid PID]\n"
    "       station-sim.exe --stop NAME\n"
    "The station server's stand-in as a COM local server: registered as the\n"
    "LocalServer32 of the station server's class with its options, started by COM.\n"
    "  --config FILE       the station: dispensers, fuels, accounts (JSON)\n"
    "  --journal FILE      the journal of calls\n"
    "  --dir FOLDER        FOLDER\\station.json, journal.jsonl and pid\n"
    "  --stop-event NAME   end when this named event is set\n"
    "  --pid-file FILE     write the process id here\n"
    "  --output FILE       write the error it ends with here, not to standard error\n"
    "  --parent-pid PID    end when that process has ended\n"
    "  --stop NAME         set the stop event of the running server and exit\n"
    "  --version           print the version and exit\n"
    "  --help              print this and exit\n";

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    std::string outputPath;
    ormisto::sim::ComServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--config" && hasValue) {
            configPath = argv[++i];
        } else if (arg == "--dir" && hasValue) {
            const std::string dir = argv[++i];
            configPath = dir + "\\station.json";
            options.journalPath = dir + "\\journal.jsonl";
            options.pidFile = dir + "\\pid";
        } else if (arg == "--journal" && hasValue) {
            options.journalPath = argv[++i];
        } else if (arg == "--stop-event" && hasValue) {
            options.stopEvent = argv[++i];
        } else if (arg == "--pid-file" && hasValue) {
            options.pidFile = argv[++i];
        } else if (arg == "--output" && hasValue) {
            outputPath = argv[++i];
        } else if (arg == "--parent-pid" && hasValue) {
            options.parentPid =
                static_cast<unsigned long>(toolargs::Number(kTool, arg, argv[++i], 1, 0x7fffffff));
        } else if (arg == "--stop" && hasValue) {
            return ormisto::sim::StopComServer(argv[++i]) ? 0 : 1;
        } else if (arg == "-Embedding" || arg == "/Embedding") {
            continue;  // how COM starts a local server
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("%s %s\n", kTool, ormisto::kVersion);
            return 0;
        } else {
            toolargs::Refuse(kTool, "unknown option " + arg);
        }
    }
    try {
        return ormisto::sim::RunComServer(options, ormisto::sim::ReadConfigFile(configPath));
    } catch (const std::exception& e) {
        if (outputPath.empty())
            std::cerr << "station-sim: " << e.what() << "\n";
        else
            std::ofstream(outputPath, std::ios::app) << "station-sim: " << e.what() << "\n";
        return 1;
    }
}
