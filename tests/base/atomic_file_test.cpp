/*
 * Saves files in a temporary tree, through IniFile or straight through ReplaceFileContents, and
 * then looks at the disk from outside. The tests compare the bytes of the target and the sorted
 * listing of its folder, so a leftover temporary shows up as an extra name. Between them they
 * cover links and modes, the clearing of old temporaries, the form of temporary names, two savers
 * at once and saves that fail.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/errors.h"
#include "base/ini_file.h"
#include "temp_root.h"

namespace ormisto {
namespace {

namespace fs = std::filesystem;

// Every file of a folder and its subfolders, links included, by name.
std::vector<std::string> Entries(const fs::path& folder) {
    // Names are relative to the folder and sorted, because directory iteration has no set order
    // and the tests compare whole lists.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the write time back by the given age, counted on the file system's own clock, which is the
// one last_write_time takes.
void Age(const fs::path& file, std::chrono::minutes age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class AtomicSaveTest : public ::testing::Test {
  protected:
    // The name may hold a slash: "plain file/WINDOWS" creates both levels. A subtree of its own
    // keeps the listings down to what the test put there.
    fs::path Folder(const std::string& name) const {
        const auto folder = root_.Path() / "disk" / name;
        fs::create_directories(folder);
        return folder;
    }
    // Opening the file first matters: the save writes back what was read plus this key, so earlier
    // sections are expected in the result.
    static void SaveKey(const fs::path& path, const std::string& value) {
        IniFile ini(path);
        ini.WriteString("LUMRA", "LU0_p0_GSM", value);
        ini.Save();
    }

    test::TempRoot root_;
};

// The operator (or the installer) may keep cnf.INI elsewhere behind a link and
// give it a mode of its own: saving keeps both.
TEST_F(AtomicSaveTest, SavingThroughALinkKeepsTheLinkAndTheTargetsMode) {
    // The absolute flag counts only where link is set.
    struct Case {
        const char* name;
        bool link;
        bool absolute;
        bool targetExists;
    } cases[] = {{"plain file", false, false, true},
                 {"relative link", true, false, true},
                 {"absolute link", true, true, true},
                 {"link to a file not yet there", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WINDOWS and etc are siblings under the case's own folder, since a relative link resolves
        // from the folder that holds it: "../etc/cnf.INI" leads from WINDOWS to etc.
        const auto windows = Folder(std::string(c.name) + "/WINDOWS");
        const auto real = Folder(std::string(c.name) + "/etc");
        const auto target = (c.link ? real : windows) / "cnf.INI";
        const auto path = windows / "cnf.INI";
        if (c.targetExists) {
            std::ofstream(target, std::ios::binary) << "[Other]\r\nx=1\r\n";
            // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a
            // replacement that forgot the mode would show.
            fs::permissions(target,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        if (c.link) fs::create_symlink(c.absolute ? target : fs::path("../etc/cnf.INI"), path);

        SaveKey(path, "fuel");

        // is_symlink looks at the path itself while reading follows the link, so the two checks
        // together prove that the link survived and the new text reached its target.
        EXPECT_EQ(fs::is_symlink(path), c.link);
        EXPECT_EQ(test::ReadFileBytes(path),
                  std::string(c.targetExists ? "[Other]\r\nx=1\r\n" : "") +
                      "[LUMRA]\r\nLU0_p0_GSM=fuel\r\n");
        if (c.targetExists) {
            EXPECT_EQ(fs::status(target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        // A temporary left on either side of the link would appear here; without a link, etc has
        // to stay empty.
        EXPECT_EQ(Entries(windows), std::vector<std::string>{"cnf.INI"});
        EXPECT_EQ(Entries(real),
                  c.link ? std::vector<std::string>{"cnf.INI"} : std::vector<std::string>{});
    }
}

// A temporary is removed when both its name and its age qualify, and each kept file fails at least
// one of the two conditions.
TEST_F(AtomicSaveTest, StaleTemporariesOfTheFileAreRemovedFreshOnesAndOthersStay) {
    const auto folder = Folder("WINDOWS");
    const auto stale = {"cnf.INI.tmpAbC123", "cnf.INI.tmp7"};
    const auto kept = {"cnf.INI.tmpXyZ789",  // fresh: another process may be saving
                       "cnf.INI.tmpnotours", "other.INI.tmpAbC123", "cnf.INI.tmp"};
    for (const auto* name : stale) std::ofstream(folder / name) << "half";
    for (const auto* name : kept) std::ofstream(folder / name) << "half";
    // One minute past the threshold is enough to count as stale.
    for (const auto* name : stale) Age(folder / name, kStaleTemporaryAge + std::chrono::minutes(1));
    // These three are old, so their names must save them: a suffix of seven letters, another
    // file's name, an empty suffix. XyZ789 has a valid name and keeps its fresh time.
    for (const auto* name : {"cnf.INI.tmpnotours", "other.INI.tmpAbC123", "cnf.INI.tmp"})
        Age(folder / name, std::chrono::hours(24));

    SaveKey(folder / "cnf.INI", "fuel");

    auto expected = std::vector<std::string>(kept.begin(), kept.end());
    expected.push_back("cnf.INI");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(folder), expected);
}

// The temporary has to lie beside its target, because a rename replaces a file in one step only
// within one file system.
TEST(TemporaryNames, EachSaveHasItsOwnNameInThePattern) {
    const fs::path target = "/station/WINDOWS/cnf.INI";
    const auto a = TemporaryPathFor(target, 1);
    const auto b = TemporaryPathFor(target, 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), target.parent_path());
    EXPECT_TRUE(IsTemporaryName(a.filename().string(), "cnf.INI"));
    // A suffix counts when it is all digits, of one or eight here, or exactly six letters and
    // digits. Five or seven mixed characters fail, and so does "-12345", six long but with a
    // hyphen.
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {{"cnf.INI.tmp0", true},       {"cnf.INI.tmp12345678", true},
                 {"cnf.INI.tmpaZ09xY", true},  {"cnf.INI.tmp", false},
                 {"cnf.INI.tmpaZ09x", false},  {"cnf.INI.tmpaZ09xYz", false},
                 {"cnf.INI.tmp-12345", false}, {"cnf.INI", false},
                 {"xcnf.INI.tmp1", false},     {"cnf.INI.bak", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryName(c.name, "cnf.INI"), c.temporary) << c.name;
}

TEST_F(AtomicSaveTest, ConcurrentSavesEachLeaveAWholeFile) {
    const auto path = Folder("WINDOWS") / "cnf.INI";
    // Each value is one repeated letter, so a mixed or shortened result equals neither string.
    const std::string a(4000, 'a');
    const std::string b(4000, 'b');
    const auto saver = [&](const std::string& value) {
        // An exception leaving a thread ends the process, so a save that failed because of the
        // other saver could not go unnoticed.
        for (int i = 0; i < 40; ++i) ReplaceFileContents(path, value);
    };
    std::thread first(saver, a);
    std::thread second(saver, b);
    first.join();
    second.join();
    const auto content = test::ReadFileBytes(path);
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(Entries(path.parent_path()), std::vector<std::string>{"cnf.INI"});
}

TEST_F(AtomicSaveTest, AFailedSaveLeavesNoTemporaryAndTheTargetAsItWas) {
    const auto folder = Folder("WINDOWS");
    // The inner folder keeps cnf.INI from being empty, as a rename may replace an empty folder in
    // some cases.
    fs::create_directories(folder / "cnf.INI" / "inside");  // a folder cannot be replaced
    EXPECT_THROW(ReplaceFileContents(folder / "cnf.INI", "new"), EInOutError);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"cnf.INI", "cnf.INI/inside"}));
    // With no parent folder there is no place for the temporary either, and the caller gets the
    // same error type.
    EXPECT_THROW(ReplaceFileContents(folder / "missing" / "cnf.INI", "new"), EInOutError);
}

}  // namespace
}  // namespace ormisto
