#pragma once
// console-sim's two ways of running over a served line.

#include "consolesim/line_service.h"
#include "options.h"

namespace consolesim_main {

// Both return the process's exit code. signalFd reports SIGINT, SIGTERM, SIGHUP
// and SIGWINCH.
int RunScript(ormisto::consolesim::LineService& service, const Options& options, int signalFd);
int RunInteractive(ormisto::consolesim::LineService& service, const Options& options, int signalFd);

}  // namespace consolesim_main
