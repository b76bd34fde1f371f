/*
 * Plays a script against the served line until it ends, fails or is interrupted, and turns the
 * result into an exit code. Each round lets the runner advance, then sleeps until there is input
 * or a deadline, then serves the line. The runner and the service share the consoles: the service
 * feeds them bytes, and the runner reads their displays and queues keys.
 */
#include <cstdio>
#include <fstream>

#include "consolesim/display_view.h"
#include "consolesim/script.h"
#include "modes.h"

namespace consolesim_main {

namespace {

using namespace ormisto::consolesim;

// Prints both display rows of every console along with the reason, so that a failed run shows what
// the consoles had on display at the end.
void ReportFailure(const std::string& failure, ConsoleLine& consoles) {
    std::fprintf(stderr, "console-sim: %s\n", failure.c_str());
    for (const auto& console : consoles.Consoles()) {
        const auto view = RenderDisplay(console.logic.Display(), console.logic.Cursor());
        std::fprintf(stderr, "  console %u (%llu visits): [%s] [%s]\n", console.logic.Number(),
                     static_cast<unsigned long long>(console.frames), view.Line(0).c_str(),
                     view.Line(1).c_str());
    }
}

}  // namespace

int RunScript(LineService& service, const Options& options, int signalFd) {
    std::ifstream in(options.script);
    if (!in) throw std::runtime_error("cannot read " + options.script);
    std::vector<ScriptStep> steps;
    try {
        steps = ParseScript(in);
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "console-sim: %s: %s\n", options.script.c_str(), e.what());
        // A script that does not parse gives 2, apart from the 1 of a run that failed. An
        // unreadable file throws instead and is left to the caller.
        return 2;
    }
    ScriptRunner runner(std::move(steps));
    for (;;) {
        // Advancing comes before the check for a closed line, so a script whose last step was met
        // by the final bytes still ends as done.
        switch (runner.Advance(service.Consoles(), Clock::now())) {
            case ScriptRunner::State::kDone:
                std::fprintf(stderr, "console-sim: script done; answers went %s\n",
                             service.RtsKnown() ? "when the host's RTS dropped"
                                                : "a turnaround after each frame");
                return 0;
            case ScriptRunner::State::kFailed:
                ReportFailure(runner.Failure(), service.Consoles());
                return 1;
            case ScriptRunner::State::kRunning:
                break;
        }
        if (service.LineClosed()) {
            ReportFailure("the line closed", service.Consoles());
            return 1;
        }
        auto fds = service.PollFds();
        // Added last, because Service expects the line's entry at index 0; it is read back below
        // as fds.back().
        fds.push_back({signalFd, POLLIN, 0});
        // Wakes for whichever comes first, the gate's next check or the step's deadline. Without
        // the second, a wait on a silent line would not time out.
        PollUntil(fds, Earliest(service.NextCheck(), runner.Deadline()));
        service.Service(fds.data(), Clock::now());
        if (fds.back().revents != 0) {
            ReportFailure("interrupted", service.Consoles());
            return 1;
        }
    }
}

}  // namespace consolesim_main
