// The rules of a console's silence, with time given by the test.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "session/console_silence.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;
using Change = ConsoleSilence::Change;
using TimePoint = ConsoleSilence::TimePoint;

// The full allowance passed to Tries: a console that is not silent gets it back unchanged, a
// silent one gets 1. Any value other than 1 keeps the two outcomes apart.
constexpr int kFull = 11;

struct Case {
    std::string name;
    std::vector<bool> answers;  // one visit each, a second apart
    bool silent;
    // What the last visit alone returned: falling silent is reported on the third unanswered
    // visit, and a fourth returns kNone although the console is still silent.
    Change last;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class SilenceCases : public ::testing::TestWithParam<Case> {};

TEST_P(SilenceCases, AfterTheseVisits) {
    const Case& c = GetParam();
    ConsoleSilence silence;
    TimePoint now{};
    Change last = Change::kNone;
    for (bool answered : c.answers) {
        now += 1s;
        last = silence.Record(answered, now);
    }
    EXPECT_EQ(silence.Silent(), c.silent);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(silence.Tries(kFull), c.silent ? 1 : kFull);
}

// Only an unbroken run counts: false, false, true, false, false holds four unanswered visits but
// no three in a row, so the console is not silent.
INSTANTIATE_TEST_SUITE_P(
    Visits, SilenceCases,
    ::testing::Values(
        Case{"NeverVisited", {}, false, Change::kNone},
        Case{"OneShortOfSilent", {false, false}, false, Change::kNone},
        Case{"FallsSilentOnTheThird", {false, false, false}, true, Change::kFellSilent},
        Case{"StaysSilentWithoutANewLine", {false, false, false, false}, true, Change::kNone},
        Case{"AnAnswerStartsTheCountAgain",
             {false, false, true, false, false},
             false,
             Change::kNone},
        Case{"AnswersAgain", {false, false, false, false, true}, false, Change::kAnsweredAgain},
        Case{"SilentOnceMore",
             {false, false, false, true, false, false, false},
             true,
             Change::kFellSilent}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(ConsoleSilence, SilentConsoleIsDueOnlyAfterTheRevisitTime) {
    ConsoleSilence silence;
    const TimePoint t0{};
    EXPECT_TRUE(silence.DueForVisit(t0));
    // The visits all fall on one instant, so the wait runs from t0 exactly; it ends at
    // kSilentRevisit itself, not a moment after it.
    for (int i = 0; i < kSilentAfterVisits; ++i) silence.Record(false, t0);
    EXPECT_FALSE(silence.DueForVisit(t0 + kSilentRevisit - 1ms));
    EXPECT_TRUE(silence.DueForVisit(t0 + kSilentRevisit));
    // An unanswered revisit starts the wait afresh.
    silence.Record(false, t0 + kSilentRevisit);
    EXPECT_FALSE(silence.DueForVisit(t0 + kSilentRevisit + 1ms));
}

TEST(ConsoleSilence, SilenceLastsFromTheFirstUnansweredVisitToTheAnswer) {
    ConsoleSilence silence;
    const TimePoint t0{};
    silence.Record(true, t0);
    silence.Record(false, t0 + 10s);
    silence.Record(false, t0 + 11s);
    silence.Record(false, t0 + 12s);
    ASSERT_EQ(silence.Record(true, t0 + 45s), Change::kAnsweredAgain);
    // From the first unanswered visit at 10 s to the answer at 45 s; counting from the third one
    // at 12 s would give 33 s.
    EXPECT_EQ(silence.SilentFor(), 35s);
    EXPECT_TRUE(silence.DueForVisit(t0 + 45s));
}

// One visit in two answered: never three misses in a row, yet served as a
// silent console is until it answers four visits in a row; however long it
// then misses, it is not named silent as well.
TEST(ConsoleSilence, AConsoleAnsweringNowAndThenIsBackedOffUntilItAnswersReliably) {
    ConsoleSilence silence;
    TimePoint now{};
    const auto visit = [&](bool answered) {
        now += kSilentRevisit;
        return silence.Record(answered, now);
    };
    for (int k = 0; k < IntermittentAnswers::kWindow - 1; ++k)
        ASSERT_EQ(visit(k % 2 == 0), Change::kNone) << k;
    EXPECT_EQ(silence.Tries(kFull), kFull);
    ASSERT_EQ(visit(false), Change::kIntermittent);
    EXPECT_FALSE(silence.Silent());
    EXPECT_EQ(silence.RecentMisses(), 4);
    EXPECT_EQ(silence.Tries(kFull), 1);
    EXPECT_FALSE(silence.DueForVisit(now + kSilentRevisit - 1ms));
    EXPECT_TRUE(silence.DueForVisit(now + kSilentRevisit));
    for (int k = 0; k < 2 * kSilentAfterVisits; ++k) ASSERT_EQ(visit(false), Change::kNone) << k;
    EXPECT_FALSE(silence.Silent());
    for (int k = 0; k < IntermittentAnswers::kAnsweredToRecover - 1; ++k)
        ASSERT_EQ(visit(true), Change::kNone) << k;
    EXPECT_EQ(silence.Tries(kFull), 1);
    ASSERT_EQ(visit(true), Change::kSteadyAgain);
    EXPECT_EQ(silence.Tries(kFull), kFull);
    EXPECT_TRUE(silence.DueForVisit(now));
}

// A silence ends with a fresh start: the misses that made it silent do not
// make it intermittent on its next miss.
TEST(ConsoleSilence, AfterASilenceTheVisitsAreJudgedAfresh) {
    ConsoleSilence silence;
    TimePoint now{};
    const auto visit = [&](bool answered) {
        now += 1s;
        return silence.Record(answered, now);
    };
    visit(true);
    for (int k = 0; k < kSilentAfterVisits; ++k) visit(false);
    ASSERT_TRUE(silence.Silent());
    ASSERT_EQ(visit(true), Change::kAnsweredAgain);
    EXPECT_EQ(visit(false), Change::kNone);
    EXPECT_EQ(silence.Tries(kFull), kFull);
}

}  // namespace
}  // namespace ormisto
