// The table's record of sales on its dispensers and the plug-in's count of
// wrong PINs, as rules on their own: tables of steps, times given by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/local_time.h"
#include "model/dispenser_sales.h"
#include "model/pin_tries.h"

namespace ormisto {
namespace {

using Meets = DispenserSales::EndMeets;

TEST(DispenserSalesTest, OneSalePerDispenserEndedOnlyByItsOwnEnd) {
    DispenserSales sales;
    std::vector<int32_t> ended;
    const auto end = [&](uint8_t dispenser, uint8_t nozzle) {
        return sales.End(dispenser, nozzle, [&](int32_t console) { ended.push_back(console); });
    };
    EXPECT_EQ(sales.Claim(3, 0, 2), 0);
    EXPECT_EQ(sales.Claim(3, 1, 1), 0) << "another console's sale holds the dispenser";
    EXPECT_EQ(sales.Claim(4, 1, 1), 1) << "another dispenser is free";
    EXPECT_EQ(end(3, 2), Meets::kUnansweredStart);
    sales.Ordered(3, 1);
    EXPECT_EQ(end(3, 2), Meets::kUnansweredStart) << "another console's answer is not this sale's";
    sales.Ordered(3, 0);
    EXPECT_EQ(end(3, 1), Meets::kNoSale);
    EXPECT_EQ(end(3, 0), Meets::kNoSale);
    EXPECT_EQ(end(5, 2), Meets::kNoSale);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(end(3, 2), Meets::kSale);
    EXPECT_EQ(ended, std::vector<int32_t>{0});
    EXPECT_EQ(end(3, 2), Meets::kNoSale) << "an end is taken once";
    EXPECT_EQ(sales.Claim(3, 1, 1), 1) << "free once its sale ended";
}

TEST(DispenserSalesTest, AConsoleReleasesOnlyItsOwnSaleAndClaimsItsOwnAfresh) {
    DispenserSales sales;
    sales.Claim(3, 0, 2);
    sales.Ordered(3, 0);
    sales.Release(3, 1);
    EXPECT_EQ(sales.Claim(3, 1, 1), 0);
    // The console's own claim again: a new start, not yet answered.
    EXPECT_EQ(sales.Claim(3, 0, 1), 0);
    EXPECT_EQ(sales.End(3, 1, [](int32_t) {}), Meets::kUnansweredStart);
    sales.Release(3, 0);
    EXPECT_EQ(sales.Claim(3, 1, 1), 1);
}

// Consoles of one dispenser on lines of their own claim it at once: one wins.
TEST(DispenserSalesTest, ClaimsFromManyThreadsLeaveOneSale) {
    for (int round = 0; round < 50; ++round) {
        DispenserSales sales;
        std::vector<int32_t> holders(8);
        std::vector<std::thread> lines;
        for (int32_t c = 0; c < 8; ++c)
            lines.emplace_back(
                [&, c] { holders[static_cast<std::size_t>(c)] = sales.Claim(7, c, 1); });
        for (auto& t : lines) t.join();
        int won = 0;
        for (int32_t c = 0; c < 8; ++c) won += holders[static_cast<std::size_t>(c)] == c ? 1 : 0;
        EXPECT_EQ(won, 1);
        for (const int32_t h : holders) EXPECT_EQ(h, holders[0]);
    }
}

using std::chrono::minutes;
using std::chrono::seconds;
using Time = PinTries::Time;

std::tm At(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

// Each step at its time after the start: a PIN the server found wrong (W) or
// right (R), or a look (L) whether the key is locked out then.
struct PinStep {
    char what;
    seconds at;
    bool lockedOut = false;  // W: this one locks it out; L: locked out then
};

struct PinCase {
    const char* name;
    std::vector<PinStep> steps;
};

TEST(PinTriesTest, ThreeWrongInARowLockAKeyOutForAQuarterOfAnHour) {
    const PinCase cases[] = {
        {"three wrong",
         {{'W', seconds(0)},
          {'W', seconds(4)},
          {'L', seconds(5), false},
          {'W', seconds(8), true},
          {'L', seconds(8), true},
          {'L', seconds(8) + minutes(15) - seconds(1), true},
          {'L', seconds(8) + minutes(15), false}}},
        {"a right one between",
         {{'W', seconds(0)},
          {'W', seconds(4)},
          {'R', seconds(8)},
          {'W', seconds(12)},
          {'W', seconds(16)},
          {'L', seconds(17), false},
          {'W', seconds(20), true}}},
        {"free again with all its tries",
         {{'W', seconds(0)},
          {'W', seconds(1)},
          {'W', seconds(2), true},
          {'L', seconds(2) + minutes(15), false},
          {'W', seconds(3) + minutes(15)},
          {'W', seconds(4) + minutes(15)},
          {'L', seconds(5) + minutes(15), false}}},
        {"wrong ones hours apart still count",
         {{'W', seconds(0)}, {'W', seconds(3600)}, {'W', seconds(7200), true}}},
    };
    const Time start{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PinTries pins([] { return At(12, 0, 0); });
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(s);
            const PinStep& step = c.steps[s];
            const Time now = start + step.at;
            if (step.what == 'W') {
                const auto until = pins.Wrong("KEY", now);
                EXPECT_EQ(until.has_value(), step.lockedOut);
                if (until) {
                    EXPECT_EQ(*until, now + kKeyLockoutTime);
                }
            } else if (step.what == 'R') {
                pins.Right("KEY");
            } else {
                EXPECT_EQ(pins.LockedOut("KEY", now), step.lockedOut);
            }
            EXPECT_FALSE(pins.LockedOut("OTHER", now)) << "each key counts its own";
        }
    }
}

// In the long time form of the log's own stamps, whatever the platform's.
TEST(PinTriesTest, TheEndOfALockoutIsToldInTheOperatorsTime) {
    const Time now{};
    const struct {
        std::tm local;
        std::chrono::steady_clock::duration left;
        std::tm free;
    } cases[] = {
        {At(12, 0, 0), kKeyLockoutTime, At(12, 15, 0)},
        {At(23, 50, 30), kKeyLockoutTime, At(0, 5, 30)},
        {At(9, 59, 59), std::chrono::milliseconds(1), At(10, 0, 0)},
    };
    for (const auto& c : cases) {
        PinTries pins([&] { return c.local; });
        EXPECT_EQ(pins.LocalTimeText(now + c.left, now), LongTimeText(c.free));
    }
}

}  // namespace
}  // namespace ormisto
