/*
 * Checks the naming and lifetime of the instance mutex inside the test process, then watches a
 * real host program start, with and without the utility library, in a process of its own. For the
 * host tests, SetUp copies the host and the module into one folder and leaves a second one empty.
 * A test may add the library to either folder before it calls Run, which returns the exit code and
 * both output streams.
 */
#include "plugin/module_services.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
namespace fs = std::filesystem;

// A run of backslashes counts as one before characters are replaced. "C:" followed by two of them
// therefore gives "c__", one underscore for the colon and one for the whole run.
TEST(MakeMutexNameTest, LowerCasesCollapsesAndReplaces) {
    const struct {
        std::string_view path;
        std::string_view name;
    } cases[] = {
        {"C:\\Station\\Main.exe", "ZOZivadMutexc__station_main.exe"},
        {"c:\\STATION\\MAIN.EXE", "ZOZivadMutexc__station_main.exe"},
        {"C:\\\\Station\\\\\\\\Main.exe", "ZOZivadMutexc__station_main.exe"},
        {"\\\\", "ZOZivadMutex_"},
        {"\\\\\\", "ZOZivadMutex_"},  // three collapse to two, then to one
        {"C:\\АЗС\\Ёлка.EXE"_cp, "ZOZivadMutexc__азс_ёлка.exe"_cp},
        {"a\"b*c/d:e<f>g?h|i", "ZOZivadMutexa_b_c_d_e_f_g_h_i"},
        {"tab\there\x98", "ZOZivadMutextab\there\x98"},
        {"", "ZOZivadMutex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeMutexName(kMutexPrefix, c.path), c.name) << Cp1251ToUtf8(c.path);
}

TEST(InstanceMutexTest, OneNameIsSharedAndGoneWithItsLastHolder) {
    // The process id keeps test runs going on at the same time from sharing one mutex, which would
    // upset the check that the file is gone.
    const std::string name = MakeMutexName(kMutexPrefix, "test-" + std::to_string(::getpid()));
    const fs::path file = "/dev/shm/" + name;
    const auto first = module_platform::CreateInstanceMutex(name);
    const auto second = module_platform::CreateInstanceMutex(name);
    ASSERT_NE(first, module_platform::kNoHandle);
    ASSERT_NE(second, module_platform::kNoHandle);
    module_platform::CloseInstanceMutex(first);
    // The second handle still holds the name here, so the first close must not remove the file.
    EXPECT_TRUE(fs::exists(file));
    module_platform::CloseInstanceMutex(second);
    EXPECT_FALSE(fs::exists(file));
}

// A host program in a folder of its own, run as a separate process.
class StartupHostTest : public ::testing::Test {
  protected:
    struct Outcome {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    void SetUp() override {
        fs::create_directories(hostDir_);
        fs::create_directories(workDir_);
        fs::copy_file(ORMISTO_STARTUP_HOST, hostDir_ / "startup_host");
        fs::copy_file(ORMISTO_MODULE, hostDir_ / "Ormisto.so");
    }

    void PutUtilityLibrary(const fs::path& folder) const {
        fs::copy_file(ORMISTO_ZOZIVAD, folder / "zoZivad.so");
    }

    // Runs the host from the work folder, with the work folder also on the
    // library search path, so only a path-less lookup could find a library there.
    Outcome Run() const {
        const auto out = root_.Path() / "out.txt";
        const auto err = root_.Path() / "err.txt";
        const std::string command = "cd '" + workDir_.string() + "' && LD_LIBRARY_PATH='" +
                                    workDir_.string() + "' '" +
                                    (hostDir_ / "startup_host").string() + "' >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        Outcome outcome;
        // The code stays -1 when the shell could not be started or was ended by a signal, so it
        // cannot pass for a clean exit with 0.
        if (status != -1 && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        outcome.out = test::ReadFileBytes(out);
        outcome.err = test::ReadFileBytes(err);
        return outcome;
    }

    // Must stay above the two folders, whose initializers call root_.Path(); members are built in
    // the order they are declared.
    test::TempRoot root_;
    fs::path hostDir_ = root_.Path() / "host";
    fs::path workDir_ = root_.Path() / "work";
};

constexpr std::string_view kRefusal =
    "Ошибка!: Модуль zoZivad.dll не загружен. В запуске приложения отказано!";

// A refused start also ends with code 0, so only the streams tell it from a good one: the refusal
// on standard error and no "loaded" on standard output.
TEST_F(StartupHostTest, WithoutTheUtilityLibraryTheHostEndsBeforeAnyExport) {
    const auto outcome = Run();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find(kRefusal), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(StartupHostTest, WithTheUtilityLibraryBesideItTheHostStarts) {
    PutUtilityLibrary(hostDir_);
    const auto outcome = Run();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "loaded\n");
    EXPECT_EQ(outcome.err.find(kRefusal), std::string::npos);
}

// Run makes this folder both the current one and the library search path, so a refusal here shows
// that neither is used to find the library.
TEST_F(StartupHostTest, AUtilityLibraryOnlyInTheCurrentFolderIsNotLoaded) {
    PutUtilityLibrary(workDir_);
    const auto outcome = Run();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.err.find(kRefusal), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
}  // namespace ormisto
