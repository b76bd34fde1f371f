#pragma once
// Scripts that play the customers at the consoles, for tests. One step a line;
// "#" starts a comment; <dev> is a console's device number:
//
//   timeout <seconds>         bound of the waits that follow (default 30)
//   wait <dev> <text>         until the display shows the text (rest of the line,
//                             UTF-8; found in either display line)
//   expect <dev> <text>       the display shows the text now
//   key <dev> <key>...        key presses: a code 1..255, or a name: enter, cancel,
//                             stop, left (<-), right (->)
//   type <dev> <digits>       digit keys, one per digit (0 is code 10)
//   ibutton <dev> <16 hex>    present an iButton key, its id as the station
//                             writes it (the console sends the bytes last first)
//   sleep-visits <dev> <n>    until the host has visited the console n more times
//   read <dev> <ms>           the customer reads the display this long before
//                             the next step (a confirmation wants half a second)
//
// A wait that runs out of time, or an expect that does not hold, ends the
// script with a failure naming its line.

#include <array>
#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "consolesim/console_line.h"

namespace ormisto::consolesim {

class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ScriptStep {
    enum class Kind { kTimeout, kWait, kExpect, kKeys, kIButton, kVisits, kRead };
    Kind kind = Kind::kWait;
    int line = 0;  // in the script file, from 1
    uint8_t device = 0;
    std::vector<uint8_t> keys;
    std::array<uint8_t, 8> id{};  // as read from the key, first byte first
    std::string text;
    uint64_t count = 0;
    std::chrono::milliseconds bound{0};  // of a timeout; the time of a read
};

// Throws ScriptError "line N: ...".
std::vector<ScriptStep> ParseScript(std::istream& in);

// A key's code from its name or number; throws ScriptError.
uint8_t KeyCode(std::string_view token);
// The digit keys of a digit string; throws ScriptError.
std::vector<uint8_t> DigitKeys(std::string_view digits);
// The bytes an iButton key gives its reader, from the id text the station
// knows it by (16 hexadecimal digits, the last byte's first); throws ScriptError.
std::array<uint8_t, 8> IButtonBytes(std::string_view idText);

class ScriptRunner {
  public:
    enum class State { kRunning, kDone, kFailed };
    static constexpr std::chrono::milliseconds kDefaultBound{30000};

    explicit ScriptRunner(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

    // Runs the steps that can run now and stops at one that has to wait.
    State Advance(ConsoleLine& line, Clock::time_point now);
    // When the waiting step runs out of time.
    std::optional<Clock::time_point> Deadline() const { return deadline_; }
    const std::string& Failure() const { return failure_; }

  private:
    enum class Outcome { kNext, kWait, kFail };
    Outcome Run(const ScriptStep& step, ConsoleLine& line, Clock::time_point now);
    Outcome Wait(bool done, const ScriptStep& step, Clock::time_point now, const std::string& what);
    Outcome Fail(const ScriptStep& step, const std::string& message);

    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    std::chrono::milliseconds bound_ = kDefaultBound;
    std::optional<Clock::time_point> deadline_;  // of the step being waited on
    uint64_t visitTarget_ = 0;
    std::string failure_;
};

}  // namespace ormisto::consolesim
