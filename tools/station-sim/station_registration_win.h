#pragma once
// station-sim.exe as the station server for the Windows tests: the station
// server's class id and ProgID in the machine's classes, with the command COM
// starts the simulator with.

#include <string>

namespace ormisto::test {

// A path of the build machine as wine shows it (its file system is drive Z).
std::string WindowsPath(std::string path);

// A text between double quotes, for a command line.
std::string Quoted(const std::string& text);

// The command that runs station-sim.exe on the scratch folder `dir` (its
// configuration, journal and process id), ending when the named event
// `stopEvent` is set; options may follow.
std::string SimulatorCommand(const std::string& dir, const std::string& stopEvent);

// The class's LocalServer32 runs this command (wine reads no more than 260
// characters of it); the ProgID leads to the class id. Throws
// std::runtime_error when the keys cannot be written.
void RegisterStationServer(const std::string& command);

// Removes the station server's registration (as on a machine without it).
void UnregisterStationServer();

}  // namespace ormisto::test
