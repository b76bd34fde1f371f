/*
 * Checks how LoadConfig turns the [LUMRA] section of WINDOWS/cnf.INI into the table's settings and
 * consoles, and what it writes to the log. A test writes the INI text under a TempRoot, runs
 * LoadConfig, then compares the table's fields and the log file read back as UTF-8. The TempRoot
 * has to exist before the load, since it sets ORMISTO_ROOT and makes the folders.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "table/lumra_list.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

// WriteFile stores bytes as given, so INI text with Cyrillic is converted here first; the expected
// values get the same code page from the _cp suffix.
std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

// Keys of console i with its port, each line CR LF as the dialog writes them.
std::string ConsoleKeys(int i, int com) {
    // ConsoleKeys(3, 1) gives LU3_com=1, LU3_num=4 and LU3_kol=4: the key prefix counts from 0,
    // the two numbers from 1.
    const std::string p = "LU" + std::to_string(i);
    return p + "_com=" + std::to_string(com) + "\r\n" + p + "_num=" + std::to_string(i + 1) +
           "\r\n" + p + "_kol=" + std::to_string(i + 1) + "\r\n";
}

// Both ends are included: Consoles(0, 24) writes 25 consoles, enough to pass the limit of 21.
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
    const TLUMRA& At(std::size_t i) const { return table_.Items.at(i); }

    // Declared before table_, so the folders and ORMISTO_ROOT are ready when the table is built
    // and are removed only after it is destroyed.
    test::TempRoot root_;
    TLUMRAList table_;
};

TEST(LoadConfigCases, SectionShapes) {
    struct Case {
        const char* name;
        std::string ini;
        int32_t speed;
        int32_t vidOpl;
        std::size_t consoles;
        bool logged;
    };
    // Without the section the numbers stay 0 and nothing is logged. With it, a missing or
    // malformed speed becomes 38400 and a missing or malformed VidOpl becomes 4. Consoles are
    // counted from LU0 up to the first missing one, so LU0, LU1 and LU3 give 2.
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
        // An empty text stands for no file at all, not for an empty file.
        if (!c.ini.empty()) root.WriteFile("WINDOWS/cnf.INI", c.ini);
        TLUMRAList table;
        table.LoadConfig();
        EXPECT_EQ(table.ChanellSpeed, c.speed);
        EXPECT_EQ(table.VidOpl, c.vidOpl);
        EXPECT_EQ(table.Items.size(), c.consoles);
        EXPECT_EQ(root.LogUtf8().find("Загрузка успешна!") != std::string::npos, c.logged)
            << root.LogUtf8();
        // Stricter than a missing message: the log file must not even have been created.
        if (!c.logged) {
            EXPECT_FALSE(std::filesystem::exists(root.LogPath()));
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
    const TLUMRA& c = At(0);
    EXPECT_EQ(c.Com, 2);
    EXPECT_EQ(c.Num, 1);
    EXPECT_EQ(c.Kol, 3);
    EXPECT_TRUE(c.QPI);
    EXPECT_FALSE(c.QNP);
    // QCF=5 reads as true, so a flag need not be exactly 1.
    EXPECT_TRUE(c.QCF);
    EXPECT_EQ(c.Pistols[0].GSM, "АИ-92"_cp);
    EXPECT_EQ(c.Pistols[0].NUM, 1);
    EXPECT_EQ(c.Pistols[1].GSM, "ДТ"_cp);
    EXPECT_EQ(c.Pistols[1].NUM, 2);
    EXPECT_FALSE(c.Pistols[2].Configured());
    // Slots from 4 on must stay at 0. A missing number within the first four slots becomes 1, so a
    // loader that ran past them would show up here.
    for (std::size_t s = 4; s < c.Pistols.size(); ++s) {
        EXPECT_EQ(c.Pistols[s].NUM, 0);
        EXPECT_TRUE(c.Pistols[s].GSM.empty());
    }
}

TEST_F(LoadConfigTest, GivesEveryConsoleItsInitialValues) {
    Load("[LUMRA]\r\n" + Consoles(0, 1));
    ASSERT_EQ(table_.Items.size(), 2u);
    for (const auto& c : table_.Items) {
        ASSERT_NE(c.OrderMsg, nullptr);
        EXPECT_TRUE(c.OrderMsg->Queue.empty());
        EXPECT_EQ(c.OrderMsg->Status, TOrderMsg::kCleared);
        EXPECT_EQ(c.Toggle, 1);
        EXPECT_EQ(c.Tablo, "   Инициализация    \r"_cp);
        EXPECT_EQ(c.State, ssGreeting);
        EXPECT_EQ(c.Cursor, 255);
        EXPECT_EQ(c.MsgTimer, 3000);
        EXPECT_EQ(c.WaitTimer, 20000);
        EXPECT_TRUE(c.IButton.empty() && c.Pin.empty() && c.Dose.empty());
        EXPECT_EQ(c.Pistol, 0);
        EXPECT_EQ(c.Limit, 0.0);
        EXPECT_FALSE(c.EndPending.load());
    }
    // Each console needs an order message object of its own; a shared one would mix their queues.
    EXPECT_NE(At(0).OrderMsg.get(), At(1).OrderMsg.get());
}

TEST_F(LoadConfigTest, NumbersKeepTheirLowByteOrFallBackToTheDefault) {
    Load(
        "[LUMRA]\r\nLU0_com=258\r\nLU0_num=511\r\nLU0_kol=2x\r\nLU0_QPI=yes\r\n"
        "LU0_p0_NUM=abc\r\nLU0_p0_GSM=A\r\n");
    // 258 is 0x102 and keeps 2; 511 is 0x1FF and keeps 255. Text that is not wholly a number, such
    // as "2x", gives the key's default: 0 for kol, 1 for a nozzle number.
    ASSERT_EQ(table_.Items.size(), 1u);
    EXPECT_EQ(At(0).Com, 2);
    EXPECT_EQ(At(0).Num, 255);
    EXPECT_EQ(At(0).Kol, 0);
    EXPECT_FALSE(At(0).QPI);
    EXPECT_EQ(At(0).Pistols[0].NUM, 1);
}

TEST_F(LoadConfigTest, MissingNozzleNumberIsOne) {
    Load("[LUMRA]\r\nLU0_com=1\r\nLU0_p1_GSM=B\r\nLU0_p2_NUM=0\r\n");
    ASSERT_EQ(table_.Items.size(), 1u);
    const auto& p = At(0).Pistols;
    EXPECT_EQ(p[0].NUM, 1);
    EXPECT_EQ(p[0].GSM, "");
    EXPECT_EQ(p[1].NUM, 1);
    EXPECT_EQ(p[1].GSM, "B");
    // An explicit 0 is kept; only a missing key turns into 1.
    EXPECT_EQ(p[2].NUM, 0);
    EXPECT_EQ(p[3].NUM, 1);
}

TEST_F(LoadConfigTest, AFailedLoadIsLoggedAndStartsNothing) {
    // The lambda replaces the INI reader and throws. Its return type is spelled out because a body
    // that only throws would deduce void. LoadConfig has to catch the exception itself, or the
    // test fails here.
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
    // The first and last matches coincide only if the text occurs once; the check above rules out
    // both being npos.
    EXPECT_EQ(log.find("Загрузка успешна!"), log.rfind("Загрузка успешна!"));
}

}  // namespace
}  // namespace ormisto
