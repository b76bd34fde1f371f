// The Win32 platform layer: paths, the start-up services' system side, thread
// priorities.
#include <gtest/gtest.h>

#include <thread>

#include "base/paths.h"
#include "plugin/module_services.h"
#include "serial/thread_priority.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

namespace mp = module_platform;

// The call returns the length without the closing zero, or 0 on failure. A failure therefore gives
// an empty string, which the caller's ASSERT catches before any path is compared.
std::string WindowsDirectoryFromSystem() {
    char buffer[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, n);
}

TEST(Paths, IniFilesLiveInTheWindowsDirectory) {
    const std::string windows = WindowsDirectoryFromSystem();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(GetCnfIniPath(), windows + "\\cnf.INI");
    EXPECT_EQ(GetGsmIniPath(), windows + "\\rqgsm.INI");
    EXPECT_EQ(WindowsDirectory().string(), windows);
}

TEST(Paths, TheLogPathIsFixed) {
    EXPECT_EQ(LogFilePath().string(), "C:\\ZOLT\\LogFiles\\Ormisto.log");
}

TEST(ModulePlatform, HostExecutableIsThisProcessesProgram) {
    // A null module means the program that started the process, not a DLL loaded into it.
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    EXPECT_EQ(mp::HostExecutablePath(), std::string(path, n));
    EXPECT_EQ(mp::PathText("C:\\A\\B.exe"), "C:\\A\\B.exe");
}

// A second process of the same executable opens the mutex the first one made;
// the name lives as long as one handle does.
TEST(ModulePlatform, InstanceMutexIsSharedByNameAndGoneWithTheLastHandle) {
    // The process id in the path keeps test runs at the same time from sharing one mutex.
    const std::string name = MakeMutexName(
        kMutexPrefix, "C:\\Station\\Test-" + std::to_string(GetCurrentProcessId()) + ".exe");
    const mp::Handle first = mp::CreateInstanceMutex(name);
    ASSERT_NE(first, mp::kNoHandle);
    const mp::Handle second = mp::CreateInstanceMutex(name);
    ASSERT_NE(second, mp::kNoHandle);
    // Must come right after the second creation: a valid handle alone does not tell a new mutex
    // from an existing one, and later system calls may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    mp::CloseInstanceMutex(first);
    // OpenMutexA never creates, so it shows whether the name still exists. The probe is closed at
    // once, since its own handle would keep the name alive and spoil the last check.
    HANDLE probe = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(probe, nullptr) << "still held by the second handle";
    if (probe != nullptr) CloseHandle(probe);
    mp::CloseInstanceMutex(second);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

TEST(ModulePlatform, UtilityLibraryLoadsOnlyFromTheHostsFolder) {
    const std::string here = wintest::ProgramFolder();
    // Only the folder part of this path matters for where the library is looked for.
    const mp::Handle library = mp::LoadUtilityLibrary(here + "\\host.exe");
    ASSERT_NE(library, mp::kNoHandle);
    char loaded[MAX_PATH] = {};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(library), loaded, MAX_PATH);
    EXPECT_EQ(std::string(loaded), here + "\\zoZivad.dll");
    mp::FreeUtilityLibrary(library);

    // The current folder holds one, the host's folder does not.
    wintest::TempFolder empty;
    // The current folder belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    SetCurrentDirectoryA(here.c_str());
    // A load by bare name could find the copy in the current folder; getting no handle shows that
    // the search did not go there.
    EXPECT_EQ(mp::LoadUtilityLibrary(empty.File("host.exe")), mp::kNoHandle);
    SetCurrentDirectoryA(current);
}

TEST(ThreadPriority, PortThreadsRunAtTimeCriticalAndHighest) {
    for (const auto& [priority, level] :
         {std::pair{ThreadPriority::kTimeCritical, 15}, std::pair{ThreadPriority::kHighest, 2}}) {
        // Starts at 0, the normal level, so a call that changes nothing fails both cases.
        int seen = 0;
        // Each case gets a new thread, which leaves the test runner's own priority alone. The join
        // makes the result ready before it is compared.
        std::thread([&, p = priority] {
            RaiseCurrentThreadPriority(p);
            seen = GetThreadPriority(GetCurrentThread());
        }).join();
        EXPECT_EQ(seen, level);
    }
}

}  // namespace
}  // namespace ormisto
