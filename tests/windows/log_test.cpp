// The event log on Windows: time stamps in the user's locale forms, the fixed
// path, and archive names that every locale can put into a file name.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/errors.h"
#include "base/event_log.h"
#include "base/local_time.h"
#include "base/text.h"
#include "support/calendar_time.h"
#include "win_test_support.h"

namespace ormisto {
namespace {

using namespace text_literals;

using test::At;

const std::tm kMorning = At(2026, 12, 13, 9, 5, 17);

// Sets the user's date and time forms as the regional settings do, and puts
// the old ones back.
class UserForms {
  public:
    UserForms(const char* shortDate, const char* longTime)
        : oldDate_(Get(LOCALE_SSHORTDATE)), oldTime_(Get(LOCALE_STIMEFORMAT)) {
        if (shortDate != nullptr) SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, shortDate);
        if (longTime != nullptr) SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, longTime);
    }
    ~UserForms() {
        SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, oldDate_.c_str());
        SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, oldTime_.c_str());
    }

  private:
    static std::string Get(LCTYPE type) {
        char text[80] = {};
        GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text);
        return text;
    }
    std::string oldDate_;
    std::string oldTime_;
};

// The forms of a Russian Windows (wine's own data has "HH:mm:ss").
TEST(LogStamp, RussianFormsGiveTheDocumentedRecord) {
    UserForms forms("dd.MM.yyyy", "H:mm:ss");
    EXPECT_EQ(EventLog::Record(kMorning, "Загрузка успешна!"_cp),
              std::string("13.12.2026 9:05:17 - Загрузка успешна!\r\n"_cp));
    EXPECT_EQ(EventLog::Record(At(2026, 12, 13, 0, 0, 0), "x"), "13.12.2026 - x\r\n");
}

TEST(LogStamp, TheUsersOwnFormsAreUsedWhenTheyNameAFile) {
    UserForms forms("yyyy-MM-dd", "HH.mm.ss");
    EXPECT_EQ(ShortDateText(kMorning), "2026-12-13");
    EXPECT_EQ(LongTimeText(kMorning), "09.05.17");
}

// "/" cannot stand in a file name, and the date names the daily archive.
TEST(LogStamp, ADateFormThatCannotNameAFileFallsBackToTheRussianForms) {
    UserForms forms("M/d/yyyy", "hh:mm:ss tt");
    EXPECT_EQ(ShortDateText(kMorning), "13.12.2026");
    EXPECT_EQ(LongTimeText(kMorning), "9:05:17");
}

TEST(LogFile, ARecordGoesToTheFixedPathInTheLocalesForms) {
    ASSERT_TRUE(CreateDirectoryA("C:\\ZOLT", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryA("C:\\ZOLT\\LogFiles", nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    DeleteFileA("C:\\ZOLT\\LogFiles\\Ormisto.log");
    EXPECT_TRUE(DefaultLog().Write("Загрузка успешна!"_cp));
    const std::string log = wintest::ReadFileBytes("C:\\ZOLT\\LogFiles\\Ormisto.log");
    const std::string suffix = " - " + std::string("Загрузка успешна!"_cp) + "\r\n";
    ASSERT_GT(log.size(), suffix.size());
    EXPECT_EQ(log.substr(log.size() - suffix.size()), suffix);
    EXPECT_TRUE(std::regex_match(log.substr(0, log.size() - suffix.size()),
                                 std::regex(R"(\d\d\.\d\d\.\d{4}( \d{1,2}:\d\d:\d\d)?)")))
        << log;
}

TEST(LogFile, AMissingFolderRaisesAnInputOutputErrorAndBlocksNoOne) {
    wintest::TempFolder root;
    EventLog log([&] { return std::filesystem::path(root.File("missing\\Ormisto.log")); },
                 [] { return kMorning; });
    EXPECT_THROW(log.Append("first"), EInOutError);
    bool thrown = false;
    std::thread other([&] {
        try {
            log.Append("second");
        } catch (const EInOutError&) {
            thrown = true;
        }
    });
    other.join();
    EXPECT_TRUE(thrown);
}

// With a date form that cannot name a file the archive still gets its name.
TEST(LogFile, RolloverArchiveIsNamedByTheDateInAnyLocale) {
    UserForms forms("M/d/yyyy", nullptr);
    wintest::TempFolder root;
    const std::string path = root.File("Ormisto.log");
    EventLog log([&] { return std::filesystem::path(path); }, [] { return kMorning; });
    log.Append(std::string(1048576, 'a'));
    EXPECT_TRUE(wintest::FileExists(path + "13.12.2026"));
    EXPECT_FALSE(wintest::FileExists(path));
    log.Append("next");
    EXPECT_EQ(wintest::ReadFileBytes(path), "13.12.2026 9:05:17 - next\r\n");
}

}  // namespace
}  // namespace ormisto
