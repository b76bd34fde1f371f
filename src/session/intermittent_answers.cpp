/*
 * Keeps the last eight visits as bits and flips a console between steady and intermittent, by a
 * different rule each way.
 */
#include "session/intermittent_answers.h"

#include <bit>

namespace ormisto {

namespace {

constexpr uint32_t kWindowMask = (uint32_t{1} << IntermittentAnswers::kWindow) - 1;

}  // namespace

IntermittentAnswers::Change IntermittentAnswers::Record(bool answered) {
    // Newest visit in bit 0, the ninth masked off: miss, answer, miss gives 0b101.
    missed_ = ((missed_ << 1) | (answered ? 0u : 1u)) & kWindowMask;
    answeredInRow_ = answered ? answeredInRow_ + 1 : 0;
    if (seen_ < kWindow) ++seen_;
    if (intermittent_) {
        if (answeredInRow_ < kAnsweredToRecover) return Change::kNone;
        // Old misses go too, so backing off again takes a full new window.
        Forget();
        return Change::kRecovered;
    }
    if (seen_ < kWindow || Misses() < kMissesToBackOff) return Change::kNone;
    intermittent_ = true;
    return Change::kBackedOff;
}

int IntermittentAnswers::Misses() const {
    return std::popcount(missed_);
}

void IntermittentAnswers::Forget() {
    missed_ = 0;
    seen_ = 0;
    answeredInRow_ = 0;
    intermittent_ = false;
}

}  // namespace ormisto
