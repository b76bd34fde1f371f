/*
 * Turns bytes heard from the line into prepared answers. Bytes pass through the assembler one at a
 * time, and a completed frame with a good checksum and a known device number has its console's
 * logic fill the single answer slot. TakeAnswer empties that slot and, on a line with its own
 * echo, tells Hear how many returning bytes to ignore.
 */
#include "consolesim/console_line.h"

namespace ormisto::consolesim {

ConsoleLine::ConsoleLine(const std::vector<ConsoleSetup>& consoles, Options options)
    : options_(options), assembler_(options.maxGap) {
    for (const auto& setup : consoles) consoles_.emplace_back(setup);
}

std::vector<uint8_t> ConsoleLine::Hear(const uint8_t* data, std::size_t count,
                                       Clock::time_point at) {
    std::vector<uint8_t> echo;
    if (options_.echo) echo.assign(data, data + count);
    for (std::size_t i = 0; i < count; ++i) {
        if (ownEchoToSkip_ > 0) {
            --ownEchoToSkip_;
            continue;
        }
        if (auto frame = assembler_.Push(data[i], at)) OnFrame(*frame, at);
    }
    return echo;
}

std::vector<uint8_t> ConsoleLine::TakeAnswer() {
    std::vector<uint8_t> answer;
    answer.swap(answer_);
    // Must count exactly what gets written: after a 12-byte answer, Hear discards the next 12
    // bytes before the assembler sees them.
    if (!options_.echo) ownEchoToSkip_ += answer.size();
    return answer;
}

SimulatedConsole* ConsoleLine::Find(uint8_t device) {
    for (auto& console : consoles_)
        if (console.logic.Number() == device) return &console;
    return nullptr;
}

void ConsoleLine::OnFrame(const std::vector<uint8_t>& frame, Clock::time_point at) {
    if (simbus::FrameChecksum(frame) != frame.back()) {
        ++badFrames_;
        ++changes_;
        return;
    }
    SimulatedConsole* console = Find(frame[2]);
    if (console == nullptr) return;  // another device's frame: not ours to answer
    answer_ = console->logic.Answer(frame);
    ++answers_;
    ++console->frames;
    console->lastFrame = at;
    ++changes_;
}

}  // namespace ormisto::consolesim
