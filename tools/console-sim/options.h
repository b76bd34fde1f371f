#pragma once
// console-sim's command line.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "consolesim/console_line.h"
#include "consolesim/screen.h"

namespace consolesim_main {

inline constexpr const char* kUsage =
    "usage: console-sim (--script FILE | --interactive) [options]\n"
    "\n"
    "The consoles' end of one serial line. The line is standard input and output\n"
    "(run it as `vserial-pair N console-sim ...`) unless --device is given.\n"
    "\n"
    "  --console N[=LABEL]  a console with device number N (repeatable; default: 1)\n"
    "  --script FILE        play the script (see consolesim/script.h); the exit code\n"
    "                       is 0 when it ran through, 1 when a step failed\n"
    "  --interactive        draw the consoles on the terminal and take keys (the\n"
    "                       terminal must hold the screen: 80 x 24 for three consoles)\n"
    "  --sample HEX[=LABEL] a sample iButton key for F1..F4 / a..d (repeatable)\n"
    "  --title TEXT         the interactive screen's heading\n"
    "  --device PATH        a serial device instead of standard input and output\n"
    "  --baud N             its speed (default 38400; 8 data bits, even parity)\n"
    "  --no-echo            the line returns the host's bytes by itself (a real\n"
    "                       two-wire bus): do not echo them\n"
    "  --rts-events FILE    vserial-shim's records of the host's RTS (default:\n"
    "                       $VSERIAL_EVENTS); without them an answer goes a\n"
    "                       turnaround after the frame\n"
    "  --trace FILE         write every chunk heard and every answer, in hex\n"
    "  --host-log FILE      show the newest line of FILE (the station program's\n"
    "                       output) under the consoles\n"
    "  --version            print the version and exit\n"
    "  --help               print this and exit\n";

// Kept apart from other exceptions so that main can refuse a bad command line separately from a
// failure while running.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string script;
    bool interactive = false;
    std::vector<ormisto::consolesim::ConsoleSetup> consoles;
    std::vector<ormisto::consolesim::SampleKey> samples;
    std::string title = "Пульты «Лумра»";
    std::string device;
    uint32_t baud = 38400;
    bool echo = true;
    std::string rtsEvents;
    std::string trace;
    std::string hostLog;
};

// Throws UsageError.
Options ParseOptions(int argc, char** argv);

}  // namespace consolesim_main
