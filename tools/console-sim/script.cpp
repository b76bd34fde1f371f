/*
 * Parses a test script into steps and plays them against the consoles without ever blocking.
 * ParseScript checks the whole text first, so a bad line is reported before any step has run.
 * ScriptRunner then keeps its place between calls: Advance runs steps until one has to wait, and
 * the caller calls it again after line traffic or at the deadline. The deadline belongs to the
 * current step and is cleared when that step ends.
 */
#include "consolesim/script.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <utility>

#include "consolesim/display_view.h"

namespace ormisto::consolesim {

namespace {

// The digit 0 is sent as key code 10, while 1 to 9 are their own codes; a key code of 0 is not
// accepted as a key.
constexpr uint8_t kDigitZeroCode = 10;

// Several names may share one code. The match is exact, including case.
const std::vector<std::pair<std::string_view, uint8_t>>& KeyNames() {
    static const std::vector<std::pair<std::string_view, uint8_t>> kNames = {
        {"left", 11}, {"<-", 11},     {"right", 12}, {"->", 12},
        {"stop", 13}, {"cancel", 14}, {"enter", 16},
    };
    return kNames;
}

// The carriage return is among the trimmed characters, so scripts with CRLF line ends parse the
// same way.
std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// Gives no value unless the whole token is one number that fits T. With an unsigned T a minus sign
// is refused as well.
template <typename T>
std::optional<T> Number(std::string_view token) {
    T value{};
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

uint8_t Device(std::string_view token) {
    const auto n = Number<unsigned>(token);
    if (!n || *n > 255) throw ScriptError("not a device number: \"" + std::string(token) + "\"");
    return static_cast<uint8_t>(*n);
}

// The words of a step: command, device, then the rest of the line as it stands.
struct Words {
    std::string command;
    // For a timeout step, which names no console, this holds the seconds.
    std::string device;
    std::string rest;
};

Words Split(const std::string& line) {
    std::istringstream in(line);
    Words w;
    in >> w.command >> w.device;
    std::string rest;
    // Takes the remainder of the line unsplit, so spaces inside a text survive: "wait 1 Key  in"
    // gives the rest "Key  in". When nothing follows the second word, rest stays empty.
    std::getline(in, rest);
    w.rest = Trim(rest);
    return w;
}

std::vector<std::string> Tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    return tokens;
}

ScriptStep ParseStep(const std::string& line) {
    const Words w = Split(line);
    ScriptStep step;
    // Handled before the device is parsed, because its second word is a duration: "timeout 5"
    // would otherwise address console 5.
    if (w.command == "timeout") {
        const auto seconds = Number<unsigned>(w.device);
        if (!seconds || !w.rest.empty()) throw ScriptError("timeout wants whole seconds");
        step.kind = ScriptStep::Kind::kTimeout;
        step.bound = std::chrono::seconds(*seconds);
        return step;
    }
    step.device = Device(w.device);
    if (w.command == "wait" || w.command == "expect") {
        if (w.rest.empty()) throw ScriptError(w.command + " wants a text");
        step.kind = w.command == "wait" ? ScriptStep::Kind::kWait : ScriptStep::Kind::kExpect;
        step.text = w.rest;
    } else if (w.command == "key") {
        step.kind = ScriptStep::Kind::kKeys;
        for (const auto& token : Tokens(w.rest)) step.keys.push_back(KeyCode(token));
        if (step.keys.empty()) throw ScriptError("key wants at least one key");
    } else if (w.command == "type") {
        step.kind = ScriptStep::Kind::kKeys;
        step.keys = DigitKeys(w.rest);
    } else if (w.command == "ibutton") {
        step.kind = ScriptStep::Kind::kIButton;
        step.id = IButtonBytes(w.rest);
        step.text = w.rest;
    } else if (w.command == "sleep-visits") {
        const auto n = Number<uint64_t>(w.rest);
        // A count of 0 would ask for no visit at all, so it is refused here and not passed to the
        // runner as a step that is done at once.
        if (!n || *n == 0) throw ScriptError("sleep-visits wants a count above 0");
        step.kind = ScriptStep::Kind::kVisits;
        step.count = *n;
    } else if (w.command == "read") {
        const auto ms = Number<unsigned>(w.rest);
        if (!ms) throw ScriptError("read wants milliseconds");
        step.kind = ScriptStep::Kind::kRead;
        step.bound = std::chrono::milliseconds(*ms);
    } else {
        throw ScriptError("unknown step \"" + w.command + "\"");
    }
    return step;
}

}  // namespace

// Names are tried first, then a decimal code from 1 to 255. So "enter" gives 16 and "10" gives the
// code of the digit 0, while "0" is refused.
uint8_t KeyCode(std::string_view token) {
    for (const auto& [name, code] : KeyNames())
        if (name == token) return code;
    const auto n = Number<unsigned>(token);
    if (!n || *n == 0 || *n > 255) throw ScriptError("unknown key \"" + std::string(token) + "\"");
    return static_cast<uint8_t>(*n);
}

// Turns each digit into a key code: "105" becomes 1, 10, 5. One character that is not a digit
// rejects the whole text.
std::vector<uint8_t> DigitKeys(std::string_view digits) {
    if (digits.empty()) throw ScriptError("type wants digits");
    std::vector<uint8_t> keys;
    for (const char c : digits) {
        if (c < '0' || c > '9') throw ScriptError("type wants digits only");
        keys.push_back(c == '0' ? kDigitZeroCode : static_cast<uint8_t>(c - '0'));
    }
    return keys;
}

std::array<uint8_t, 8> IButtonBytes(std::string_view idText) {
    std::array<uint8_t, 8> bytes{};
    // The length is checked first, because the loop takes pointers to two characters per byte
    // without looking at the end of the text.
    if (idText.size() != 2 * bytes.size())
        throw ScriptError("an iButton id has 16 hexadecimal digits");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const char* first = idText.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // Both characters must be used up; "0x" stops after the zero and is refused.
        if (error != std::errc() || end != first + 2)
            throw ScriptError("an iButton id has 16 hexadecimal digits");
        // The text has the highest byte first and the array the lowest: "0102030405060708" puts 01
        // into bytes[7] and 08 into bytes[0].
        bytes[bytes.size() - 1 - i] = static_cast<uint8_t>(value);
    }
    return bytes;
}

