#pragma once
// When an answer may go onto the line. A console on a two-wire bus must not
// talk while the host's transceiver drives the line: it answers once the host
// has dropped RTS. With the host's RTS known (vserial-shim's records), the
// answer goes as soon as RTS is off, and is given up when RTS stays on past the
// host's own wait for it (the host then repeats the frame). Without that
// knowledge (a real adapter, or a host without the shim) it goes a turnaround
// after the end of the frame, as a console's firmware would do it.

#include <chrono>
#include <optional>

#include "consolesim/rts_watch.h"

namespace ormisto::consolesim {

class AnswerGate {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Decision { kNothing, kWait, kSend, kGiveUp };

    struct Timing {
        Clock::duration turnaround = std::chrono::milliseconds(2);
        Clock::duration giveUp = std::chrono::milliseconds(200);
    };

    // rts may be nullptr: no knowledge of the host's RTS.
    AnswerGate(const RtsWatch* rts, Timing timing) : rts_(rts), timing_(timing) {}

    // A frame that wants an answer ended at this moment.
    void Arm(Clock::time_point frameEnd);
    // Called with the RTS records taken in; kSend and kGiveUp disarm.
    Decision Decide(Clock::time_point now);
    // When Decide must be asked again if nothing else happens.
    std::optional<Clock::time_point> NextCheck() const;

  private:
    bool RtsKnown() const { return rts_ != nullptr && rts_->Known(); }

    const RtsWatch* rts_;
    Timing timing_;
    std::optional<Clock::time_point> frameEnd_;
};

}  // namespace ormisto::consolesim
