#include "com_station_sim.h"

#include <fstream>
#include <sstream>

#include "station/station_server.h"

namespace ormisto::wintest {

namespace {

using Json = nlohmann::json;

// The machine's classes, which HKEY_CLASSES_ROOT shows (wine's COM reads these
// only, while a write through HKEY_CLASSES_ROOT may land among the user's).
const std::string kClasses = "Software\\Classes\\";
const std::string kClassKey = kClasses + "CLSID\\" + std::string(kStationServerClassId);
const std::string kProgIdKey = kClasses + std::string(kStationServerProgId);

// The build gives a path of the build machine; wine shows that file system as drive Z.
std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

void SetDefaultValue(const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create HKLM\\" + key);
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

}  // namespace

void UnregisterStationServer() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kClassKey.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProgIdKey.c_str());
}

ComStationSim::ComStationSim(const Json& config) {
    static int counter = 0;
    stopEvent_ = "ormisto-station-sim-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter);
    std::ofstream(folder_.File("station.json")) << config.dump(2);
    std::ofstream(folder_.File("journal.jsonl")).close();
    // Short: wine reads no more than 260 characters of the command.
    const std::string command = Quoted(WindowsPath(STATION_SIM_EXECUTABLE)) + " --dir " +
                                Quoted(folder_.Path()) + " --stop-event " + stopEvent_;
    SetDefaultValue(kClassKey + "\\LocalServer32", command);
    SetDefaultValue(kProgIdKey + "\\CLSID", std::string(kStationServerClassId));
}

ComStationSim::~ComStationSim() {
    Stop();
    UnregisterStationServer();
}

bool ComStationSim::Stop() {
    const HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, stopEvent_.c_str());
    if (stop == nullptr) return true;  // never started, or already gone
    // The simulator writes its process id right after it has registered.
    DWORD pid = 0;
    WaitFor([&] {
        std::ifstream(folder_.File("pid")) >> pid;
        return pid != 0;
    });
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
        const Json entry = Json::parse(line, nullptr, false);
        if (!entry.is_object()) continue;  // a line still being written
        if (entry.value("method", "") == name || entry.value("request", "") == name)
            calls.push_back(entry);
    }
    return calls;
}

}  // namespace ormisto::wintest
