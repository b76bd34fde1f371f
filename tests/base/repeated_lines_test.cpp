#include "base/repeated_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// The lines written, as UTF-8, and a clock the test moves.
class RepeatedLinesTest : public ::testing::Test {
  protected:
    // Both callbacks capture the fixture, so the returned object must not outlive it. Lines arrive
    // in Windows-1251 and are kept as UTF-8, to compare with the literals of this source.
    RepeatedLines Make() {
        return RepeatedLines(
            [this](std::string_view line) { lines_.push_back(Cp1251ToUtf8(line)); },
            [this] { return now_; });
    }
    void Occur(RepeatedLines& r, const std::string& label, const std::string& line) {
        r.Occurred(Utf8ToCp1251(label), Utf8ToCp1251(line));
    }
    void End(RepeatedLines& r, const std::string& label) { r.Ended(Utf8ToCp1251(label)); }

    Time now_{};
    std::vector<std::string> lines_;
};

TEST_F(RepeatedLinesTest, TheFirstIsWrittenTheRepeatsSummedUpWhenItIsForgotten) {
    auto r = Make();
    Occur(r, "Задержка 1 (COM1)", "Задержка 1: 350 мс.");
    for (int k = 0; k < 52; ++k) {
        now_ += 1s;
        Occur(r, "Задержка 1 (COM1)", "Задержка 1: " + std::to_string(300 + k) + " мс.");
    }
    EXPECT_EQ(lines_, std::vector<std::string>{"Задержка 1: 350 мс."});
    End(r, "Задержка 1 (COM1)");
    EXPECT_EQ(lines_, std::vector<std::string>{"Задержка 1: 350 мс."});
    // Ten minutes over: the repeats are summed up when the condition is forgotten.
    now_ += RepeatedLines::kMemory;
    End(r, "Задержка 1 (COM1)");
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"Задержка 1: 350 мс.",
                                        "Задержка 1 (COM1): повторилось 52 раза за 11 мин"}));
    // Forgotten means over: the next occurrence is a first one again.
    Occur(r, "Задержка 1 (COM1)", "Задержка 1: 400 мс.");
    EXPECT_EQ(lines_.back(), "Задержка 1: 400 мс.");
    EXPECT_EQ(lines_.size(), 3u);
}

// A console slow on and off: every onset within ten minutes of the last end
// is a repeat, summed up every ten minutes while it keeps coming back.
TEST_F(RepeatedLinesTest, AConditionThatComesAndGoesIsOneCondition) {
    auto r = Make();
    // An onset every 200 ms, each over 100 ms later, for 25 minutes.
    for (int k = 0; k < 7500; ++k) {
        Occur(r, "x", "x happened");
        now_ += 100ms;
        End(r, "x");
        now_ += 100ms;
    }
    EXPECT_EQ(lines_, (std::vector<std::string>{"x happened", "x: повторилось 3000 раз за 10 мин",
                                                "x: повторилось 3000 раз за 10 мин"}));
    EXPECT_FALSE(r.Active("x"));
    // Quiet for ten minutes: the last repeats, and the next onset is a first.
    now_ += RepeatedLines::kMemory;
    End(r, "x");
    EXPECT_EQ(lines_.back(), "x: повторилось 1499 раз за 15 мин");
    Occur(r, "x", "x again");
    EXPECT_EQ(lines_.back(), "x again");
    EXPECT_EQ(lines_.size(), 5u);
}

// Within the memory a return is a repeat however long the pause was.
TEST_F(RepeatedLinesTest, AReturnJustInsideTheMemoryIsARepeat) {
    auto r = Make();
    Occur(r, "y", "y happened");
    End(r, "y");
    now_ += RepeatedLines::kMemory - 1s;
    Occur(r, "y", "y happened");
    EXPECT_TRUE(r.Active("y"));
    EXPECT_EQ(lines_, std::vector<std::string>{"y happened"});
}

TEST_F(RepeatedLinesTest, AConditionThatHappenedOnceEndsWithoutASummary) {
    auto r = Make();
    Occur(r, "a", "first");
    now_ += 5min;
    End(r, "a");
    End(r, "never happened");
    EXPECT_EQ(lines_, std::vector<std::string>{"first"});
}

