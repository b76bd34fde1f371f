/*
 * Turns the outcome of each visit into a Change, from two measures: the run of misses in a row,
 * which ends in silence, and the record held by intermittent_. Record also stamps lastVisit_, from
 * which DueForVisit spaces the visits to a backed-off console.
 */
#include "session/console_silence.h"

namespace ormisto {

bool ConsoleSilence::DueForVisit(TimePoint now) const {
    return !BackedOff() || now - lastVisit_ >= kSilentRevisit;
}

ConsoleSilence::Change ConsoleSilence::Intermittence(bool answered) {
    switch (intermittent_.Record(answered)) {
        case IntermittentAnswers::Change::kBackedOff:
            return Change::kIntermittent;
        case IntermittentAnswers::Change::kRecovered:
            return Change::kSteadyAgain;
        case IntermittentAnswers::Change::kNone:
            break;
    }
    return Change::kNone;
}

ConsoleSilence::Change ConsoleSilence::Record(bool answered, TimePoint now) {
    lastVisit_ = now;
    if (answered) {
        const bool wasSilent = silent_;
        silentFor_ = now - firstUnanswered_;
        unanswered_ = 0;
        silent_ = false;
        if (!wasSilent) return Intermittence(true);
        // The misses before a silence say nothing of how it answers now.
        intermittent_.Forget();
        return Change::kAnsweredAgain;
    }
    if (unanswered_ == 0) firstUnanswered_ = now;
    if (unanswered_ < kSilentAfterVisits) ++unanswered_;
    if (silent_) return Change::kNone;
    // The first and second miss in a row only feed the intermittent record; the third makes the
    // console silent, unless it already counts as intermittent.
    if (unanswered_ < kSilentAfterVisits || intermittent_.Intermittent())
        return Intermittence(false);
    silent_ = true;
    intermittent_.Forget();
    return Change::kFellSilent;
}

}  // namespace ormisto
