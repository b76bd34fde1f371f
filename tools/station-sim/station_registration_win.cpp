/*
 * Writes and removes the machine-wide registry entries through which COM finds a local server: the
 * class id leads to the command that starts it, and the ProgID leads to the class id.
 * SimulatorCommand builds a command line that RegisterStationServer can store, and
 * UnregisterStationServer deletes both keys with all that is below them.
 */
#include "station_registration_win.h"

#include <windows.h>

#include <stdexcept>

#include "station/station_client.h"

namespace ormisto::test {

namespace {

// The machine's classes, which HKEY_CLASSES_ROOT shows (wine's COM reads these
// only, while a write through HKEY_CLASSES_ROOT may land among the user's).
const std::string kClasses = "Software\\Classes\\";
// Must stay below kClasses, since these strings are initialised in the order they are written.
const std::string kClassKey = kClasses + "CLSID\\" + std::string(kStationServerClassId);
const std::string kProgIdKey = kClasses + std::string(kStationServerProgId);

void SetDefaultValue(const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create HKLM\\" + key);
    // The null name selects the key's default value. A REG_SZ size includes the terminating NUL,
    // hence the + 1.
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

}  // namespace

std::string WindowsPath(std::string path) {
    // Wine shows the Unix root as drive Z:, so /opt/sim becomes Z:\opt\sim. A relative path only
    // has its slashes turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string SimulatorCommand(const std::string& dir, const std::string& stopEvent) {
    return Quoted(WindowsPath(STATION_SIM_EXECUTABLE)) + " --dir " + Quoted(dir) +
           " --stop-event " + stopEvent;
}

void RegisterStationServer(const std::string& command) {
    // Checked before the first write, so a refused command leaves no partial registration.
    if (command.size() >= MAX_PATH)
        throw std::runtime_error("the station server's command is too long for wine: " + command);
    SetDefaultValue(kClassKey + "\\LocalServer32", command);
    SetDefaultValue(kProgIdKey + "\\CLSID", std::string(kStationServerClassId));
}

void UnregisterStationServer() {
    // The results are ignored, so this can also be called when nothing is registered.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kClassKey.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kProgIdKey.c_str());
}

}  // namespace ormisto::test
