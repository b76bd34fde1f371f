#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/text.h"
#include "model/console_table.h"
#include "recording_log.h"
#include "table_builder.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;
using test::AddConsole;

TEST(NozzleSlot, FirstSlotWithTheNumberOrTenWhenNone) {
    test::RecordingLog log;
    ConsoleTable table(log);
    Console& c = AddConsole(table, 1, {{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}});
    c.Nozzles[6] = {9, "E"};
    EXPECT_EQ(table.NozzleSlot(0, 3), 2);
    EXPECT_EQ(table.NozzleSlot(0, 9), 6);
    // 10 is one past the last slot index, so a caller must test for it before indexing Nozzles.
    EXPECT_EQ(table.NozzleSlot(0, 5), 10);
    EXPECT_EQ(table.NozzleSlot(0, 0), 4);  // the first empty slot
}

// Number 2 sits in slots 1 and 2 and the first one wins, giving "B". Nozzle 6 exists, but in slot
// 5, so it gives the same empty text as nozzle 8, which is in no slot.
TEST(NozzleFuel, OnlyTheFirstFourSlotsHaveFuel) {
    test::RecordingLog log;
    ConsoleTable table(log);
    Console& c = AddConsole(table, 1, {{1, "A"}, {2, "B"}, {2, "C"}});
    c.Nozzles[5] = {6, "F"};
    EXPECT_EQ(table.NozzleFuel(0, 2), "B");
    EXPECT_EQ(table.NozzleFuel(0, 6), "");
    EXPECT_EQ(table.NozzleFuel(0, 8), "");
}

// When the neighbouring slot has fuel, the result is the number plus or minus one: from 1 in slots
// 1,5 the next is 2. Otherwise the step wraps, forward to slot 0's number and backward to that of
// the last slot with fuel, here 5.
TEST(NozzleSteps, ArrowKeysStepAndWrap) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> slots;
        int32_t from;
        int32_t next;
        int32_t prev;
    };
    const Case cases[] = {
        {"1 of 1,2,3", {{1, "A"}, {2, "B"}, {3, "C"}}, 1, 2, 3},
        {"2 of 1,2,3", {{1, "A"}, {2, "B"}, {3, "C"}}, 2, 3, 1},
        {"3 of 1,2,3", {{1, "A"}, {2, "B"}, {3, "C"}}, 3, 1, 2},
        // Steps go by number, not by the number stored in the neighbouring slot.
        {"1 of 1,5", {{1, "A"}, {5, "B"}}, 1, 2, 5},
        {"5 of 1,5", {{1, "A"}, {5, "B"}}, 5, 1, 4},
        // An unknown number starts from slot 0's number.
        {"7 of 1,2", {{1, "A"}, {2, "B"}}, 7, 2, 1},
        // A slot without fuel does not count as a neighbour.
        {"1 of 1,2 without fuel", {{1, "A"}, {2, ""}}, 1, 1, 1},
        {"nothing configured", {{1, ""}}, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingLog log;
        ConsoleTable table(log);
        AddConsole(table, 1, c.slots);
        EXPECT_EQ(table.NextNozzle(0, c.from), c.next);
        EXPECT_EQ(table.PrevNozzle(0, c.from), c.prev);
    }
}

TEST(NozzleSteps, LastSlotHasNoNextNeighbour) {
    test::RecordingLog log;
    ConsoleTable table(log);
    Console& c = AddConsole(table, 1);
    for (std::size_t s = 0; s < c.Nozzles.size(); ++s)
        c.Nozzles[s] = {static_cast<int32_t>(s + 1), "F"};
    // Number 10 is in slot 9 and no slot follows it, so the step has to wrap instead of looking
    // past the array.
    EXPECT_EQ(table.NextNozzle(0, 10), 1);
    EXPECT_EQ(table.NextNozzle(0, 9), 10);
    EXPECT_EQ(table.PrevNozzle(0, 1), 10);
}

TEST(ConsoleIndex, OutOfRangeIsRefused) {
    test::RecordingLog log;
    ConsoleTable table(log);
    AddConsole(table, 1, {{1, "A"}});
    for (int32_t index : {-1, 1, 300}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(table.NozzleSlot(index, 1), Exception);
        EXPECT_THROW(table.NozzleFuel(index, 1), Exception);
        EXPECT_THROW(table.NextNozzle(index, 1), Exception);
        EXPECT_THROW(table.PrevNozzle(index, 1), Exception);
    }
}

}  // namespace
}  // namespace ormisto
