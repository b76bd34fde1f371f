#pragma once
// station-sim.exe registered as the station server's local COM server for one
// test: the class id's LocalServer32 names the simulator with this test's
// configuration and journal, and the ProgID leads to the class id. COM starts
// the simulator on the first connection; the destructor stops it (a local
// server started by COM outlives its client otherwise) and removes the
// registration.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "station_registration_win.h"
#include "win_test_support.h"

namespace ormisto::wintest {

class ComStationSim {
  public:
    explicit ComStationSim(const nlohmann::json& config);
    ~ComStationSim();
    ComStationSim(const ComStationSim&) = delete;
    ComStationSim& operator=(const ComStationSim&) = delete;

    // The journal entries whose method or request is `name`.
    std::vector<nlohmann::json> Calls(std::string_view name) const;
    // Stops the running simulator, if one runs, and waits for its end; true
    // when none is left running.
    bool Stop();

  private:
    TempFolder folder_;
    std::string stopEvent_;
};

using test::UnregisterStationServer;

}  // namespace ormisto::wintest
