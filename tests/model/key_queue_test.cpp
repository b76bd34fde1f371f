/*
 * Checks that AddKey appends to the queue and key 16 closes it, that Clear empties and reopens it,
 * and that ExtractKey finds a 16-character id among mixed entries.
 */
#include "model/key_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_events.h"

namespace ormisto {
namespace {

using test::IButton;
using test::Key;
using Entries = test::KeyEvents;

TEST(OrderMsg, EnterKeyClosesTheQueueOtherKeysDoNot) {
    KeyQueue q;
    q.AddKey(5);
    EXPECT_EQ(q.Queue, Entries{Key(5)});
    // kCleared does not mean empty: the queue already holds key 5 and is still open for more.
    EXPECT_EQ(q.Status, KeyQueue::kCleared);
    q.AddKey(16);
    EXPECT_EQ(q.Queue, (Entries{Key(5), Key(16)}));
    EXPECT_EQ(q.Status, KeyQueue::kClosed);
    q.Clear();
    EXPECT_TRUE(q.Queue.empty());
    EXPECT_EQ(q.Status, KeyQueue::kCleared);
}

TEST(OrderMsg, ExtractKeyTakesTheLastWellFormedId) {
    const std::string a = "0123456789ABCDEF";
    const std::string b = "FEDCBA9876543210";
    struct Case {
        const char* name;
        Entries entries;
        std::string key;
    };
    // Ids are judged by length: "0123" is passed over, while an 18-character entry counts by its
    // first 16.
    const Case cases[] = {
        {"last of two ids", {Key(1), IButton(a), Key(2), IButton(b)}, b},
        {"keys only", {Key(1), Key(16)}, ""},
        {"short id does not replace", {IButton(a), IButton("0123")}, a},
        {"longer entry gives its first 16", {IButton(b + "77")}, b},
        {"empty queue", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyQueue q;
        q.Queue = c.entries;
        EXPECT_EQ(q.ExtractKey(), c.key);
        // Extraction only reads, so the entries must survive it.
        EXPECT_EQ(q.Queue, c.entries);
    }
}

}  // namespace
}  // namespace ormisto
