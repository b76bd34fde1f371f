#include "base/event_log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "base/text.h"
#include "calendar_time.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

using test::At;

class EventLogTest : public ::testing::Test {
  protected:
    EventLog MakeLog(std::tm now) {
        return EventLog([this] { return root_.LogPath(); }, [now] { return now; });
    }
    test::TempRoot root_;
};

TEST_F(EventLogTest, RecordLayoutWithRussianForms) {
    auto log = MakeLog(At(2026, 12, 13, 9, 5, 17));
    log.Append("Загрузка успешна!"_cp);
    log.Append("");
    log.Append("100% %s %d");
    EXPECT_EQ(test::ReadFileBytes(root_.LogPath()),
              std::string("13.12.2026 9:05:17 - ") + std::string("Загрузка успешна!"_cp) +
                  "\r\n13.12.2026 9:05:17 - \r\n13.12.2026 9:05:17 - 100% %s %d\r\n");
}

TEST_F(EventLogTest, MidnightLeavesTheTimeOut) {
    EXPECT_EQ(EventLog::Record(At(2026, 1, 2, 0, 0, 0), "x"), "02.01.2026 - x\r\n");
    EXPECT_EQ(EventLog::Record(At(2026, 1, 2, 0, 0, 1), "x"), "02.01.2026 0:00:01 - x\r\n");
}

TEST_F(EventLogTest, RollsOverOnlyPastTheLimit) {
    auto log = MakeLog(At(2026, 12, 13, 10, 0, 0));
    const std::string prefix = EventLog::Record(At(2026, 12, 13, 10, 0, 0), "");
    const auto archive = root_.LogPath().string() + "13.12.2026";
    // One record that leaves the file at exactly the limit: it stays.
    log.Append(std::string(kLogRolloverSize - prefix.size(), 'a'));
    EXPECT_EQ(std::filesystem::file_size(root_.LogPath()), kLogRolloverSize);
    EXPECT_FALSE(std::filesystem::exists(archive));
    // The next record takes it past: it becomes the day's archive.
    log.Append("b");
    EXPECT_FALSE(std::filesystem::exists(root_.LogPath()));
    EXPECT_EQ(std::filesystem::file_size(archive), kLogRolloverSize + prefix.size() + 1);
    log.Append("d");
    EXPECT_EQ(test::ReadFileBytes(root_.LogPath()), prefix.substr(0, prefix.size() - 2) + "d\r\n");
}

// A flood in the afternoon must not cost the morning's records: every
// rollover of a day keeps its own archive, the first under the plain dated name.
TEST_F(EventLogTest, ASameDayThirdRolloverKeepsBothEarlierArchives) {
    const std::tm now = At(2026, 12, 13, 10, 0, 0);
    auto log = MakeLog(now);
    const std::string prefix = EventLog::Record(now, "");
    const std::string base = root_.LogPath().string() + "13.12.2026";
    const std::string archives[] = {base, base + ".2", base + ".3"};
    for (const char fill : {'a', 'b', 'c'}) log.Append(std::string(kLogRolloverSize, fill));
    EXPECT_FALSE(std::filesystem::exists(root_.LogPath()));
    const char fills[] = {'a', 'b', 'c'};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(archives[k]);
        ASSERT_TRUE(std::filesystem::exists(archives[k]));
        EXPECT_EQ(
            test::ReadFileBytes(archives[k]),
            prefix.substr(0, prefix.size() - 2) + std::string(kLogRolloverSize, fills[k]) + "\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".4"));
    EXPECT_FALSE(std::filesystem::exists(base + ".1"));
    // The next day starts its own plain name again.
    auto tomorrow = MakeLog(At(2026, 12, 14, 9, 0, 0));
    tomorrow.Append(std::string(kLogRolloverSize, 'd'));
    EXPECT_TRUE(std::filesystem::exists(root_.LogPath().string() + "14.12.2026"));
    EXPECT_FALSE(std::filesystem::exists(root_.LogPath().string() + "14.12.2026.2"));
}

// Sets LC_TIME for the scope; false when the system does not have the locale.
class TimeLocale {
  public:
    explicit TimeLocale(const char* name) : saved_(std::setlocale(LC_TIME, nullptr)) {
        set_ = std::setlocale(LC_TIME, name) != nullptr;
    }
    ~TimeLocale() { std::setlocale(LC_TIME, saved_.c_str()); }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;
    bool Set() const { return set_; }

  private:
    std::string saved_;
    bool set_ = false;
};

// Under the locales GTK hosts set, the short date is "12/14/26": no file name
// can hold it, so the log keeps the Russian forms, in its stamps too, and still
// rolls over.
TEST_F(EventLogTest, LocaleWithSlashesInTheDateStillRollsOver) {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_GB.UTF-8"}) {
        SCOPED_TRACE(name);
        const TimeLocale locale(name);
        if (!locale.Set()) continue;
        const std::tm now = At(2026, 12, 14, 15, 4, 5);
        EXPECT_EQ(EventLog::Record(now, "x"), "14.12.2026 15:04:05 - x\r\n");
        EXPECT_EQ(EventLog::DateText(now), "14.12.2026");
        auto log = MakeLog(now);
        log.Append(std::string(kLogRolloverSize, 'a'));
        const auto archive = root_.LogPath().string() + "14.12.2026";
        EXPECT_FALSE(std::filesystem::exists(root_.LogPath()));
        EXPECT_TRUE(std::filesystem::exists(archive));
        std::filesystem::remove(archive);
    }
}

