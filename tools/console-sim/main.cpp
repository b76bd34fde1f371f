// console-sim: the consoles' end of one line, as a program on the far side of
// a serial line: the master side of a virtual serial pair (vserial-pair) or a
// real adapter. It echoes the host's bytes as a two-wire bus does, answers the
// display frames of its consoles once the host's RTS is down, and either plays
// a script (tests) or lets a person work the consoles from the terminal.
// Usage: see options.h, or run with --help.

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "modes.h"
#include "toolargs/tool_args.h"

namespace {

using namespace ormisto::consolesim;
using consolesim_main::Options;

int SignalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
        // A shell starts background programs with SIGINT ignored, and an
        // ignored signal never reaches the descriptor.
        signal(s, SIG_DFL);
        sigaddset(&set, s);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

std::unique_ptr<RtsWatch> FollowRts(const Options& options, const SerialLine& line) {
    const auto pty = line.PtyNumber();
    if (options.rtsEvents.empty() || !pty) return nullptr;
    return std::make_unique<RtsWatch>(options.rtsEvents, *pty);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]) == "--help") {
                std::fputs(consolesim_main::kUsage, stdout);
                return 0;
            }
        if (toolargs::PrintedVersion(argc, argv, "console-sim")) return 0;
        options = consolesim_main::ParseOptions(argc, argv);
    } catch (const consolesim_main::UsageError& e) {
        toolargs::Refuse("console-sim", e.what());
    }
    try {
        const int signals = SignalDescriptor();
        SerialLine line = options.device.empty() ? SerialLine::Stdio()
                                                 : SerialLine::Open(options.device, options.baud);
        ConsoleLine::Options lineOptions;
        lineOptions.echo = options.echo;
        auto rts = FollowRts(options, line);
        std::ofstream trace;
        if (!options.trace.empty()) trace.open(options.trace);
        LineService service(std::move(line), ConsoleLine(options.consoles, lineOptions),
                            std::move(rts), AnswerGate::Timing{},
                            trace.is_open() ? &trace : nullptr);
        return options.interactive ? consolesim_main::RunInteractive(service, options, signals)
                                   : consolesim_main::RunScript(service, options, signals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "console-sim: %s\n", e.what());
        return 3;
    }
}
