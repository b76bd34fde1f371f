/*
 * Checks the conversions between UTF-8 and Windows-1251, the telling apart of the two in a file's
 * bytes, case folding and the masking of text for the log. The _cp literal converts at compile
 * time, which the static_asserts prove, and then supplies the single-byte inputs of the later
 * tests. Expected bytes are written as hex escapes where the conversion itself is under test.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ormisto {
namespace {

using namespace text_literals;

// Sizes count one byte per character: 3 spaces, 12 letters, the mark and 3 spaces make 19, where
// UTF-8 would take two bytes for each letter.
static_assert("   Здравствуйте!   "_cp.size() == 19);
static_assert(" Произведите отпуск "_cp.size() == 20);
static_assert("abc"_cp == "abc");
static_assert("\x10"_cp.size() == 1);

TEST(Cp1251Literal, ConvertsCyrillicToSingleBytes) {
    EXPECT_EQ("АЯая"_cp, "\xC0\xDF\xE0\xFF");
    EXPECT_EQ("Ёё№"_cp, "\xA8\xB8\xB9");
    EXPECT_EQ("ЛУМРА"_cp, "\xCB\xD3\xCC\xD0\xC0");
}

// Holds even for 0x98, to which Windows-1251 assigns no character.
TEST(Cp1251Text, RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    EXPECT_EQ(Cp1251ToUtf8("\xCF\xF3\xEB\xFC\xF2"), "Пульт");
}

TEST(Cp1251Text, UnmappableCharacterBecomesQuestionMark) {
    // The whole three-byte sequence gives a single mark, and the text after it survives.
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xADz"), "a?z");  // a CJK character
    EXPECT_EQ(Utf8ToCp1251("a\xFFz"), "a?z");          // not UTF-8 at all
}

// Plain ASCII counts as not UTF-8, being the same bytes in both forms. The cut-off case keeps 3 of
// 4 bytes and so ends on a lone lead byte.
TEST(Utf8OrCp1251, TheFileFormIsToldFromItsBytes) {
    const struct {
        const char* name;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII only", "LU0_com=1", false},
        {"UTF-8 Cyrillic", "АИ-92, ДТ, Ёлка", true},
        {"UTF-8 punctuation", "«Арктика» №2 — 5 €", true},
        {"Windows-1251 Cyrillic", Utf8ToCp1251("АИ-92, ДТ, Ёлка"), false},
        // A capital before "ё" is a valid UTF-8 pair, of a mark no text uses.
        {"Windows-1251 by accident valid UTF-8", Utf8ToCp1251("Мё"), false},
        {"UTF-8 cut off", std::string("ДТ").substr(0, 3), false},
        {"overlong form", "\xC0\xAF", false},
        {"UTF-8 of other scripts", "数据", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadsAsUtf8(c.bytes), c.utf8) << c.name;
}

TEST(Cp1251Case, FoldsCyrillicAndLatin) {
    EXPECT_EQ(Cp1251LowerText("АИ-95 ДТ Ёж"_cp), "аи-95 дт ёж"_cp);
    EXPECT_TRUE(Cp1251EqualNoCase("Дизель"_cp, "дИЗЕЛЬ"_cp));
    EXPECT_FALSE(Cp1251EqualNoCase("Дизель"_cp, "Дизел"_cp));
    // This pair lies outside the main alphabet block, so a fixed distance of 0x20 between the
    // cases would not bring it back.
    EXPECT_EQ(Cp1251Upper(Cp1251Lower('\xAF')), '\xAF');  // Ї
}

TEST(Cp1251Text, PrintableForLogKeepsTextAndMasksEveryControlByte) {
    // Each control byte becomes its own mark, so the length is kept and the forged entry cannot
    // start a line of its own.
    EXPECT_EQ(PrintableForLog("ошибка\r\n01.01.2026 - forged"_cp),
              "ошибка??01.01.2026 - forged"_cp);
    std::string controls;
    for (int b = 0; b < 0x20; ++b) controls += static_cast<char>(b);
    controls += '\x7F';
    EXPECT_EQ(PrintableForLog(controls), std::string(controls.size(), '?'));
    std::string printable;
    for (int b = 0x20; b < 256; ++b)
        if (b != 0x7F) printable += static_cast<char>(b);
    EXPECT_EQ(PrintableForLog(printable), printable);
}

}  // namespace
}  // namespace ormisto
