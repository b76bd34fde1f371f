/*
 * Exercises IniFile from raw bytes to values and back, either through a file in a temporary root
 * or in memory with FromBytes and Bytes. Reading tests pin down how names, numbers, flags and
 * quotes are understood. Writing tests compare the whole output, because an edit must leave the
 * bytes around it alone. Edits stay in memory until Save, so a refused or failed write can be
 * checked against the old contents.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/errors.h"
#include "base/text.h"
#include "temp_root.h"

namespace ormisto {
namespace {

// Write returns the path so that a test can create the file and open it in one expression.
class IniFileTest : public ::testing::Test {
  protected:
    std::filesystem::path Write(const std::string& bytes) {
        root_.WriteFile("WINDOWS/cnf.INI", bytes);
        return path_;
    }
    // Must stay declared before path_, whose initializer uses it: members are initialized in the
    // order of declaration.
    test::TempRoot root_;
    std::filesystem::path path_ = root_.WindowsDir() / "cnf.INI";
};

TEST_F(IniFileTest, NamesIgnoreLetterCaseAndEmptyValueCountsAsPresent) {
    // The blanks around "ChanellSpeed" and "9600" are trimmed. The empty LU0_com is present for
    // ValueExists, yet as a number it gives the caller's default, 7 below.
    IniFile ini(Write("[Lumra]\r\nlu0_COM=\r\nChanellSpeed = 9600 \r\n"));
    EXPECT_TRUE(ini.SectionExists("LUMRA"));
    EXPECT_TRUE(ini.ValueExists("LUMRA", "LU0_com"));
    EXPECT_FALSE(ini.ValueExists("LUMRA", "LU1_com"));
    EXPECT_EQ(ini.ReadInteger("lumra", "chanellspeed", 38400), 9600);
    EXPECT_EQ(ini.ReadInteger("LUMRA", "LU0_com", 7), 7);
}

TEST_F(IniFileTest, IntegersFollowThePlatformRules) {
    // The default -9 stands for "not a number" and is the value of no text here. A "$" starts a
    // hexadecimal number just as "0x" does, and $FFFFFFFF fills all 32 bits and becomes -1.
    // Decimal 2147483648 is one above the maximum and gives the default; it is neither wrapped nor
    // clipped.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"42", 42},  {"-5", -5},         {"0x1F", 31},
                 {"$1F", 31}, {"$FFFFFFFF", -1},  {"12a", -9},
                 {"", -9},    {"2147483648", -9}, {"-2147483648", INT32_MIN},
                 {" 7 ", 7},  {"1.5", -9},        {"0x", -9}};
    for (const auto& c : cases) {
        IniFile ini(Write(std::string("[S]\nK=") + c.text + "\n"));
        EXPECT_EQ(ini.ReadInteger("S", "K", -9), c.expected) << c.text;
    }
}

TEST_F(IniFileTest, BooleansAreIntegers) {
    // Any non-zero number is true, as 2 shows. "yes" is no integer, so C returns the default it
    // was asked with.
    IniFile ini(Write("[S]\nA=0\nB=2\nC=yes\n"));
    EXPECT_FALSE(ini.ReadBool("S", "A", true));
    EXPECT_TRUE(ini.ReadBool("S", "B", false));
    EXPECT_TRUE(ini.ReadBool("S", "C", true));
    // The value is read back as text without a save, which shows the stored form to be "1".
    ini.WriteBool("S", "A", true);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
}

TEST_F(IniFileTest, EraseAndRewriteKeepsOtherSectionsByteForByte) {
    const std::string before = "; station file\r\n[Other]\r\nx = 1 ; kept\r\n\r\n";
    const std::string after = "[More]\r\nY=2\r\n";
    IniFile ini(Write(before + "[LUMRA]\r\nOld=1\r\nJunk=2\r\n\r\n" + after));
    // Erasing takes the header, both keys and the blank line after them. The section written next
    // is therefore a new one and goes to the end of the file, behind [More].
    ini.EraseSection("LUMRA");
    ini.WriteInteger("LUMRA", "ChanellSpeed", 38400);
    ini.WriteString("LUMRA", "LU0_p0_GSM", "АИ-92");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_),
              before + after + "[LUMRA]\r\nChanellSpeed=38400\r\nLU0_p0_GSM=АИ-92\r\n");
}

TEST_F(IniFileTest, NewKeyGoesIntoItsSectionBeforeTheBlankLines) {
    IniFile ini(Write("[A]\nk=1\n\n[B]\nm=2\n"));
    // The key n is new and lands after the last key of [A], ahead of the blank line. K matches the
    // existing k, whose line is rewritten in place with the caller's spelling. The added line ends
    // in a bare "\n", as the file's lines do.
    ini.WriteString("a", "n", "3");
    ini.WriteString("A", "K", "9");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_), "[A]\nK=9\nn=3\n\n[B]\nm=2\n");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndSaveCreatesIt) {
    // Opening does not need the file; with no line ending to copy, the saved one uses "\r\n".
    IniFile ini(path_);
    EXPECT_FALSE(ini.SectionExists("LUMRA"));
    EXPECT_EQ(ini.ReadString("LUMRA", "k", "def"), "def");
    ini.WriteString("LUMRA", "k", "v");
    ini.Save();
    EXPECT_EQ(test::ReadFileBytes(path_), "[LUMRA]\r\nk=v\r\n");
}

TEST_F(IniFileTest, RefusesLineBreaksThatWouldInjectKeys) {
    IniFile ini(path_);
    // Written as it stands, this value would put LU0_com=5 on a line of its own and so configure a
    // port.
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
    // The single entry is the folder itself: the failed save left no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(IniNames, NamesThatWouldChangeTheFileAreRefused) {
    struct Case {
        const char* section;
        const char* key;
    };
    // Blanks at the ends are refused because the reader trims them: " k" would come back as "k".
    const Case refused[] = {
        {"S", "[Evil]"},  // would start a section
        {"S", ";x"},      // would be a comment
        {"S", "a=b"},     // would split into another key and value
        {"S", ""},       {"S", " k"},  {"S", "k\t"}, {"S", "a\nb"},
        {"S", "a\rb"},   {"A]B", "k"},  // would close the header early
        {"", "k"},       {" S", "k"},  {"S ", "k"},  {"S\r\n[X", "k"},
    };
    const std::string before = "[S]\r\nk=1\r\n";
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        IniFile ini = IniFile::FromBytes(before);
        EXPECT_THROW(ini.WriteString(c.section, c.key, "v"), std::invalid_argument);
        // The refusal has to come before any change, so that the contents are still the original
        // bytes.
        EXPECT_EQ(ini.Bytes(), before);
    }
    // The same characters are harmless elsewhere: "[" inside a header, "]" in a key, ";" after the
    // first character. "#" starts no comment.
    const Case accepted[] = {
        {"LUMRA", "LU0_p0_GSM"}, {"Раздел 1", "Ключ"}, {"[S", "k]"}, {"S", "#k"}, {"S", "a;b"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        // IniFile works with Windows-1251 text while these literals are UTF-8, so both names are
        // converted before use.
        const std::string section = Utf8ToCp1251(c.section);
        const std::string key = Utf8ToCp1251(c.key);
        IniFile ini = IniFile::FromBytes(before);
        ini.WriteString(section, key, "v");
        const IniFile reread = IniFile::FromBytes(ini.Bytes());
        EXPECT_EQ(reread.ReadString(section, key, "missing"), "v");
        // Section S already holds k=1 and ends up with two keys; other sections are created with
        // just the new one.
        EXPECT_EQ(reread.ReadSectionKeys(section).size(), section == "S" ? 2u : 1u);
    }
}

TEST(IniValues, OnePairOfEnclosingQuotesIsTakenOff) {
    struct Case {
        const char* raw;
        const char* text;
        int32_t integer;
    };
    // Outer blanks go first, then one matching pair of quotes, and what was inside stays: " 7 "
    // keeps its blanks as text and still reads as 7. Doubled quotes lose one layer, and a lone or
    // mismatched quote is left as it is. An empty quoted value is an empty string, not the
    // default.
    const Case cases[] = {
        {"\"2\"", "2", 2},          {"'3'", "3", 3},          {" \" 7 \" ", " 7 ", 7},
        {"\"\"", "", -9},           {"\"", "\"", -9},         {"\"2'", "\"2'", -9},
        {"\"\"4\"\"", "\"4\"", -9}, {"\"a\"b\"", "a\"b", -9}, {"'x", "'x", -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const IniFile ini = IniFile::FromBytes(std::string("[S]\nK=") + c.raw + "\n");
        EXPECT_EQ(ini.ReadString("S", "K", "def"), c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", -9), c.integer);
    }
}

TEST(IniValues, ValuesTheReaderWouldChangeAreWrittenInQuotes) {
    // Unquoted, " lead" would lose its blank and "'q'" its own quotes on the next read. The value
    // must survive a write and a fresh parse.
    for (const std::string value :
         {"", "plain", " lead", "trail\t", "\"q\"", "'q'", "\"", "a\"b"}) {
        SCOPED_TRACE(value);
        IniFile ini = IniFile::FromBytes("");
        ini.WriteString("S", "K", value);
        EXPECT_EQ(IniFile::FromBytes(ini.Bytes()).ReadString("S", "K", "def"), value);
    }
    IniFile ini = IniFile::FromBytes("");
    ini.WriteString("S", "K", "plain");
    // A value that reads back unchanged gets no quotes.
    EXPECT_EQ(ini.Bytes(), "[S]\r\nK=plain\r\n");
}

TEST(IniIndex, FirstSectionAndFirstKeyOfANameWin) {
    // The k=0 before the first header belongs to no section. [a] repeats the name of [A], so its
    // keys cannot be reached: n is reported missing.
    IniFile ini = IniFile::FromBytes("k=0\n[A]\nk=1\nK=2\n[B]\nk=3\n[a]\nk=4\nn=5\n");
    EXPECT_EQ(ini.ReadString("a", "K", ""), "1");
    EXPECT_FALSE(ini.ValueExists("A", "n"));
    // The key list, unlike a lookup, shows duplicates too.
    EXPECT_EQ(ini.ReadSectionKeys("A"), (std::vector<std::string>{"k", "K"}));
    // Changes the first k to K=9 and leaves the duplicate K=2 alone, since reads take the first.
    ini.WriteString("A", "K", "9");
    ini.WriteString("A", "m", "6");
    ini.WriteString("B", "m", "7");
    EXPECT_EQ(ini.Bytes(), "k=0\n[A]\nK=9\nK=2\nm=6\n[B]\nk=3\nm=7\n[a]\nk=4\nn=5\n");
    // Both [A] and [a] are erased; if the second stayed, its k=4 would come to light as the
    // section's value.
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("a"));
    // Lookups must still find the right lines after the ones above them are gone.
    EXPECT_EQ(ini.ReadString("B", "m", ""), "7");
    ini.WriteString("A", "k", "8");
    EXPECT_EQ(ini.Bytes(), "k=0\n[B]\nk=3\nm=7\n[A]\nk=8\n");
}

TEST(IniBytes, UntouchedBytesRoundTrip) {
    // Malformed lines, mixed line endings and a missing last one must all survive parsing. The NUL
    // case passes its length, 10, because the literal would otherwise end at the first zero byte.
    const std::string cases[] = {
        "",
        "no line break at the end",
        "\xEF\xBB\xBF[LUMRA]\r\nLU0_com=1\r\n",
        "\r\n\n[A]\r\n; comment\nkey = \" v \" \r\n[A]\nx\r\r\n  [B] trailing\n=\n[",
        std::string("[S]\0\nk=\0v\n", 10),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(IniFile::FromBytes(bytes).Bytes(), bytes);
    }
}

TEST(IniBytes, AByteOrderMarkIsReadPastAndKept) {
    // The mark stands directly before "[LUMRA]"; taken as part of that line, it would hide the
    // header and every key below it.
    IniFile ini = IniFile::FromBytes("\xEF\xBB\xBF[LUMRA]\r\nLU0_com=2\r\n");
    EXPECT_TRUE(ini.HadByteOrderMark());
    EXPECT_EQ(ini.ReadInteger("LUMRA", "LU0_com", 0), 2);
    ini.WriteInteger("LUMRA", "LU0_num", 3);
    EXPECT_EQ(ini.Bytes(), "\xEF\xBB\xBF[LUMRA]\r\nLU0_com=2\r\nLU0_num=3\r\n");
    EXPECT_FALSE(IniFile::FromBytes("[LUMRA]\r\n").HadByteOrderMark());
}

// A UTF-8 file is read as Windows-1251 values and written back in UTF-8: the
// lines nobody changed keep their bytes, the changed ones their form.
TEST(IniBytes, AUtf8FileKeepsItsFormWhenWritten) {
    const std::string bytes = "; заметка\r\n[LUMRA]\r\nLU0_p0_GSM=АИ-92\r\nLU0_p1_GSM=ДТ\r\n";
    IniFile ini = IniFile::FromBytes(bytes);
    ASSERT_TRUE(ini.ReadAsUtf8());
    // Values come out in Windows-1251 whatever the file's encoding, so callers compare and write
    // in that one form.
    EXPECT_EQ(ini.ReadString("LUMRA", "LU0_p0_GSM", ""), Utf8ToCp1251("АИ-92"));
    ini.WriteString("LUMRA", "LU0_p1_GSM", Utf8ToCp1251("АИ-95"));
    ini.WriteString("LUMRA", "LU0_p2_GSM", Utf8ToCp1251("ДТ"));
    EXPECT_EQ(ini.Bytes(),
              "; заметка\r\n[LUMRA]\r\nLU0_p0_GSM=АИ-92\r\nLU0_p1_GSM=АИ-95\r\n"
              "LU0_p2_GSM=ДТ\r\n");
    // A Windows-1251 file stays one.
    IniFile cp = IniFile::FromBytes(Utf8ToCp1251(bytes));
    // The Windows-1251 bytes of this Cyrillic text are not valid UTF-8, and the line added below
    // is accordingly written without conversion.
    EXPECT_FALSE(cp.ReadAsUtf8());
    cp.WriteString("LUMRA", "LU0_p2_GSM", Utf8ToCp1251("ДТ"));
    EXPECT_EQ(cp.Bytes(), Utf8ToCp1251(bytes + "LU0_p2_GSM=ДТ\r\n"));
}

TEST_F(IniFileTest, AFileAboveTheBoundReadsAsMissingAndIsNeverSavedOver) {
    const std::string section = "[LUMRA]\r\nLU0_com=1\r\n";
    struct Case {
        // The bound itself is still allowed; one byte more is too large.
        std::size_t size;
        IniOrigin origin;
    } cases[] = {{kMaxIniFileSize, IniOrigin::Read},
                 {kMaxIniFileSize + 1, IniOrigin::TooLarge},
                 {2 * kMaxIniFileSize, IniOrigin::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Line breaks pad the 20 bytes of the section to the exact size without adding keys, so a
        // missing section can only come from the bound.
        const std::string bytes = section + std::string(c.size - section.size(), '\n');
        IniFile ini(Write(bytes));
        EXPECT_EQ(ini.Origin(), c.origin);
        EXPECT_EQ(IniFile::FromBytes(bytes).Origin(), c.origin);
        const bool read = c.origin == IniOrigin::Read;
        EXPECT_EQ(ini.SectionExists("LUMRA"), read);
        // The edit is accepted in memory even when the file was not read. Save then has to refuse,
        // or a file holding this one key would replace all the unread contents.
        ini.WriteString("LUMRA", "LU0_num", "1");
        if (read) {
            EXPECT_NO_THROW(ini.Save());
        } else {
            EXPECT_THROW(ini.Save(), EInOutError);
            EXPECT_EQ(test::ReadFileBytes(path_), bytes);
        }
    }
}

}  // namespace
}  // namespace ormisto
