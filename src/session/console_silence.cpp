/*
 * Counts unanswered visits in a row to decide when a console falls silent, and reports each change
 * of state once.
 */
#include "session/console_silence.h"

namespace ormisto {

bool ConsoleSilence::DueForVisit(TimePoint now) const {
    return !silent_ || now - lastVisit_ >= kSilentRevisit;
}

ConsoleSilence::Change ConsoleSilence::Record(bool answered, TimePoint now) {
    lastVisit_ = now;
    if (answered) {
        const bool wasSilent = silent_;
        silentFor_ = now - firstUnanswered_;
        unanswered_ = 0;
        silent_ = false;
        return wasSilent ? Change::kAnsweredAgain : Change::kNone;
    }
    if (unanswered_ == 0) firstUnanswered_ = now;
    // The count stops at the threshold, so a long silence cannot overflow it; the third miss in a
    // row gives kFellSilent.
    if (unanswered_ < kSilentAfterVisits) ++unanswered_;
    if (silent_ || unanswered_ < kSilentAfterVisits) return Change::kNone;
    silent_ = true;
    return Change::kFellSilent;
}

}  // namespace ormisto
