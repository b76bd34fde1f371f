/*
 * Checks how the text of cnf.INI becomes a console table, and which log lines tell of it. Most
 * tests write the file into a temporary root, run LoadConfig on a ConsoleTable bound to that
 * root's log, then compare both the table and the log, since a wrong file shows up as defaults or
 * an empty list plus a message. The file must be in place before LoadConfig runs. The station root
 * tests change the process-wide ORMISTO_ROOT variable instead and put it back afterwards. The last
 * test bypasses table and disk, and parses bytes in memory to compare the two sets of reading
 * rules.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/event_log.h"
#include "base/ini_file.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/config_reader.h"
#include "model/console_table.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

// The literals here are UTF-8, so Cyrillic text must pass through this to become Windows-1251
// bytes, both as file content and as the fuel names expected in the table.
std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

// Keys of console i with its port, each line CR LF as the dialog writes them.
std::string ConsoleKeys(int i, int com) {
    // The key prefix counts from 0 but the num and kol values from 1: ConsoleKeys(3, 1) writes
    // LU3_com=1, LU3_num=4 and LU3_kol=4.
    const std::string p = "LU" + std::to_string(i);
    return p + "_com=" + std::to_string(com) + "\r\n" + p + "_num=" + std::to_string(i + 1) +
           "\r\n" + p + "_kol=" + std::to_string(i + 1) + "\r\n";
}

// Both ends are included, so Consoles(0, 24) gives 25 consoles, all on port 1. The section header
// is left to the caller.
std::string Consoles(int first, int last) {
    std::string keys;
    for (int i = first; i <= last; ++i) keys += ConsoleKeys(i, 1);
    return keys;
}

class LoadConfigTest : public ::testing::Test {
  protected:
    void Load(const std::string& ini) {
        root_.WriteFile("WINDOWS/cnf.INI", ini);
        table_.LoadConfig();
    }
    // A missing console makes at() throw, which fails the test instead of reading past the end.
    const Console& At(std::size_t i) const { return table_.Items.at(i); }

    // Must stay above table_: members are built in declaration order and destroyed in reverse, and
    // table_ takes its log from root_.
    test::TempRoot root_;
    ConsoleTable table_{root_.Log()};
};

TEST(LoadConfigCases, SectionShapes) {
    struct Case {
        const char* name;
        std::string ini;
        int32_t speed;
        int32_t paymentKind;
        std::size_t consoles;
        bool logged;
    };
    // Without the section, speed and payment kind stay 0; with it, an absent or malformed value
    // gives 38400 and 4, so the numbers tell the two situations apart. In the gap case LU0 and LU1
    // are read, LU2 is absent, and LU3 is therefore never reached. An LU0_com key with no value
    // still makes a console, because the presence of the key is what counts.
    const Case cases[] = {
        {"no file", "", 0, 0, 0, false},
        {"other sections only", "[GSM]\r\nChanellSpeed=9600\r\n", 0, 0, 0, false},
        {"speed only", "[LUMRA]\r\nChanellSpeed=9600\r\n", 9600, 4, 0, true},
        {"no speed", "[LUMRA]\r\nVidOpl=7\r\n" + ConsoleKeys(0, 1), 38400, 7, 1, true},
        {"malformed speed", "[LUMRA]\r\nChanellSpeed=fast\r\nVidOpl=x\r\n", 38400, 4, 0, true},
        {"gap ends the list", "[lumra]\r\n" + Consoles(0, 1) + ConsoleKeys(3, 1), 38400, 4, 2,
         true},
        {"at most 21 consoles", "[LUMRA]\r\n" + Consoles(0, 24), 38400, 4, 21, true},
        {"empty port key counts", "[LUMRA]\r\nLU0_com=\r\n", 38400, 4, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        // An empty text means that no file is written, so the first case is a missing file and not
        // an empty one.
        if (!c.ini.empty()) root.WriteFile("WINDOWS/cnf.INI", c.ini);
        ConsoleTable table(root.Log());
        table.LoadConfig();
        EXPECT_EQ(table.LineSpeed, c.speed);
        EXPECT_EQ(table.PaymentKind, c.paymentKind);
        EXPECT_EQ(table.Items.size(), c.consoles);
        // Compares two booleans: the success record has to be there when logged is true and absent
        // when it is false.
        EXPECT_EQ(root.LogUtf8().find("Загрузка успешна!") != std::string::npos, c.logged)
            << root.LogUtf8();
        // Without the section only the line saying so (LoadConfigNothingToPoll).
        if (!c.logged) {
            EXPECT_NE(root.LogUtf8().find("пульты не опрашиваются"), std::string::npos);
        }
    }
}

TEST_F(LoadConfigTest, ReadsEveryKeyOfAConsole) {
    Load(
        Cp("[LUMRA]\r\nChanellSpeed=19200\r\nVidOpl=4\r\n"
           "LU0_com=2\r\nLU0_num=1\r\nLU0_kol=3\r\nLU0_QPI=1\r\nLU0_QNP=0\r\nLU0_QCF=5\r\n"
           "LU0_p0_GSM=АИ-92\r\nLU0_p0_NUM=1\r\nLU0_p1_GSM=ДТ\r\nLU0_p1_NUM=2\r\n"
           "LU0_p2_GSM=\r\nLU0_p2_NUM=0\r\nLU0_p3_GSM=\r\nLU0_p3_NUM=0\r\n"));
    ASSERT_EQ(table_.Items.size(), 1u);
    const Console& c = At(0);
    EXPECT_EQ(c.Com, 2);
    EXPECT_EQ(c.Num, 1);
    EXPECT_EQ(c.Dispenser, 3);
    EXPECT_TRUE(c.AskPin);
    EXPECT_FALSE(c.AskNozzle);
    // LU0_QCF is 5, so a nonzero number other than 1 also switches a question on.
    EXPECT_TRUE(c.AskConfirmation);
    EXPECT_EQ(c.Nozzles[0].Fuel, "АИ-92"_cp);
    EXPECT_EQ(c.Nozzles[0].Number, 1);
    EXPECT_EQ(c.Nozzles[1].Fuel, "ДТ"_cp);
    EXPECT_EQ(c.Nozzles[1].Number, 2);
    EXPECT_FALSE(c.Nozzles[2].Configured());
    // These slots have no keys in the file and keep number 0, whereas a missing number among the
    // first four reads as 1 (see MissingNozzleNumberIsOne).
    for (std::size_t s = 4; s < c.Nozzles.size(); ++s) {
        EXPECT_EQ(c.Nozzles[s].Number, 0);
        EXPECT_TRUE(c.Nozzles[s].Fuel.empty());
    }
}

TEST_F(LoadConfigTest, GivesEveryConsoleItsInitialValues) {
    Load("[LUMRA]\r\n" + Consoles(0, 1));
    ASSERT_EQ(table_.Items.size(), 2u);
    for (const auto& c : table_.Items) {
        ASSERT_NE(c.Keys, nullptr);
        EXPECT_TRUE(c.Keys->Queue.empty());
        EXPECT_EQ(c.Keys->Status, KeyQueue::kCleared);
        EXPECT_EQ(c.Toggle, 1);
        EXPECT_FALSE(c.EndPending.load());
    }
    // A queue shared by two consoles would mix their key presses, so the pointers have to differ.
    EXPECT_NE(At(0).Keys.get(), At(1).Keys.get());
}

TEST_F(LoadConfigTest, NumbersKeepTheirLowByteOrFallBackToTheDefault) {
    // 258 is 0x102 and keeps 2; 511 is 0x1FF and keeps 255. Text that is not wholly a number gives
    // the default of its key: 2x gives dispenser 0, yes gives false, and abc gives nozzle number
    // 1.
    Load(
        "[LUMRA]\r\nLU0_com=258\r\nLU0_num=511\r\nLU0_kol=2x\r\nLU0_QPI=yes\r\n"
        "LU0_p0_NUM=abc\r\nLU0_p0_GSM=A\r\n");
    ASSERT_EQ(table_.Items.size(), 1u);
    EXPECT_EQ(At(0).Com, 2);
    EXPECT_EQ(At(0).Num, 255);
    EXPECT_EQ(At(0).Dispenser, 0);
    EXPECT_FALSE(At(0).AskPin);
    EXPECT_EQ(At(0).Nozzles[0].Number, 1);
}

TEST_F(LoadConfigTest, MissingNozzleNumberIsOne) {
    // An absent number becomes 1 even for a nozzle with no keys at all, as p0 and p3 show, while
    // the 0 written for p2 is kept.
    Load("[LUMRA]\r\nLU0_com=1\r\nLU0_p1_GSM=B\r\nLU0_p2_NUM=0\r\n");
    ASSERT_EQ(table_.Items.size(), 1u);
    const auto& p = At(0).Nozzles;
    EXPECT_EQ(p[0].Number, 1);
    EXPECT_EQ(p[0].Fuel, "");
    EXPECT_EQ(p[1].Number, 1);
    EXPECT_EQ(p[1].Fuel, "B");
    EXPECT_EQ(p[2].Number, 0);
    EXPECT_EQ(p[3].Number, 1);
}

TEST_F(LoadConfigTest, AFailedLoadIsLoggedAndStartsNothing) {
    // The callable stands in for reading the file, so the failure arises inside LoadConfig, which
    // has to catch and log it. The return type is spelled out because a body that only throws
    // would be deduced as void.
    table_.LoadConfig([]() -> IniFile { throw Exception("disk gone"); });
    const std::string log = root_.LogUtf8();
    EXPECT_NE(log.find(" - ошибка загрузки списка приборов: disk gone\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Загрузка успешна!"), std::string::npos);
    EXPECT_TRUE(table_.Items.empty());
}

TEST_F(LoadConfigTest, SuccessIsOneRecord) {
    Load("[LUMRA]\r\n" + ConsoleKeys(0, 1));
    const std::string log = root_.LogUtf8();
    EXPECT_NE(log.find(" - Загрузка успешна!\r\n"), std::string::npos);
    // The first and the last match coincide only when there is a single one; the check above rules
    // out that both are npos.
    EXPECT_EQ(log.find("Загрузка успешна!"), log.rfind("Загрузка успешна!"));
}

TEST_F(LoadConfigTest, AFileAboveTheBoundReadsAsMissingWithOneLogLine) {
    const std::string section = "[LUMRA]\r\n" + Consoles(0, 1);
    // The section comes first and is valid, with only line feeds after it, so reading just the
    // beginning of the file would yield two consoles. The empty table shows that none of it was
    // used.
    Load(section + std::string(2 * kMaxIniFileSize, '\n'));
    EXPECT_TRUE(table_.Items.empty());
    const auto path = (root_.WindowsDir() / "cnf.INI").string();
    EXPECT_EQ(root_.LogMessages(),
              std::vector<std::string>{"Файл " + path + ": больше 1048576 байт, не прочитан"});
}

TEST_F(LoadConfigTest, AByteOrderMarkIsReadPastWithOneLogLine) {
    // The three mark bytes stand right before the bracket and would spoil the section header if
    // they were not passed over. The rest is plain ASCII, so the log mentions only the mark and no
    // UTF-8 text.
    Load("\xEF\xBB\xBF[LUMRA]\r\n" + ConsoleKeys(0, 0) + ConsoleKeys(1, 0));  // switched off
    EXPECT_EQ(table_.Items.size(), 2u);
    const auto path = (root_.WindowsDir() / "cnf.INI").string();
    EXPECT_EQ(root_.LogMessages(),
              (std::vector<std::string>{
                  "Файл " + path + ": начинается с метки UTF-8 (BOM), метка пропущена",
                  "Загрузка успешна!"}));
}

// Notepad saves UTF-8 without a mark by default: its fuel names must reach
// the customer and the server as the names they are, and the log says how the
// file was read. A Windows-1251 file is read as it always was.
TEST(LoadConfigEncodings, AFileInUtf8IsReadAsUtf8WithOneLogLine) {
    // A console without a port: the file is read, no line is opened.
    const std::string keys =
        "LU0_com=0\r\nLU0_num=1\r\nLU0_p0_GSM=АИ-92\r\nLU0_p0_NUM=1\r\n"
        "LU0_p1_GSM=ДТ «Арктика» №2\r\nLU0_p1_NUM=2\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;  // nullptr: none but "Загрузка успешна!"
    };
    // The same keys in three encodings. The guillemets and the numero sign exist in Windows-1251
    // too, so the conversion loses nothing and all three cases must give identical names.
    const Case cases[] = {
        {"Windows-1251", Cp("[LUMRA]\r\n" + keys), nullptr},
        {"UTF-8 without a mark", "[LUMRA]\r\n" + keys,
         "сохранён в UTF-8, а не в Windows-1251: прочитан и будет сохранён как UTF-8"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF[LUMRA]\r\n" + keys,
         "начинается с метки UTF-8 (BOM), метка пропущена, текст прочитан как UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        root.WriteFile("WINDOWS/cnf.INI", c.bytes);
        ConsoleTable table(root.Log());
        table.LoadConfig();
        ASSERT_EQ(table.Items.size(), 1u);
        // The table holds names in Windows-1251 whatever the encoding of the file.
        EXPECT_EQ(table.Items[0].Nozzles[0].Fuel, Cp("АИ-92"));
        EXPECT_EQ(table.Items[0].Nozzles[1].Fuel, Cp("ДТ «Арктика» №2"));
        std::vector<std::string> expected;
        if (c.line != nullptr)
            expected.push_back("Файл " + (root.WindowsDir() / "cnf.INI").string() + ": " + c.line);
        // Comes last because the remark on the encoding is logged before the load is reported as
        // done.
        expected.push_back("Загрузка успешна!");
        EXPECT_EQ(root.LogMessages(), expected);
    }
}

// A station that would poll nothing says why, and where it looked.
TEST(LoadConfigNothingToPoll, EachCauseIsOneLogLine) {
    struct Case {
        const char* name;
        std::optional<std::string> ini;
        const char* why;
        bool loaded;
    };
    // The third case has LU1_com but no LU0_com: the list ends at the first missing number, so
    // nothing is polled. Its section was still read, hence the success record after the warning.
    const Case cases[] = {
        {"no cnf.INI", std::nullopt, "не найден", false},
        {"no section", "[GSM]\r\nLU0_com=1\r\n", "нет раздела [LUMRA]", false},
        {"no consoles", "[LUMRA]\r\nChanellSpeed=9600\r\nLU1_com=1\r\n",
         "в разделе [LUMRA] нет пультов (нет ключа LU0_com)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        if (c.ini) root.WriteFile("WINDOWS/cnf.INI", *c.ini);
        ConsoleTable table(root.Log());
        table.LoadConfig();
        EXPECT_TRUE(table.Items.empty());
        std::vector<std::string> expected{"Файл " + (root.WindowsDir() / "cnf.INI").string() +
                                          ": " + c.why + ", пульты не опрашиваются"};
        if (c.loaded) expected.push_back("Загрузка успешна!");
        EXPECT_EQ(root.LogMessages(), expected);
    }
}

TEST_F(LoadConfigTest, AMissingWindowsFolderIsOneLogLine) {
    // Removes the folder and not just the file, so the message has to name the folder as the
    // cause.
    std::filesystem::remove_all(root_.WindowsDir());
    table_.LoadConfig();
    EXPECT_TRUE(table_.Items.empty());
    const auto path = (root_.WindowsDir() / "cnf.INI").string();
    EXPECT_EQ(root_.LogMessages(),
              std::vector<std::string>{"Файл " + path + ": не найден: нет папки " +
                                       root_.WindowsDir().string()});
}

// Restores ORMISTO_ROOT as it was when the test started.
class RootVariable {
  public:
    RootVariable() {
        // Copied into a string at once, because a later setenv or unsetenv may invalidate the
        // pointer from getenv.
        if (const char* value = std::getenv("ORMISTO_ROOT")) saved_ = value;
    }
    ~RootVariable() {
        if (saved_)
            setenv("ORMISTO_ROOT", saved_->c_str(), 1);
        else
            unsetenv("ORMISTO_ROOT");
    }
    // A copy would write the variable back a second time when it is destroyed.
    RootVariable(const RootVariable&) = delete;
    RootVariable& operator=(const RootVariable&) = delete;

  private:
    // Empty when the variable was not set, which differs from set to an empty string; the
    // destructor needs this to choose between setenv and unsetenv.
    std::optional<std::string> saved_;
};

TEST(StationRoot, WhatIsWrongWithItIsNamed) {
    test::TempRoot root;
    // Declared after root, so it is destroyed first and puts back the value that held once root
    // was built, before root cleans up.
    RootVariable restore;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The cases run in this order and their changes add up: the WINDOWS folder removed by the
        // second stays removed for those after it.
        std::string problem;
    } cases[] = {
        {"set up", [] {}, ""},
        {"no WINDOWS folder", [&] { std::filesystem::remove(root.WindowsDir()); },
         "нет папки " + root.WindowsDir().string()},
        {"root folder missing", [&] { setenv("ORMISTO_ROOT", (root.Path() / "none").c_str(), 1); },
         "нет папки ORMISTO_ROOT " + (root.Path() / "none").string()},
        {"variable empty", [] { setenv("ORMISTO_ROOT", "", 1); },
         "переменная ORMISTO_ROOT не задана, а в папке по умолчанию /var/lib/ormisto нет папки "
         "WINDOWS"},
        {"variable unset", [] { unsetenv("ORMISTO_ROOT"); },
         "переменная ORMISTO_ROOT не задана, а в папке по умолчанию /var/lib/ormisto нет папки "
         "WINDOWS"},
    };
    // The last two expected texts hold only while the default folder has no WINDOWS folder.
    if (std::filesystem::exists("/var/lib/ormisto/WINDOWS"))
        GTEST_SKIP() << "this machine has a station in the default folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(Cp1251ToUtf8(StationRootProblem()), c.problem);
    }
}

// Without the variable the log is under the default folder too; when that is
// missing as well, the line goes to standard error.
TEST(StationRoot, AnUnsetVariableIsOneLineWhereverItCanGo) {
    // Stricter than the check in the test above: if the default folder existed, the log could be
    // written there and standard error would stay empty.
    if (std::filesystem::exists("/var/lib/ormisto"))
        GTEST_SKIP() << "this machine has a station in the default folder";
    RootVariable restore;
    unsetenv("ORMISTO_ROOT");
    // Capture starts before the log and the table exist, so the exact comparison below also shows
    // that nothing else was printed.
    testing::internal::CaptureStderr();
    EventLog log(LogFilePath, LocalNow);
    ConsoleTable table(log);
    table.LoadConfig();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(table.Items.empty());
    EXPECT_EQ(said,
              "Файл /var/lib/ormisto/WINDOWS/cnf.INI: не найден: переменная ORMISTO_ROOT не "
              "задана, а в папке по умолчанию /var/lib/ormisto нет папки WINDOWS\n");
}

TEST(ConsoleReader, TheTwoReadersDifferInTheirRulesOnly) {
    const IniFile ini = IniFile::FromBytes(
        "[LUMRA]\r\nLU0_com=11\r\nLU0_p0_GSM=A\r\n"
        "LU1_com=258\r\nLU1_p1_NUM=3\r\n"
        "LU2_com=\"10\"\r\nLU2_kol='7'\r\nLU2_QNP=\"1\"\r\nLU2_p0_NUM=\"2\"\r\n");
    struct Case {
        int console;
        ConsoleReadRules rules;
        uint8_t com;
        int32_t firstNum;
    } cases[] = {
        {0, kLiveTableRules, 11, 1}, {0, kDialogRules, 11, 0},  // port above 10
        {1, kLiveTableRules, 2, 1},  {1, kDialogRules, 2, 0},   // low byte of 258
        {2, kLiveTableRules, 10, 2}, {2, kDialogRules, 10, 2},  // quoted values
    };
    for (const auto& c : cases) {
        // Gives each case its own number: 11 is console 1 under the live table rules, 20 is
        // console 2 under the dialog rules.
        SCOPED_TRACE(c.console * 10 + c.rules.missingNozzleNumber);
        const ConsoleConfig config = ReadConsoleConfig(ini, c.console, c.rules);
        EXPECT_EQ(config.Com, c.com);
        EXPECT_EQ(config.Nozzles[0].Number, c.firstNum);
        // Only console 1 has a p1_NUM key, so the others show the default of the rules in use, 1
        // for the live table and 0 for the dialog.
        EXPECT_EQ(config.Nozzles[1].Number, c.console == 1 ? 3 : c.rules.missingNozzleNumber);
    }
    const ConsoleConfig quoted = ReadConsoleConfig(ini, 2, kLiveTableRules);
    EXPECT_EQ(quoted.Dispenser, 7);
    EXPECT_TRUE(quoted.AskNozzle);
}

}  // namespace
}  // namespace ormisto
