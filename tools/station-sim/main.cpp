// station-sim: a stand-in for the station server, for tests and the demo.
//
//   station-sim --config FILE [--socket PATH] [--journal FILE] [--parent-pid PID]
//
// The socket defaults to the station server's socket under $ORMISTO_ROOT. The
// configuration format is described in station_sim_runner.h.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim_server.h"
#include "station/station_transport.h"
#include "toolargs/tool_args.h"

namespace {

// Passed to the toolargs helpers as the program's name, and printed with the version.
constexpr const char* kTool = "station-sim";
constexpr const char* kUsage =
    "usage: station-sim --config FILE [--socket PATH] [--journal FILE] [--parent-pid PID]\n"
    "The station server's stand-in: answers the plug-in's calls on the station\n"
    "server's socket, $ORMISTO_ROOT/dcom/{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}.sock,\n"
    "with the dispensers, fuels and accounts of its configuration, and writes each\n"
    "call to the journal (one JSON object a line; host-sim reads the orders there).\n"
    "  --config FILE     the station: dispensers, fuels, accounts (JSON; the format is\n"
    "                    in station_sim_runner.h, an example in scripts/demo.sh)\n"
    "  --socket PATH     listen here instead of under $ORMISTO_ROOT\n"
    "  --journal FILE    the journal of calls\n"
    "  --parent-pid PID  end when that process has ended\n"
    "  --version         print the version and exit\n"
    "  --help            print this and exit\n"
    "One of ORMISTO_ROOT and --socket is needed: the station folder is not guessed.\n";

}  // namespace

// Exit codes: 2 when started without arguments, 0 after help or version, 1 when the server throws,
// otherwise what Server::Run returns.
int main(int argc, char** argv) {
    // Help that was asked for goes to standard output; a bare start is a usage error, so the same
    // text goes to standard error.
    if (toolargs::AskedForHelp(argc, argv) || argc == 1) {
        std::fputs(kUsage, argc == 1 ? stderr : stdout);
        return argc == 1 ? 2 : 0;
    }
    // Handled before the option loop, so asking for the version needs neither a configuration nor
    // ORMISTO_ROOT.
    if (toolargs::PrintedVersion(argc, argv, kTool)) return 0;
    std::string configPath;
    ormisto::sim::ServerOptions options;
    // If an option is repeated, the last value wins. The parent process id is limited to 1 through
    // 0x7fffffff, which keeps the cast to a 32-bit signed pid_t from changing it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config")
            configPath = toolargs::Value(kTool, argc, argv, i);
        else if (arg == "--socket")
            options.socketPath = toolargs::Value(kTool, argc, argv, i);
        else if (arg == "--journal")
            options.journalPath = toolargs::Value(kTool, argc, argv, i);
        else if (arg == "--parent-pid")
            options.parentPid = static_cast<pid_t>(
                toolargs::Number(kTool, arg, toolargs::Value(kTool, argc, argv, i), 1, 0x7fffffff));
        else
            toolargs::Refuse(kTool, "unknown option " + arg);
    }
    // An ORMISTO_ROOT that is set but empty counts as unset. With --socket given, the variable
    // does not matter here.
    const char* root = std::getenv("ORMISTO_ROOT");
    if (options.socketPath.empty() && (root == nullptr || *root == '\0'))
        toolargs::Refuse(kTool, "set ORMISTO_ROOT to the station folder or give --socket PATH");
    try {
        // The default address is worked out inside the try, so an exception from it is reported
        // like a bad configuration. Without --config the path is empty and ReadConfigFile yields
        // an empty station.
        if (options.socketPath.empty()) options.socketPath = ormisto::StationServerAddress();
        ormisto::sim::Server server(options, ormisto::sim::ReadConfigFile(configPath));
        return server.Run();
    } catch (const std::exception& e) {
        std::cerr << "station-sim: " << e.what() << "\n";
        return 1;
    }
}
