/*
 * Checks how display text is normalised and then framed for a console. Each table row goes through
 * NormaliseDisplayText, and the result through BuildTextFrame, whose payload must carry it
 * unchanged. A last test pins the byte counts of a full greeting.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "link/send_to_console.h"
#include "model/frame.h"

namespace ormisto {
namespace {

using namespace text_literals;

std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

// `name` becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
struct DisplayCase {
    const char* name;
    std::string text;
    std::string sent;
};

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, GoesOutInTheConsolesForm) {
    const DisplayCase& c = GetParam();
    const std::string sent = NormaliseDisplayText(c.text);
    EXPECT_EQ(sent, c.sent) << Cp1251ToUtf8(sent);
    const Bytes frame = BuildTextFrame(1, 1, kPollCommand, sent, kNoCursor);
    // Six bytes precede the text and three follow it. A shorter frame would make the range below
    // invalid, hence the assert. The StartByteKept row also shows here that 0x10 in the text is
    // not doubled.
    ASSERT_EQ(frame.size(), c.sent.size() + 9);
    EXPECT_EQ(std::string(frame.begin() + 6, frame.end() - 3), c.sent);
}

const std::string kHello{"   Здравствуйте!   "_cp};
const std::string kPresentKey{"  Поднесите  ключ"_cp};
const std::string kDispense{" Произведите отпуск "_cp};

// A CR splits the text and each half is padded to 20: "AB" gains 18 spaces. Without a CR nothing
// is padded. Longer halves stay whole, except that the second stops at 99.
INSTANTIATE_TEST_SUITE_P(
    Examples, DisplayText,
    ::testing::Values(
        DisplayCase{"Greeting", kHello + "\r" + kPresentKey, kHello + " \r" + kPresentKey + "   "},
        DisplayCase{"EmptySecondLine", kDispense + "\r", kDispense + "\r" + Spaces(20)},
        DisplayCase{"CrLfBecomesCr", "AB\r\nCD", "AB" + Spaces(18) + "\rCD" + Spaces(18)},
        DisplayCase{"OneCharacterAfterPairDropped", "AB\r\nC",
                    "AB" + Spaces(18) + "\r" + Spaces(20)},
        DisplayCase{"PairEndsText", "AB\r\n", "AB" + Spaces(18) + "\r" + Spaces(20)},
        DisplayCase{"SecondPairCutsTheRest", "A\r\nB\r\nC", "A" + Spaces(19) + "\rB" + Spaces(19)},
        DisplayCase{"NoCrSentAsItIs", "abc", "abc"},
        DisplayCase{"LongFirstLineKept", std::string(25, 'x') + "\rB",
                    std::string(25, 'x') + "\rB" + Spaces(19)},
        DisplayCase{"LongSecondLineKept", "A\r" + std::string(30, 'y'),
                    "A" + Spaces(19) + "\r" + std::string(30, 'y')},
        DisplayCase{"SecondLineCutAt99", "A\r" + std::string(120, 'y'),
                    "A" + Spaces(19) + "\r" + std::string(99, 'y')},
        DisplayCase{"OnlyTheFirstCrSplits", "A\rB\rC", "A" + Spaces(19) + "\rB\rC" + Spaces(17)},
        DisplayCase{"StartByteKept", "PIN:\x10\x10\rx",
                    "PIN:\x10\x10" + Spaces(14) + "\rx" + Spaces(19)},
        DisplayCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<DisplayCase>& param) {
        return std::string(param.param.name);
    });

// The halves hold 19 and 17 characters; padded, 20 + 1 + 20 = 41, plus 9 of framing.
TEST(DisplayTextLength, DialogueTextIs41BytesInA50ByteFrame) {
    const std::string sent = NormaliseDisplayText(kHello + "\r" + kPresentKey);
    EXPECT_EQ(sent.size(), 41u);
    EXPECT_EQ(BuildTextFrame(1, 1, kPollCommand, sent, kNoCursor).size(), 50u);
}

}  // namespace
}  // namespace ormisto