// The sink's Write, on the module's log path as the plug-in's file log has it:
// an unwritable file loses the record, says so and throws nothing.
TEST(EventLogFolder, NoThrowCallLosesTheRecordAndNothingElse) {
    test::TempRoot root(/*withLogFolder=*/false);
    EventLog file(LogFilePath, LocalNow);
    LogSink& sink = file;
    bool written = true;
    EXPECT_NO_THROW(written = sink.Write("lost"));
    EXPECT_FALSE(written);
    std::filesystem::create_directories(root.LogPath().parent_path());
    std::filesystem::create_symlink("/dev/full", root.LogPath());
    EXPECT_THROW(file.Append("full"), EInOutError);
    EXPECT_NO_THROW(written = sink.Write("full"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(DefaultLog().Write("full"));
    std::filesystem::remove(root.LogPath());
    EXPECT_TRUE(sink.Write("kept"));
    const std::string log = root.LogUtf8();
    EXPECT_NE(log.find(" - kept\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("lost"), std::string::npos) << log;
}

TEST(EventLogFolder, MissingFolderRaisesAndDoesNotBlockOtherThreads) {
    test::TempRoot root(/*withLogFolder=*/false);
    EventLog file(LogFilePath, LocalNow);
    EXPECT_THROW(file.Append("first"), EInOutError);
    bool raised = false;
    std::thread other([&] {
        try {
            file.Append("second");
        } catch (const EInOutError&) {
            raised = true;
        }
    });
    other.join();
    EXPECT_TRUE(raised);
    EXPECT_FALSE(std::filesystem::exists(root.LogPath()));
}

// Half the writers go through a log of their own, half through the process's
// default: two logs of one file share its lock.
TEST(EventLogThreads, EightWritersNeverInterleave) {
    test::TempRoot root;
    EventLog file(LogFilePath, LocalNow);
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &file] {
            const std::string body(50, static_cast<char>('A' + t));
            LogSink& sink = t % 2 == 0 ? static_cast<LogSink&>(file) : DefaultLog();
            for (int r = 0; r < kRecords; ++r) sink.Write(body);
        });
    for (auto& w : writers) w.join();
    const std::string log = test::ReadFileBytes(root.LogPath());
    int lines = 0;
    for (std::size_t pos = 0; pos < log.size();) {
        const auto end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(pos, end - pos);
        const auto dash = line.find(" - ");
        ASSERT_NE(dash, std::string::npos) << line;
        const std::string body = line.substr(dash + 3);
        EXPECT_EQ(body, std::string(50, body[0])) << line;
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, kThreads * kRecords);
}

TEST(Paths, FollowTheRoot) {
    test::TempRoot root;
    EXPECT_EQ(GetCnfIniPath(), (root.WindowsDir() / "cnf.INI").string());
    EXPECT_EQ(GetGsmIniPath(), (root.WindowsDir() / "rqgsm.INI").string());
    EXPECT_EQ(LogFilePath(), root.LogPath());
}

}  // namespace
}  // namespace ormisto