std::vector<ScriptStep> ParseScript(std::istream& in) {
    std::vector<ScriptStep> steps;
    std::string line;
    // Blank lines and comments are counted too, so that the number matches the line in an editor.
    // A "#" starts a comment only as the first character; later in a line it is part of the step.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        try {
            ScriptStep step = ParseStep(text);
            step.line = number;
            steps.push_back(std::move(step));
        } catch (const ScriptError& e) {
            throw ScriptError("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return steps;
}

// Runs as many steps as can finish at this moment, all with the same now. A failure is final:
// later calls return kFailed without touching the consoles.
ScriptRunner::State ScriptRunner::Advance(ConsoleLine& line, Clock::time_point now) {
    if (!failure_.empty()) return State::kFailed;
    while (next_ < steps_.size()) {
        switch (Run(steps_[next_], line, now)) {
            case Outcome::kWait:
                return State::kRunning;
            case Outcome::kFail:
                return State::kFailed;
            case Outcome::kNext:
                // An empty deadline_ tells the next step that this is its first pass; a leftover
                // one would make it skip its setup.
                deadline_.reset();
                ++next_;
                break;
        }
    }
    return State::kDone;
}

ScriptRunner::Outcome ScriptRunner::Run(const ScriptStep& step, ConsoleLine& line,
                                        Clock::time_point now) {
    if (step.kind == ScriptStep::Kind::kTimeout) {
        // Applies to the waiting steps that follow, until another timeout step replaces it.
        bound_ = step.bound;
        return Outcome::kNext;
    }
    SimulatedConsole* console = line.Find(step.device);
    if (console == nullptr)
        return Fail(step, "no console with device number " + std::to_string(step.device));
    // Draws the display afresh on every call. The text has to lie within one row, since a match
    // across the two rows is not looked for.
    const auto shows = [&] {
        const auto view = RenderDisplay(console->logic.Display(), console->logic.Cursor());
        return view.Line(0).find(step.text) != std::string::npos ||
               view.Line(1).find(step.text) != std::string::npos;
    };
    switch (step.kind) {
        case ScriptStep::Kind::kWait:
            return Wait(shows(), step, now, "\"" + step.text + "\" on the display");
        case ScriptStep::Kind::kExpect:
            return shows() ? Outcome::kNext
                           : Fail(step, "the display does not show \"" + step.text + "\"");
        case ScriptStep::Kind::kKeys:
            // Only queues the keys and goes on at once. A script that depends on their effect has
            // to wait for a text or for visits afterwards.
            for (const uint8_t code : step.keys) console->logic.QueueKeyPair(code, 0);
            return Outcome::kNext;
        case ScriptStep::Kind::kIButton:
            console->logic.QueueIButton(step.id);
            return Outcome::kNext;
        case ScriptStep::Kind::kVisits:
            // The target is fixed on the first pass, before Wait sets the deadline. With 40 frames
            // seen and a count of 5 it becomes 45 and stays there; computed anew each time, it
            // would move ahead of the frames.
            if (!deadline_) visitTarget_ = console->frames + step.count;
            return Wait(console->frames >= visitTarget_, step, now,
                        std::to_string(step.count) + " visits");
        case ScriptStep::Kind::kRead:
            // The runner is woken at the deadline, which is when reading ends.
            if (!deadline_) deadline_ = now + step.bound;
            // Here reaching the deadline is success, unlike in Wait, where it is a failure.
            return now >= *deadline_ ? Outcome::kNext : Outcome::kWait;
        case ScriptStep::Kind::kTimeout:
            break;
    }
    return Outcome::kNext;
}

ScriptRunner::Outcome ScriptRunner::Wait(bool done, const ScriptStep& step, Clock::time_point now,
                                         const std::string& what) {
    // Checked before the deadline, so a condition that has come true still passes when the wake-up
    // was late.
    if (done) return Outcome::kNext;
    if (!deadline_) deadline_ = now + bound_;
    if (now < *deadline_) return Outcome::kWait;
    return Fail(step, "no " + what + " within " + std::to_string(bound_.count()) + " ms");
}

ScriptRunner::Outcome ScriptRunner::Fail(const ScriptStep& step, const std::string& message) {
    // The line prefix keeps failure_ from being empty, which is how Advance recognises a failed
    // run.
    failure_ = "line " + std::to_string(step.line) + ": " + message;
    return Outcome::kFail;
}

}  // namespace ormisto::consolesim
