#pragma once
// station-sim.exe as the station server for the Windows tests: the station
// server's class id and ProgID in the machine's classes, with the command COM
// starts the simulator with.

#include <string>

namespace ormisto::test {

// A path of the build machine as wine shows it (its file system is drive Z).
std::string WindowsPath(std::string path);

// The class's LocalServer32 runs this command (wine reads no more than 260
// characters of it); the ProgID leads to the class id. Throws
// std::runtime_error when the keys cannot be written.
void RegisterStationServer(const std::string& command);

// Removes the station server's registration (as on a machine without it).
void UnregisterStationServer();

}  // namespace ormisto::test
