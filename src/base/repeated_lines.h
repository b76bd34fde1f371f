#pragma once
// Conditions that repeat, written to the log once. A slow console, an answer
// under another device number, a dead station server: each would write a line
// on every visit or call and bury everything else. The first occurrence of a
// condition goes to the log as it is; its repeats are counted and reported
// at most every kSummaryInterval while it lasts. A condition that ended is
// remembered for kMemory: one that comes and goes (a console slow on and off)
// counts as one that lasts, and its unreported repeats are summed up when it
// is forgotten:
//
//     Задержка 1 (COM1): повторилось 52 раза за 10 мин
//
// A condition is named by its label, which also says where it comes from
// ("Задержка 1 (COM1)"): the same label is the same condition. The clock comes
// from outside so that tests drive time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_sink.h"

namespace ormisto {

class RepeatedLines {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view)>;

    // While a condition lasts, its repeats are summed up no more often than this.
    static constexpr std::chrono::minutes kSummaryInterval{10};
    // How long a condition that ended is remembered: a return within it is a
    // repeat, not a first occurrence.
    static constexpr std::chrono::minutes kMemory{10};

    // What a condition came to when it ended.
    struct Span {
        int64_t occurrences = 0;  // the first included
        std::chrono::steady_clock::duration lasted{};
    };

    // Writes to `log` by the steady clock (or by `clock`); the log must
    // outlive this.
    explicit RepeatedLines(LogSink& log);
    RepeatedLines(LogSink& log, Clock clock);
    RepeatedLines(Sink sink, Clock clock);
    // The repeats not yet reported are written, so that none is lost when
    // the owner goes (a line stopped, a table replaced).
    ~RepeatedLines();
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // The condition `label` happened; `line` is the full record of this
    // occurrence, written when it is the first.
    void Occurred(std::string_view label, std::string_view line);
    // The condition is over for now: it is remembered for kMemory, and its
    // unreported repeats, if any, are written as one summary line when it is
    // forgotten (or sooner, once kSummaryInterval has passed since its last line).
    void Ended(std::string_view label);
    // The condition is over and its owner writes a closing line of its own:
    // nothing is written here, and nothing is remembered. Nothing when the
    // condition was not going on.
    std::optional<Span> Finish(std::string_view label);

    // Going on: occurred and not ended since.
    bool Active(std::string_view label) const;

    // A line of the owner's own (a closing line after Finish), to the same log.
    void Write(std::string_view line);

    // "повторилось 3 раза за 1 мин": the minutes are rounded up, so that a
    // short burst does not read as "за 0 мин".
    static std::string SummaryText(int64_t repeats, std::chrono::steady_clock::duration over);

  private:
    struct Run {
        std::chrono::steady_clock::time_point began;
        // Repeats since the last line written for this condition, and when
        // that line was written.
        int64_t unreported = 0;
        std::chrono::steady_clock::time_point reportedAt;
        int64_t occurrences = 0;
        // Since when the condition has been over; empty while it goes on.
        std::optional<std::chrono::steady_clock::time_point> endedAt;
    };

    void WriteSummary(const std::string& label, Run& run,
                      std::chrono::steady_clock::time_point now);
    void SummaryIfDue(const std::string& label, Run& run,
                      std::chrono::steady_clock::time_point now);
    // Conditions over for kMemory are forgotten, their last repeats summed up.
    void ForgetEnded(std::chrono::steady_clock::time_point now);

    Sink sink_;
    Clock clock_;
    // Held while a line is written, so that a condition's lines keep their
    // order between threads; the log never calls back into this class.
    mutable std::mutex lock_;
    std::map<std::string, Run, std::less<>> runs_;
};

}  // namespace ormisto
