#pragma once
// The station server, reached by late-bound calls by method name. On Windows it
// is a DCOM server; elsewhere a local server process on a Unix socket named by
// its class id, one JSON object per line (see station_transport.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/variant.h"

namespace ormisto {

inline constexpr std::string_view kStationServerClassId = "{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}";
inline constexpr std::string_view kStationServerProgId = "VAVUzuvud.ServerAZSDCOM";

// One connection to the station server (the platform's DCOM connection
// component). A connection is used by one thread at a time; every thread that
// makes remote calls has its own.
class StationConnection {
public:
    StationConnection();
    ~StationConnection();
    StationConnection(const StationConnection&) = delete;
    StationConnection& operator=(const StationConnection&) = delete;

    bool Connected() const;
    // Connecting throws Exception when the server cannot be reached.
    void SetConnected(bool connected);

    // A late-bound call: args are passed by reference and come back as the
    // server left them. Throws Exception naming the method on an error answer,
    // a dead server, a malformed answer or no answer within the time-out.
    Variant Call(std::string_view method, std::vector<Variant>& args);

    void SetCallTimeout(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The typed remote operations of the station server.
Variant GetPaymentValue(StationConnection& server, int32_t& vidOpl, Variant& request);
bool LockTrk(StationConnection& server, int32_t trkIndex, int32_t code);
void UnLockTrk(StationConnection& server, int32_t trkIndex, int32_t code, Variant& empty);
void CommandTrkEx2(StationConnection& server, int32_t a1, int32_t trkIndex, uint8_t& nozzle,
                   int32_t command, int32_t& vidOpl, int32_t a6, Variant& dose, int32_t a8,
                   Variant& orderData);
Variant GetAZSConfig(StationConnection& server);

// "GetVedomiButton" and "GetVedomLimit", answering 0 on any failure (logged).
int32_t CheckButton(StationConnection& server, int32_t vidOpl, const std::string& iButton,
                    const std::string& pin);
int32_t QueryLimit(StationConnection& server, int32_t vidOpl, const std::string& iButton,
                   const std::string& fuelName);

// Creates a connection and connects it; a failure is logged as
// "ошибка создания DCOM: " + message and the connection stays unconnected.
std::unique_ptr<StationConnection> ConnectStationServer();
void DisconnectStationServer(std::unique_ptr<StationConnection>& server);

}  // namespace ormisto
