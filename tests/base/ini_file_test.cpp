#include "base/ini_file.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "temp_root.h"

namespace ormisto {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& bytes) {
        root_.WriteFile("WINDOWS/cnf.INI", bytes);
        return path_;
    }
    test::TempRoot root_;
    std::filesystem::path path_ = root_.WindowsDir() / "cnf.INI";
};

TEST_F(IniFileTest, NamesIgnoreLetterCaseAndEmptyValueCountsAsPresent) {
    IniFile ini(Write("[Lumra]\r\nlu0_COM=\r\nChanellSpeed = 9600 \r\n"));
    EXPECT_TRUE(ini.SectionExists("LUMRA"));
    EXPECT_TRUE(ini.ValueExists("LUMRA", "LU0_com"));
    EXPECT_FALSE(ini.ValueExists("LUMRA", "LU1_com"));
    EXPECT_EQ(ini.ReadInteger("lumra", "chanellspeed", 38400), 9600);
    EXPECT_EQ(ini.ReadInteger("LUMRA", "LU0_com", 7), 7);
}

TEST_F(IniFileTest, IntegersFollowThePlatformRules) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"42", 42},   {"-5", -5},     {"0x1F", 31},        {"$1F", 31},
                 {"$FFFFFFFF", -1}, {"12a", -9}, {"", -9},          {"2147483648", -9},
                 {"-2147483648", INT32_MIN}, {" 7 ", 7}, {"1.5", -9}, {"0x", -9}};
    for (const auto& c : cases) {
        IniFile ini(Write(std::string("[S]\nK=") + c.text + "\n"));
        EXPECT_EQ(ini.ReadInteger("S", "K", -9), c.expected) << c.text;
    }
}

TEST_F(IniFileTest, BooleansAreIntegers) {
    IniFile ini(Write("[S]\nA=0\nB=2\nC=yes\n"));
    EXPECT_FALSE(ini.ReadBool("S", "A", true));
    EXPECT_TRUE(ini.ReadBool("S", "B", false));
    EXPECT_TRUE(ini.ReadBool("S", "C", true));
    ini.WriteBool("S", "A", true);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
}

TEST_F(IniFileTest, EraseAndRewriteKeepsOtherSectionsByteForByte) {
    const std::string before = "; station file\r\n[Other]\r\nx = 1 ; kept\r\n\r\n";
    const std::string after = "[More]\r\nY=2\r\n";
    IniFile ini(Write(before + "[LUMRA]\r\nOld=1\r\nJunk=2\r\n\r\n" + after));
    ini.EraseSection("LUMRA");
    ini.WriteInteger("LUMRA", "ChanellSpeed", 38400);
    ini.WriteString("LUMRA", "LU0_p0_GSM", "АИ-92");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_),
              before + after + "[LUMRA]\r\nChanellSpeed=38400\r\nLU0_p0_GSM=АИ-92\r\n");
}

TEST_F(IniFileTest, NewKeyGoesIntoItsSectionBeforeTheBlankLines) {
    IniFile ini(Write("[A]\nk=1\n\n[B]\nm=2\n"));
    ini.WriteString("a", "n", "3");
    ini.WriteString("A", "K", "9");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_), "[A]\nK=9\nn=3\n\n[B]\nm=2\n");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndSaveCreatesIt) {
    IniFile ini(path_);
    EXPECT_FALSE(ini.SectionExists("LUMRA"));
    EXPECT_EQ(ini.ReadString("LUMRA", "k", "def"), "def");
    ini.WriteString("LUMRA", "k", "v");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_), "[LUMRA]\r\nk=v\r\n");
}

TEST_F(IniFileTest, RefusesLineBreaksThatWouldInjectKeys) {
    IniFile ini(path_);
    EXPECT_THROW(ini.WriteString("LUMRA", "LU0_p0_GSM", "x\r\nLU0_com=5"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("LUMRA", "a\nb", "1"), std::invalid_argument);
    EXPECT_FALSE(ini.ValueExists("LUMRA", "LU0_com"));
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFileWhole) {
    const auto dir = root_.Path() / "ro";
    std::filesystem::create_directories(dir / "cnf.INI");  // a folder where the file should go
    IniFile ini(dir / "cnf.INI");
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.Save(), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cnf.INI"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace ormisto
