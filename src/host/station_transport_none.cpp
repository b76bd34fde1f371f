// A build without a station-server transport: every connection attempt fails,
// so the plug-in runs and logs the failure as it does for a server that is down.
#include "base/errors.h"
#include "host/station_transport.h"

namespace ormisto {

std::string StationServerAddress() {
    return "{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}";
}

std::unique_ptr<StationTransport> OpenStationTransport(StationTransport::Deadline /*deadline*/) {
    throw Exception("station server not reachable: this build has no transport for it");
}

}  // namespace ormisto
