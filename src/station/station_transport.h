#pragma once
// The line link under the JSON-line station client: one request line out, one
// answer line in, on a Unix socket to a local server process at
// $ORMISTO_ROOT/dcom/{class id}.sock. Each transport is one connection.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "station/station_client.h"

namespace ormisto {

// Longest answer line a line transport accepts, without its line end. A whole
// station configuration is a few kilobytes; anything near this is a runaway server.
inline constexpr std::size_t kMaxAnswerLineBytes = std::size_t{1} << 20;

class StationTransport {
  public:
    using Deadline = std::chrono::steady_clock::time_point;
    // Whether a whole line the server sent is a stray (an answer again, or
    // late) that may be dropped; it has the line to report it. `afterAnswer`:
    // the line came behind this request's answer, so a copy of that answer is
    // a stray too.
    using StrayLine = std::function<bool(std::string_view line, bool afterAnswer)>;

    virtual ~StationTransport() = default;

    // Sends one request line (without its line end) and returns the one answer
    // line (without its line end), or nothing when the deadline passes first.
    // Lines that `stray` claims, waiting before the request or arriving around
    // its answer, are dropped. Throws EStationOutOfStep when anything else is
    // already waiting on the link before the request goes out, or more than
    // one line came back; throws Exception when the link fails (the server
    // closed it) or the answer line is longer than kMaxAnswerLineBytes.
    virtual std::optional<std::string> Exchange(std::string_view request, Deadline deadline,
                                                const StrayLine& stray = {}) = 0;
};

// Connects to the station server; throws Exception naming the address when it
// cannot be reached before the deadline.
std::unique_ptr<StationTransport> OpenStationTransport(StationTransport::Deadline deadline);

}  // namespace ormisto
