// The byte ring on its own: order across the wrap, full against empty, and the
// contiguous views the port's device calls use.

#include "serial/byte_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace ormisto {
namespace {

std::vector<uint8_t> Bytes(std::size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

std::vector<uint8_t> TakeAll(ByteRing& ring) {
    std::vector<uint8_t> taken;
    while (!ring.Empty()) taken.push_back(ring.Take());
    return taken;
}

TEST(ByteRing, FillsExactlyAndRefusesWhatDoesNotFit) {
    ByteRing ring(8);
    EXPECT_TRUE(ring.Empty());
    EXPECT_TRUE(ring.Put(Bytes(8, 1)));
    EXPECT_TRUE(ring.Full());
    EXPECT_EQ(ring.Count(), 8u);
    EXPECT_EQ(ring.Free(), 0u);
    const RingState state = ring.State();
    EXPECT_EQ(state.head, state.tail);  // full, not empty, at equal positions
    EXPECT_TRUE(state.full);
    EXPECT_FALSE(ring.Put(Bytes(1, 9)));
    EXPECT_EQ(TakeAll(ring), Bytes(8, 1));
}

TEST(ByteRing, BytesComeOutInOrderAcrossTheWrap) {
    ByteRing ring(8);
    ASSERT_TRUE(ring.Put(Bytes(6, 1)));
    EXPECT_EQ(TakeAll(ring), Bytes(6, 1));
    ASSERT_TRUE(ring.Put(Bytes(7, 10)));  // 2 before the end, 5 from the start
    EXPECT_EQ(ring.State().head, 5);
    EXPECT_EQ(ring.Count(), 7u);
    EXPECT_EQ(TakeAll(ring), Bytes(7, 10));
}

// A device reads into and writes out of the ring without a copy, in at most
// two contiguous pieces.
TEST(ByteRing, ContiguousViewsEndAtTheWrap) {
    ByteRing ring(8);
    ASSERT_TRUE(ring.Put(Bytes(5, 1)));
    ring.Taken(3);
    EXPECT_EQ(ring.Writable().size(), 3u);  // up to the end of the storage
    ring.Writable()[0] = 40;
    ring.Stored(1);
    const auto readable = ring.Readable();
    EXPECT_EQ(std::vector<uint8_t>(readable.begin(), readable.end()),
              (std::vector<uint8_t>{4, 5, 40}));
    ring.Taken(readable.size());
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Writable().size(), 2u);
    ring.Stored(2);
    EXPECT_EQ(ring.Writable().size(), 6u);  // from the start up to the oldest byte
    ring.Stored(6);
    EXPECT_TRUE(ring.Full());
    EXPECT_TRUE(ring.Writable().empty());
}

TEST(ByteRing, ClearDropsEverythingAndKeepsStoring) {
    ByteRing ring(4);
    ASSERT_TRUE(ring.Put(Bytes(4, 1)));
    ring.Clear();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Free(), 4u);
    ASSERT_TRUE(ring.Put(Bytes(3, 20)));
    EXPECT_EQ(TakeAll(ring), Bytes(3, 20));
}

}  // namespace
}  // namespace ormisto
