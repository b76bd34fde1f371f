#pragma once
// Whether a console answers only now and then. A console with a loose
// connector answers one visit in two or three: it never misses three visits
// in a row, so it is never silent, yet every visit it misses costs its line all
// eleven tries. Looked at over its last few visits it misses most of them:
// then it is served as a silent console is (one try, a visit every few
// seconds) until it answers a few visits in a row again.

#include <cstdint>

namespace ormisto {

class IntermittentAnswers {
  public:
    // The visits looked at, and how many of them missed make a console
    // intermittent: half or more, once there have been that many visits since
    // the start (or since its last silence), so that a few early misses are
    // left to the silence rule.
    static constexpr int kWindow = 8;
    static constexpr int kMissesToBackOff = 4;
    // Visits answered in a row that bring it back to the full pace.
    static constexpr int kAnsweredToRecover = 4;

    enum class Change {
        kNone,
        kBackedOff,  // this visit made it intermittent
        kRecovered,  // it answered reliably again
    };

    bool Intermittent() const { return intermittent_; }
    // A finished visit.
    Change Record(bool answered);
    // Missed visits among the last kWindow.
    int Misses() const;
    // Starts afresh: after a silence the visits before it say nothing.
    void Forget();

  private:
    uint32_t missed_ = 0;  // bit k: the visit k visits ago missed
    int seen_ = 0;         // visits recorded, up to kWindow
    int answeredInRow_ = 0;
    bool intermittent_ = false;
};

}  // namespace ormisto
