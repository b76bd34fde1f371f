#pragma once
// Keeps one line served: the host's bytes are heard and echoed, the RTS records
// followed, and each prepared answer written when the gate lets it go. The
// caller polls the descriptors this gives and hands the results back.

#include <poll.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "consolesim/answer_gate.h"
#include "consolesim/console_line.h"
#include "consolesim/rts_watch.h"
#include "consolesim/serial_line.h"

namespace ormisto::consolesim {

class LineService {
  public:
    // rts may be empty (no records of the host's RTS); trace, when given,
    // gets every chunk heard and every answer written, in hexadecimal.
    LineService(SerialLine line, ConsoleLine consoles, std::unique_ptr<RtsWatch> rts,
                AnswerGate::Timing timing, std::ostream* trace);

    // The descriptors to poll; Service takes back the same entries, polled.
    std::vector<pollfd> PollFds() const;
    void Service(const pollfd* polled, Clock::time_point now);
    // When Service must run again if no descriptor wakes the poll.
    std::optional<Clock::time_point> NextCheck() const { return gate_.NextCheck(); }

    ConsoleLine& Consoles() { return consoles_; }
    bool LineClosed() const { return line_.Closed(); }
    bool RtsKnown() const { return rts_ && rts_->Known(); }

  private:
    void Hear(Clock::time_point now);
    void Trace(const char* what, const std::vector<uint8_t>& bytes, Clock::time_point now);

    SerialLine line_;
    ConsoleLine consoles_;
    std::unique_ptr<RtsWatch> rts_;
    AnswerGate gate_;
    std::ostream* trace_;
    Clock::time_point started_ = Clock::now();
};

// Polls until a descriptor is ready or the deadline (none: no bound) passes;
// an interrupted poll just returns.
void PollUntil(std::vector<pollfd>& fds, std::optional<Clock::time_point> deadline);

// The earlier of two optional moments.
std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b);

}  // namespace ormisto::consolesim
