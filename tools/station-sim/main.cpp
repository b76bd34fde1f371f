// station-sim: a stand-in for the station server, for tests and the demo.
//
//   station-sim [--config FILE] [--socket PATH] [--journal FILE] [--parent-pid PID]
//
// The socket defaults to the station server's socket under $ORMISTO_ROOT. The
// configuration format is described in station_sim_runner.h.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/station_transport.h"
#include "sim_server.h"

namespace {

constexpr const char* kUsage =
    "usage: station-sim [--config FILE] [--socket PATH] [--journal FILE] [--parent-pid PID]\n";

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    ormisto::sim::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--config" && hasValue) {
            configPath = argv[++i];
        } else if (arg == "--socket" && hasValue) {
            options.socketPath = argv[++i];
        } else if (arg == "--journal" && hasValue) {
            options.journalPath = argv[++i];
        } else if (arg == "--parent-pid" && hasValue) {
            options.parentPid = static_cast<pid_t>(std::atoi(argv[++i]));
        } else {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : 2;
        }
    }
    try {
        if (options.socketPath.empty()) options.socketPath = ormisto::StationServerAddress();
        ormisto::sim::Server server(options, ormisto::sim::ReadConfigFile(configPath));
        return server.Run();
    } catch (const std::exception& e) {
        std::cerr << "station-sim: " << e.what() << "\n";
        return 1;
    }
}
