#pragma once
// The station server as this program uses it: connections that bound each
// call, report the link to the operator and close after a failure, and the
// typed remote operations over them. How a call reaches the server is the
// StationClient's business (station_client.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "station/station_client.h"
#include "station/station_link.h"
#include "station/variant.h"

namespace ormisto {

// A call did not get a usable answer: the server could not be reached, closed
// the connection, did not answer in time or answered something malformed. The
// message begins with the method's name.
class EStationLinkError : public Exception {
  public:
    using Exception::Exception;
};

// The call could not be put into the link's form: nothing of it went out.
class EStationCallNotSent : public EStationLinkError {
  public:
    using EStationLinkError::EStationLinkError;
};

inline constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};

// One connection to the station server (the platform's DCOM connection
// component). Every thread that makes remote calls should have its own; calls
// made through one connection from several threads are served one at a time.
// A call on an unconnected connection connects it first, as the platform's
// component does when its server interface is asked for.
class StationConnection {
  public:
    // Reports each call's reaching the server or not to `watch`, which must
    // outlive the connection.
    StationConnection(StationServerName name, StationLinkWatch& watch);
    // Calls go through `client` (a test's stand-in for the server).
    StationConnection(std::unique_ptr<StationClient> client, StationLinkWatch& watch);
    // A connection on its own (a tool's, a test's) reports to a watch of its
    // own, which writes to `log`; the log must outlive the connection.
    explicit StationConnection(LogSink& log, StationServerName name = StationServerName::ClassId);
    StationConnection(std::unique_ptr<StationClient> client, LogSink& log);
    ~StationConnection();
    StationConnection(const StationConnection&) = delete;
    StationConnection& operator=(const StationConnection&) = delete;

    bool Connected() const;
    // Connecting throws Exception when the server cannot be reached.
    void SetConnected(bool connected);

    // A late-bound call: args are passed by reference and come back as the
    // server left them. Throws EStationServerError with the server's text on an
    // error answer, EStationCallNotSent when nothing went out because the call
    // has a value the link cannot carry, and EStationLinkError naming the
    // method on a dead server, a malformed answer or no answer within the
    // time-out (after which the connection is closed, so that a late answer
    // cannot be taken for the answer of the next call).
    Variant Call(std::string_view method, std::vector<Variant>& args);

    // Bounds each call, connecting included; kDefaultCallTimeout until set.
    void SetCallTimeout(std::chrono::milliseconds timeout);

    // Where this connection reports whether the server is reached.
    StationLinkWatch& LinkWatch() const;
    // Where this connection and the operations over it write: its watch's log.
    LogSink& Log() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The typed remote operations of the station server. The by-reference
// arguments get the values the server left in them; one that comes back in a
// form it cannot take (a nozzle number beyond 8 bits) fails the call with
// EStationLinkError, and then none of them is changed.
Variant GetPaymentValue(StationConnection& server, int32_t& paymentKind, Variant& request);
bool LockTrk(StationConnection& server, int32_t dispenserIndex, int32_t code);
void UnLockTrk(StationConnection& server, int32_t dispenserIndex, int32_t code, Variant& empty);
void CommandTrkEx2(StationConnection& server, int32_t a1, int32_t dispenserIndex, uint8_t& nozzle,
                   int32_t command, int32_t& paymentKind, int32_t a6, Variant& dose, int32_t a8,
                   Variant& orderData);
Variant GetAZSConfig(StationConnection& server);

// "GetVedomiButton" and "GetVedomLimit". A failure is logged as
// "ошибка получения ключа по ВО" / "ошибка получения лимита по ВО " + paymentKind +
// " : " + message (control bytes masked) to the connection's log, except a failure of the link,
// which the connection's watch tells once per outage. paymentKind is a copy: what the server writes
// back into it is dropped, since the caller's field is shared with other threads.
//
// The key check answers nothing on any failure (error answer, link fault,
// time-out, an empty result or one that is not a whole number), so that a
// failure can never pass for an account; 0 or more is an accepted key.
std::optional<int32_t> CheckButton(StationConnection& server, int32_t paymentKind,
                                   const std::string& iButton, const std::string& pin);
// The limit in whole litres, cut toward zero (never rounded up); nothing on
// any failure, which the caller must not take for a limit of 0.
std::optional<int32_t> QueryLimit(StationConnection& server, int32_t paymentKind,
                                  const std::string& iButton, const std::string& fuelName);

// Creates a connection reporting to `watch` and connects it; a failure is
// logged (to the watch's log) as "ошибка создания DCOM: " + message and the connection stays
// unconnected.
std::unique_ptr<StationConnection> ConnectStationServer(StationLinkWatch& watch);
// Disconnects when connected and releases the connection; null is allowed.
void DisconnectStationServer(std::unique_ptr<StationConnection>& server);

}  // namespace ormisto
