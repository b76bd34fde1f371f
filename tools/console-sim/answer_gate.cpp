/*
 * Times one answer per armed frame: Decide sends once RTS is off, or after the turnaround time
 * when RTS is unknown.
 */
#include "consolesim/answer_gate.h"

namespace ormisto::consolesim {

void AnswerGate::Arm(Clock::time_point frameEnd) {
    frameEnd_ = frameEnd;
}

AnswerGate::Decision AnswerGate::Decide(Clock::time_point now) {
    if (!frameEnd_) return Decision::kNothing;
    Decision decision = Decision::kWait;
    if (RtsKnown()) {
        if (!rts_->On())
            decision = Decision::kSend;
        else if (now >= *frameEnd_ + timing_.giveUp)
            decision = Decision::kGiveUp;
    } else if (now >= *frameEnd_ + timing_.turnaround) {
        decision = Decision::kSend;
    }
    // Sending and giving up both disarm, so later calls return kNothing until the next Arm.
    if (decision != Decision::kWait) frameEnd_.reset();
    return decision;
}

std::optional<AnswerGate::Clock::time_point> AnswerGate::NextCheck() const {
    if (!frameEnd_) return std::nullopt;
    // With RTS known this is only the latest moment; RTS may drop, and Decide send, earlier.
    return *frameEnd_ + (RtsKnown() ? timing_.giveUp : timing_.turnaround);
}

}  // namespace ormisto::consolesim
