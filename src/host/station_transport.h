#pragma once
// The link that carries station-server calls: one request line out, one answer
// line in. Here it is a Unix socket to a local server process at
// $ORMISTO_ROOT/dcom/{class id}.sock; a DCOM backend can take its place
// without the callers noticing. Each transport is one connection.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ormisto {

class StationTransport {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~StationTransport() = default;

    // Sends one request line (without its line end) and returns the one answer
    // line (without its line end), or nothing when the deadline passes first.
    // Throws Exception when the link fails: the server closed it, or sent more
    // than one answer line.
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
