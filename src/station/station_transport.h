#pragma once
// The link that carries station-server calls: one request line out, one answer
// line in. Here it is a Unix socket to a local server process at
// $ORMISTO_ROOT/dcom/{class id}.sock; a DCOM backend can take its place
// without the callers noticing. Each transport is one connection.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace ormisto {

// Longest answer line a line transport accepts, without its line end. A whole
// station configuration is a few kilobytes; anything near this is a runaway server.
inline constexpr std::size_t kMaxAnswerLineBytes = std::size_t{1} << 20;

// The server sent something that is not the one answer to the request just
// made: a line nobody asked for, or more than one line. Answers on this
// connection can no longer be matched to their requests.
class EStationOutOfStep : public Exception {
  public:
    using Exception::Exception;
};

class StationTransport {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~StationTransport() = default;

    // Sends one request line (without its line end) and returns the one answer
    // line (without its line end), or nothing when the deadline passes first.
    // Throws EStationOutOfStep when anything is already waiting on the link
    // before the request goes out, or more than one line came back; throws
    // Exception when the link fails (the server closed it) or the answer line
    // is longer than kMaxAnswerLineBytes.
    virtual std::optional<std::string> Exchange(std::string_view request, Deadline deadline) = 0;
};

// How the station server is named: by its class id (the exchange threads'
// connection) or by its ProgID (the configuration dialog's). Both lead to the
// same server; only COM looks the ProgID up.
enum class StationServerName { ClassId, ProgId };

// Where the station server of this machine is reached (the socket's path).
std::string StationServerAddress();

// Connects to the station server; throws Exception naming the address when it
// cannot be reached before the deadline.
std::unique_ptr<StationTransport> OpenStationTransport(
    StationTransport::Deadline deadline, StationServerName name = StationServerName::ClassId);

}  // namespace ormisto
