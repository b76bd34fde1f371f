// The rule of a console that answers only now and then, visit by visit.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "session/intermittent_answers.h"

namespace ormisto {
namespace {

using Change = IntermittentAnswers::Change;

struct Case {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    std::string visits;  // one letter a visit: 'a' answered, 'm' missed
    bool intermittent;
    // What the final visit alone returned; a change reported on an earlier visit is not seen here.
    Change last;

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the
    // struct's raw bytes.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class IntermittentCases : public ::testing::TestWithParam<Case> {};

TEST_P(IntermittentCases, AfterTheseVisits) {
    const Case& c = GetParam();
    IntermittentAnswers answers;
    Change last = Change::kNone;
    for (char visit : c.visits) last = answers.Record(visit == 'a');
    EXPECT_EQ(answers.Intermittent(), c.intermittent);
    EXPECT_EQ(last, c.last);
}

// Four misses in eight visits back a console off, three do not. In "mmamaaaaaaamaaa" the fourth
// miss is visit 12, when the window holds visits 5 to 12 and one miss. The last case reports its
// change on visit 20, the eighth since recovery; a window kept across recovery would reach four
// misses on visit 19.
INSTANTIATE_TEST_SUITE_P(
    Visits, IntermittentCases,
    ::testing::Values(
        Case{"AnswersEveryVisit", "aaaaaaaaaaaa", false, Change::kNone},
        Case{"OneInTwoIsJudgedOnTheEighthVisit", "amamamam", true, Change::kBackedOff},
        Case{"SevenVisitsAreTooFewToJudge", "mamamam", false, Change::kNone},
        Case{"OneInThree", "ammammam", true, Change::kBackedOff},
        Case{"ThreeMissesInEightAreNotEnough", "maamaama", false, Change::kNone},
        Case{"OldMissesSlideOutOfTheWindow", "mmamaaaaaaamaaa", false, Change::kNone},
        Case{"ThreeAnswersInARowAreNotYetReliable", "amamamamaaa", true, Change::kNone},
        Case{"FourAnswersInARowBringItBack", "amamamamaaaa", false, Change::kRecovered},
        Case{"AMissStartsTheRecoveryAgain", "amamamamaaamaaa", true, Change::kNone},
        Case{"BackAgainItIsJudgedOnAFreshWindow", "amamamamaaaamamam", false, Change::kNone},
        Case{"AndBacksOffOnceMore", "amamamamaaaamamamama", true, Change::kBackedOff}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(IntermittentAnswers, MissesCountOnlyTheLastEightVisits) {
    IntermittentAnswers answers;
    for (int k = 0; k < 20; ++k) answers.Record(false);
    EXPECT_EQ(answers.Misses(), IntermittentAnswers::kWindow);
    // The fourth answer recovers and clears the window, the fifth is its first entry; uncleared,
    // three misses would remain.
    for (int k = 0; k < 5; ++k) answers.Record(true);
    EXPECT_EQ(answers.Misses(), 0);  // recovered: a fresh window
    answers.Record(false);
    answers.Record(true);
    EXPECT_EQ(answers.Misses(), 1);
}

}  // namespace
}  // namespace ormisto
