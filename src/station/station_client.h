#pragma once
// One connection to the station server, as late-bound calls: a method's name
// and its arguments out, the result and the arguments as the server left them
// back. Where the server is a local process this is a JSON line on a Unix
// socket (station_client_json.cpp); on Windows it is IDispatch on the DCOM
// server (station_client_com.cpp). Nothing above this knows which.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "station/variant.h"

namespace ormisto {

inline constexpr std::string_view kStationServerClassId = "{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}";
inline constexpr std::string_view kStationServerProgId = "VAVUzuvud.ServerAZSDCOM";

// How the station server is named: by its class id (the exchange threads'
// connection) or by its ProgID (the configuration dialog's). Both lead to the
// same server; only COM looks the ProgID up.
enum class StationServerName { ClassId, ProgId };

// The station server answered a call with an error; the message is its text.
class EStationServerError : public Exception {
  public:
    using Exception::Exception;
};

// The server sent something that is not the one answer to the request just
// made: a line nobody asked for, more than one line, or the answer of another
// request. Answers on this connection can no longer be matched to their requests.
class EStationOutOfStep : public Exception {
  public:
    using Exception::Exception;
};

// The call cannot be put into the link's form (a value the wire cannot carry);
// nothing was sent and the connection is as it was.
class EStationUnsendable : public Exception {
  public:
    using Exception::Exception;
};

class StationClient {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~StationClient() = default;

    // Reaches the server; throws Exception naming the server when it cannot be
    // reached before the deadline. Does nothing when already connected.
    virtual void Connect(Deadline deadline) = 0;
    // Lets the connection go; a late answer can then never be taken for the
    // answer of a later call.
    virtual void Disconnect() = 0;

    // A late-bound call, connecting first when not connected. Returns the
    // result and writes the arguments back (all of them or none), or returns
    // nothing when the deadline passes first. Throws EStationServerError for
    // the server's error answer (its text with control bytes masked),
    // EStationUnsendable before anything goes out, EStationOutOfStep when the
    // answer is not this call's, and Exception when the link fails or the
    // answer is malformed.
    virtual std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                        Deadline deadline) = 0;
    // The lines the server sent unasked that were recognised as strays (an
    // answered request's answer again) and dropped since the last look, for
    // the log; the connection went on.
    virtual std::vector<std::string> TakeDroppedLines() { return {}; }
};

// Where the station server of this machine is reached (the socket's path, or
// the class id under COM).
std::string StationServerAddress();

// An unconnected client of the platform's kind.
std::unique_ptr<StationClient> MakeStationClient(
    StationServerName name = StationServerName::ClassId);

}  // namespace ormisto
