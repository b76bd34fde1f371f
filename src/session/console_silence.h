#pragma once
// Whether a console answers. A console out of service, unplugged or set to a
// wrong device number would otherwise cost its line eleven tries on every
// pass, and the other consoles of the line would wait for it: after a few
// visits without an answer it is taken as silent, gets one try a visit and is
// visited only every few seconds, until it answers and is served as before.
// A console that answers only now and then (IntermittentAnswers) is served
// the same way until it answers reliably again; while it is, misses in a row
// do not make it silent as well: it has been named once already.

#include <chrono>

#include "session/intermittent_answers.h"

namespace ormisto {

// Visits in a row without an answer after which a console is silent.
inline constexpr int kSilentAfterVisits = 3;
// How often a silent console is visited.
inline constexpr std::chrono::milliseconds kSilentRevisit{2500};

class ConsoleSilence {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class Change {
        kNone,
        kFellSilent,     // this visit made it silent
        kAnsweredAgain,  // a silent console answered
        kIntermittent,   // this visit showed it answering only now and then
        kSteadyAgain,    // an intermittent console answered reliably again
    };

    bool Silent() const { return silent_; }
    bool Intermittent() const { return intermittent_.Intermittent(); }
    // A console that answers is visited on every pass, a silent or
    // intermittent one only once kSilentRevisit has passed since its last visit.
    bool DueForVisit(TimePoint now) const;
    // Sends a visit gives the console: all of them, or one while it is silent
    // or intermittent.
    int Tries(int fullTries) const { return BackedOff() ? 1 : fullTries; }
    // Visits missed among the last IntermittentAnswers::kWindow.
    int RecentMisses() const { return intermittent_.Misses(); }
    // A finished visit: whether the console answered, and when.
    Change Record(bool answered, TimePoint now);
    // From the first unanswered visit to the answer that ended the silence
    // (valid after kAnsweredAgain).
    std::chrono::steady_clock::duration SilentFor() const { return silentFor_; }

  private:
    bool BackedOff() const { return silent_ || intermittent_.Intermittent(); }
    Change Intermittence(bool answered);

    IntermittentAnswers intermittent_;
    int unanswered_ = 0;
    bool silent_ = false;
    TimePoint firstUnanswered_{};
    TimePoint lastVisit_{};
    std::chrono::steady_clock::duration silentFor_{};
};

}  // namespace ormisto