// While a condition lasts, a summary comes at most every ten minutes, each
// counting only the repeats since the previous line.
TEST_F(RepeatedLinesTest, ALastingConditionIsSummedUpEveryTenMinutes) {
    auto r = Make();
    Occur(r, "x", "x happened");
    // One repeat every 30 s for 25 minutes: 50 repeats.
    for (int k = 0; k < 50; ++k) {
        now_ += 30s;
        Occur(r, "x", "x happened");
    }
    EXPECT_EQ(lines_, (std::vector<std::string>{"x happened", "x: повторилось 20 раз за 10 мин",
                                                "x: повторилось 20 раз за 10 мин"}));
    End(r, "x");
    EXPECT_EQ(lines_.size(), 3u);
    now_ += RepeatedLines::kMemory;
    End(r, "x");
    EXPECT_EQ(lines_.back(), "x: повторилось 10 раз за 15 мин");
    EXPECT_EQ(lines_.size(), 4u);
}

TEST_F(RepeatedLinesTest, SourcesAreCountedApart) {
    auto r = Make();
    Occur(r, "Задержка 0 (COM1)", "Задержка 0: 200 мс.");
    Occur(r, "Задержка 0 (COM2)", "Задержка 0: 210 мс.");
    Occur(r, "Задержка 0 (COM1)", "Задержка 0: 220 мс.");
    End(r, "Задержка 0 (COM2)");
    End(r, "Задержка 0 (COM1)");
    now_ += RepeatedLines::kMemory;
    End(r, "Задержка 0 (COM1)");
    EXPECT_EQ(lines_, (std::vector<std::string>{"Задержка 0: 200 мс.", "Задержка 0: 210 мс.",
                                                "Задержка 0 (COM1): повторилось 1 раз за 10 мин"}));
}

TEST_F(RepeatedLinesTest, FinishLeavesTheClosingLineToTheOwner) {
    auto r = Make();
    Occur(r, "link", "link down");
    now_ += 90s;
    Occur(r, "link", "link down");
    now_ += 5s;
    const auto span = r.Finish("link");
    ASSERT_TRUE(span);
    // Finish counts the first occurrence too, unlike the summaries, and measures up to the call:
    // 90 s + 5 s, not up to the last repeat.
    EXPECT_EQ(span->occurrences, 2);
    EXPECT_EQ(span->lasted, 95s);
    // The first Finish forgot the condition, so a second has nothing to return.
    EXPECT_FALSE(r.Finish("link"));
    EXPECT_EQ(lines_, std::vector<std::string>{"link down"});
}

TEST_F(RepeatedLinesTest, RepeatsNotYetReportedAreWrittenWhenTheOwnerGoes) {
    {
        auto r = Make();
        Occur(r, "y", "y happened");
        now_ += 2min;
        Occur(r, "y", "y happened");
        Occur(r, "y", "y happened");
        now_ += 1s;
    }
    // Written by the destructor at the end of the block: 2 min 1 s rounds up to 3.
    EXPECT_EQ(lines_, (std::vector<std::string>{"y happened", "y: повторилось 2 раза за 3 мин"}));
}

// The word depends on the last digits: 2 to 4 take "раза", but 11, 12 and 112 take "раз", while 22
// and 1003 follow their last digit again. Minutes round up with a least value of 1, so 60 s gives
// 1 and 61 s gives 2.
TEST(RepeatedLinesSummary, CountsAndMinutesReadAsRussian) {
    const struct {
        int64_t repeats;
        std::chrono::seconds over;
        const char* text;
    } cases[] = {
        {1, 0s, "повторилось 1 раз за 1 мин"},
        {2, 59s, "повторилось 2 раза за 1 мин"},
        {4, 60s, "повторилось 4 раза за 1 мин"},
        {5, 61s, "повторилось 5 раз за 2 мин"},
        {11, 600s, "повторилось 11 раз за 10 мин"},
        {12, 600s, "повторилось 12 раз за 10 мин"},
        {21, 600s, "повторилось 21 раз за 10 мин"},
        {22, 600s, "повторилось 22 раза за 10 мин"},
        {112, 600s, "повторилось 112 раз за 10 мин"},
        {1003, 600s, "повторилось 1003 раза за 10 мин"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp1251ToUtf8(RepeatedLines::SummaryText(c.repeats, c.over)), c.text);
}

}  // namespace
}  // namespace ormisto
