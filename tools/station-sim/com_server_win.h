#pragma once
// station-sim's COM side on Windows: a local server of the station server's
// class, whose objects answer late-bound calls by name from the simulated
// station, journal every call as the socket side does, and write the
// by-reference arguments back. Calls come on COM's own threads (a
// multi-threaded apartment) and meet the station under one lock, so that a
// held-back or hanging answer does not hold up the other clients.

#include <windows.h>

#include <string>

#include "sim_station.h"

namespace ormisto::sim {

struct ComServerOptions {
    std::string journalPath;      // empty: no journal
    std::string stopEvent;        // name of the event that ends the server; empty: unnamed
    std::string pidFile;          // where the process id is written; empty: nowhere
    unsigned long parentPid = 0;  // the server also ends when this process ends; 0: none
};

// Registers the class object, serves until the stop event is set (or the
// parent has ended), and returns
// the process's exit code. Throws std::runtime_error when it cannot start.
int RunComServer(const ComServerOptions& options, Config config);

// Sets the named stop event of a running server; false when there is none.
bool StopComServer(const std::string& stopEvent);

}  // namespace ormisto::sim
