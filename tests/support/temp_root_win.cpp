// The system drive as the station's: the plug-in keeps its files in the
// Windows folder and C:\ZOLT\LogFiles whatever the environment says.
#include "base/paths.h"
#include "temp_root.h"

namespace ormisto::test {

void TempRoot::Prepare(bool withLogFolder) {
    root_ = LogFilePath().root_path();
    Clear();
    if (withLogFolder) std::filesystem::create_directories(LogPath().parent_path());
}

// The station's files that the tests write or the plug-in makes.
void TempRoot::Clear() const {
    std::error_code ec;
    std::filesystem::remove(GetCnfIniPath(), ec);
    std::filesystem::remove(GetGsmIniPath(), ec);
    std::filesystem::remove_all(root_ / "ZOLT", ec);
}

}  // namespace ormisto::test
