#include "base/repeated_lines.h"

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

// "раз" after 1, 21, 31 …, "раза" after 2–4, 22–24 …, "раз" otherwise.
std::string_view TimesWord(int64_t n) {
    const int64_t lastTwo = n % 100;
    const int64_t last = n % 10;
    // The teens are the exception: 22 gives "раза", but 12 and 112 both have lastTwo 12 and give
    // "раз".
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return "раза"_cp;
    return "раз"_cp;
}

}  // namespace

RepeatedLines::RepeatedLines(LogSink& log)
    : RepeatedLines(log, [] { return std::chrono::steady_clock::now(); }) {}

RepeatedLines::RepeatedLines(LogSink& log, Clock clock)
    : RepeatedLines([&log](std::string_view line) { log.Write(line); }, std::move(clock)) {}

RepeatedLines::RepeatedLines(Sink sink, Clock clock)
    : sink_(std::move(sink)), clock_(std::move(clock)) {}

RepeatedLines::~RepeatedLines() {
    // An exception leaving a destructor would end the process, and the sink, the clock or building
    // the text may throw.
    try {
        std::lock_guard guard(lock_);
        const auto now = clock_();
        for (auto& [label, run] : runs_)
            if (run.unreported > 0) WriteSummary(label, run, now);
    } catch (...) {  // a summary lost at the end is not worth the host
    }
}

std::string RepeatedLines::SummaryText(int64_t repeats, std::chrono::steady_clock::duration over) {
    const auto minutes =
        std::max<int64_t>(1, std::chrono::ceil<std::chrono::minutes>(over).count());
    return std::string("повторилось "_cp) + std::to_string(repeats) + " " +
           std::string(TimesWord(repeats)) + std::string(" за "_cp) + std::to_string(minutes) +
           std::string(" мин"_cp);
}

void RepeatedLines::WriteSummary(const std::string& label, Run& run,
                                 std::chrono::steady_clock::time_point now) {
    sink_(label + ": " + SummaryText(run.unreported, now - run.reportedAt));
    // Reset only after the sink returns, so if it throws the repeats stay counted for the next
    // summary.
    run.unreported = 0;
    run.reportedAt = now;
}

void RepeatedLines::SummaryIfDue(const std::string& label, Run& run,
                                 std::chrono::steady_clock::time_point now) {
    if (run.unreported > 0 && now - run.reportedAt >= kSummaryInterval)
        WriteSummary(label, run, now);
}

void RepeatedLines::ForgetEnded(std::chrono::steady_clock::time_point now) {
    for (auto run = runs_.begin(); run != runs_.end();) {
        if (!run->second.endedAt || now - *run->second.endedAt < kMemory) {
            ++run;
            continue;
        }
        if (run->second.unreported > 0) WriteSummary(run->first, run->second, now);
        run = runs_.erase(run);
    }
}

void RepeatedLines::Occurred(std::string_view label, std::string_view line) {
    std::lock_guard guard(lock_);
    const auto now = clock_();
    ForgetEnded(now);
    auto found = runs_.find(label);
    if (found == runs_.end()) {
        runs_.emplace(std::string(label), Run{now, 0, now, 1, std::nullopt});
        sink_(line);
        return;
    }
    Run& run = found->second;
    run.endedAt.reset();
    ++run.occurrences;
    ++run.unreported;
    SummaryIfDue(found->first, run, now);
}

void RepeatedLines::Ended(std::string_view label) {
    std::lock_guard guard(lock_);
    const auto now = clock_();
    ForgetEnded(now);
    auto found = runs_.find(label);
    if (found == runs_.end()) return;
    Run& run = found->second;
    if (!run.endedAt) run.endedAt = now;
    SummaryIfDue(found->first, run, now);
}

std::optional<RepeatedLines::Span> RepeatedLines::Finish(std::string_view label) {
    std::lock_guard guard(lock_);
    auto found = runs_.find(label);
    if (found == runs_.end()) return std::nullopt;
    // Unreported repeats are dropped unwritten, but the total covers them: one first line and
    // three repeats give 4.
    const Span span{found->second.occurrences, clock_() - found->second.began};
    runs_.erase(found);
    return span;
}

void RepeatedLines::Write(std::string_view line) {
    std::lock_guard guard(lock_);
    sink_(line);
}

bool RepeatedLines::Active(std::string_view label) const {
    std::lock_guard guard(lock_);
    const auto found = runs_.find(label);
    return found != runs_.end() && !found->second.endedAt;
}

}  // namespace ormisto
