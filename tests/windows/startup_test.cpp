// The module's start-up in a host process: the utility library must load from
// the host executable's own folder, or a box says why and the host ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "plugin/module_services.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

using namespace text_literals;
using wintest::ChildProcess;
using wintest::TempFolder;

constexpr DWORD kBound = 60000;

// A host installation: the host, the plug-in and, when asked, the utility library.
class HostFolder {
  public:
    explicit HostFolder(bool withUtilityLibrary) {
        Copy("startup_host_win.exe");
        Copy("Ormisto.dll");
        if (withUtilityLibrary) Copy("zoZivad.dll");
    }
    std::string Host() const { return folder_.File("startup_host_win.exe"); }
    const TempFolder& Folder() const { return folder_; }

  private:
    void Copy(const std::string& name) {
        ASSERT_TRUE(CopyFileA((wintest::ProgramFolder() + "\\" + name).c_str(),
                              folder_.File(name).c_str(), FALSE))
            << name;
    }
    TempFolder folder_;
};

// Waits for the refusal box of the process, checks it and closes it as a person does.
void CloseRefusalBox(const ChildProcess& host) {
    const std::string caption("Ошибка!"_cp);
    HWND box = nullptr;
    ASSERT_TRUE(wintest::WaitFor([&] { return (box = wintest::FindDialog(host.Id(), caption)); }))
        << "no refusal box";
    const auto view = wintest::ReadMessageBox(box);
    EXPECT_NE(
        std::find(view.texts.begin(), view.texts.end(),
                  std::string("Модуль zoZivad.dll не загружен. В запуске приложения отказано!"_cp)),
        view.texts.end());
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
    EXPECT_TRUE(view.icon) << "the error icon";
    wintest::PressOk(box);
}

}  // namespace

TEST(ModuleStartup, LoadsWithTheUtilityLibraryBesideTheHostAndHoldsTheMutex) {
    HostFolder installation(true);
    const std::string mutex = MakeMutexName(kMutexPrefix, installation.Host());
    ChildProcess host("\"" + installation.Host() + "\" " + mutex, installation.Folder().Path());
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Ended(kBound));
    EXPECT_EQ(host.ExitCode(), 3u) << "3: loaded, exports and mutex as expected";
}

TEST(ModuleStartup, WithoutTheUtilityLibraryABoxRefusesAndTheHostEndsWithCodeZero) {
    HostFolder installation(false);
    ChildProcess host("\"" + installation.Host() + "\"", installation.Folder().Path());
    ASSERT_TRUE(host.Started());
    CloseRefusalBox(host);
    ASSERT_TRUE(host.Ended(kBound));
    EXPECT_EQ(host.ExitCode(), 0u);
}

// A library of that name in the current folder or on the search path is not the
// installation's: the host is refused all the same.
TEST(ModuleStartup, APlantedUtilityLibraryIsNotTaken) {
    HostFolder installation(false);
    TempFolder planted;
    ASSERT_TRUE(CopyFileA((wintest::ProgramFolder() + "\\zoZivad.dll").c_str(),
                          planted.File("zoZivad.dll").c_str(), FALSE));
    char oldPath[32767] = {};
    GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
    SetEnvironmentVariableA("PATH", (planted.Path() + ";" + oldPath).c_str());
    ChildProcess host("\"" + installation.Host() + "\"", planted.Path());
    SetEnvironmentVariableA("PATH", oldPath);
    ASSERT_TRUE(host.Started());
    CloseRefusalBox(host);
    ASSERT_TRUE(host.Ended(kBound));
    EXPECT_EQ(host.ExitCode(), 0u);
}

}  // namespace ormisto
