#pragma once
// The consoles' end of one line: it hears the host's bytes, gives each one back
// at once when the line has no echo of its own (a pty pair: the host's link
// driver skips its own transmission as a two-wire bus returns it), and prepares
// the answer to every good display frame addressed to one of its consoles, by
// the toggle rule of ConsoleLogic. When that answer may go onto the line is
// decided elsewhere (AnswerGate): here it only waits.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "simbus/console_logic.h"

namespace ormisto::consolesim {

using Clock = std::chrono::steady_clock;

struct ConsoleSetup {
    uint8_t device = 1;
    std::string label;  // UTF-8, for people
};

struct SimulatedConsole {
    explicit SimulatedConsole(const ConsoleSetup& setup)
        : logic(setup.device), label(setup.label) {}
    simbus::ConsoleLogic logic;
    std::string label;
    uint64_t frames = 0;  // good display frames addressed to it: the host's visits
    Clock::time_point lastFrame{};
};

class ConsoleLine {
  public:
    struct Options {
        // false on a line that returns the host's bytes by itself (a real
        // two-wire bus); the consoles then also hear their own answers back,
        // which are skipped.
        bool echo = true;
        // A pause this long inside a frame starts the hunt for a frame again.
        Clock::duration maxGap = std::chrono::milliseconds(50);
    };

    ConsoleLine(const std::vector<ConsoleSetup>& consoles, Options options);

    // Bytes heard from the line; returns what to write back at once (the echo).
    std::vector<uint8_t> Hear(const uint8_t* data, std::size_t count, Clock::time_point at);

    bool AnswerWaiting() const { return !answer_.empty(); }
    // The waiting answer, to be written now; the line forgets it.
    std::vector<uint8_t> TakeAnswer();
    // The host started talking again first: the answer stays unsent. A
    // repeated frame gets it again (same toggle).
    void DropAnswer() { answer_.clear(); }

    // nullptr when no console of this line has that device number.
    SimulatedConsole* Find(uint8_t device);
    std::deque<SimulatedConsole>& Consoles() { return consoles_; }
    const std::deque<SimulatedConsole>& Consoles() const { return consoles_; }

    // Grows with every change a person watching the consoles would see.
    uint64_t Changes() const { return changes_; }
    // Grows with every answer prepared: a frame that wants its answer has ended.
    uint64_t AnswersPrepared() const { return answers_; }
    uint64_t BadFrames() const { return badFrames_; }
    uint64_t DroppedAnswers() const { return dropped_; }
    void CountDroppedAnswer() { ++dropped_; }

  private:
    void OnFrame(const std::vector<uint8_t>& frame, Clock::time_point at);

    Options options_;
    simbus::FrameAssembler assembler_;
    std::deque<SimulatedConsole> consoles_;  // a deque keeps references stable
    std::vector<uint8_t> answer_;
    std::size_t ownEchoToSkip_ = 0;
    uint64_t changes_ = 0;
    uint64_t answers_ = 0;
    uint64_t badFrames_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace ormisto::consolesim
