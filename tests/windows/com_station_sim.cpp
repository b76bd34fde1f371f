/*
 * Sets up a simulated station server for a test and reads back what it was asked. The constructor
 * writes the configuration and an empty journal to a folder, then registers a command that carries
 * the folder and the name of a stop event. The destructor stops the process before it removes the
 * registration.
 */
#include "com_station_sim.h"

#include <fstream>
#include <sstream>

#include "station_registration_win.h"

namespace ormisto::wintest {

namespace {

using Json = nlohmann::json;
using test::RegisterStationServer;
using test::SimulatorCommand;

}  // namespace

ComStationSim::ComStationSim(const Json& config) {
    static int counter = 0;
    stopEvent_ = "ormisto-station-sim-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter);
    std::ofstream(folder_.File("station.json")) << config.dump(2);
    std::ofstream(folder_.File("journal.jsonl")).close();
    // Short: wine reads no more than 260 characters of the command.
    RegisterStationServer(SimulatorCommand(folder_.Path(), stopEvent_));
}

ComStationSim::~ComStationSim() {
    Stop();
    UnregisterStationServer();
}

// False only when the process is still running 20 seconds after the signal.
bool ComStationSim::Stop() {
    const HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, stopEvent_.c_str());
    if (stop == nullptr) return true;  // never started, or already gone
    // The simulator writes its process id right after it has registered.
    DWORD pid = 0;
    WaitFor([&] {
        std::ifstream(folder_.File("pid")) >> pid;
        return pid != 0;
    });
    // Opened before the event is set; afterwards the process might already be gone and could not
    // be waited for.
    const HANDLE process = pid != 0 ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
    SetEvent(stop);
    CloseHandle(stop);
    if (process == nullptr) return true;
    const bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

std::vector<Json> ComStationSim::Calls(std::string_view name) const {
    std::ifstream in(folder_.File("journal.jsonl"), std::ios::binary);
    std::vector<Json> calls;
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions turns a broken line into a discarded value, which is not an
        // object.
        const Json entry = Json::parse(line, nullptr, false);
        if (!entry.is_object()) continue;  // a line still being written
        if (entry.value("method", "") == name || entry.value("request", "") == name)
            calls.push_back(entry);
    }
    return calls;
}

}  // namespace ormisto::wintest
