/*
 * Carries bytes between a serial line and the simulated consoles, and chooses the moment an answer
 * may go out. A caller loops over PollFds, PollUntil and Service; Service passes incoming bytes to
 * the consoles through Hear, then asks the gate what to do with a prepared answer. The gate is
 * armed when a chunk has made the consoles prepare an answer, and a later Decide releases it or
 * gives it up. The echo is written at once and does not pass the gate.
 */
#include "consolesim/line_service.h"

#include <algorithm>
#include <cstdio>

namespace ormisto::consolesim {

// The gate gets a plain pointer to the watch that rts_ owns, so rts_ has to be declared ahead of
// gate_ in the class. The parameter rts is already empty by then.
LineService::LineService(SerialLine line, ConsoleLine consoles, std::unique_ptr<RtsWatch> rts,
                         AnswerGate::Timing timing, std::ostream* trace)
    : line_(std::move(line)),
      consoles_(std::move(consoles)),
      rts_(std::move(rts)),
      gate_(rts_.get(), timing),
      trace_(trace) {}

// The order is fixed: Service looks at entry 0 for the line. A descriptor of -1 keeps its place in
// the list, and poll skips it, so a closed line does not wake the loop again and again.
std::vector<pollfd> LineService::PollFds() const {
    std::vector<pollfd> fds;
    fds.push_back({line_.Closed() ? -1 : line_.ReadFd(), POLLIN, 0});
    fds.push_back({rts_ ? rts_->Fd() : -1, POLLIN, 0});
    return fds;
}

void LineService::Service(const pollfd* polled, Clock::time_point now) {
    if (polled[0].revents != 0) Hear(now);
    // The records are read before deciding: RTS may have dropped in the
    // moment since the last byte came.
    if (rts_) rts_->Refresh();
    switch (gate_.Decide(now)) {
        case AnswerGate::Decision::kSend: {
            const auto answer = consoles_.TakeAnswer();
            Trace("answer", answer, now);
            line_.Write(answer);
            break;
        }
        case AnswerGate::Decision::kGiveUp:
            Trace("given up, RTS still on", {}, now);
            consoles_.DropAnswer();
            consoles_.CountDroppedAnswer();
            break;
        case AnswerGate::Decision::kWait:
        case AnswerGate::Decision::kNothing:
            break;
    }
}

void LineService::Hear(Clock::time_point now) {
    const auto bytes = line_.Read();
    if (bytes.empty()) return;
    Trace("heard", bytes, now);
    // A changed count is the sign that this chunk completed something to answer. A chunk that only
    // continues a frame leaves the count alone, and the gate is not armed.
    const uint64_t answersBefore = consoles_.AnswersPrepared();
    const auto echo = consoles_.Hear(bytes.data(), bytes.size(), now);
    if (!echo.empty()) line_.Write(echo);
    if (consoles_.AnswersPrepared() != answersBefore) gate_.Arm(now);
}

void LineService::Trace(const char* what, const std::vector<uint8_t>& bytes,
                        Clock::time_point now) {
    if (trace_ == nullptr) return;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    char head[64];
    std::snprintf(head, sizeof head, "%10.4f %-6s", seconds, what);
    *trace_ << head;
    for (const uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        *trace_ << hex;
    }
    *trace_ << '\n';
    trace_->flush();
}

void PollUntil(std::vector<pollfd>& fds, std::optional<Clock::time_point> deadline) {
    // A timeout of -1 waits without limit. A deadline already past is raised to 0, since a
    // negative number would also mean no limit; 2.2 ms left becomes 3.
    int timeout = -1;
    if (deadline) {
        // Rounded up, so that the poll does not wake just before the moment.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    ::poll(fds.data(), fds.size(), timeout);
}

std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace ormisto::consolesim
