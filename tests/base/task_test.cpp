// Task: nested awaits hand values and exceptions up the chain, a chain
// suspended deep down resumes from there, and a suspended chain is freed
// whole with the task that holds it.
#include "base/task.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ormisto::test {
namespace {

// Suspends the coroutine that awaits it until the test resumes it with a value.
struct Gate {
    // Set while a coroutine is suspended here. There is room for one waiter; a second Wait before
    // Open would overwrite the first handle.
    std::coroutine_handle<> waiting;
    int value = 0;

    auto Wait() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) noexcept { gate.waiting = h; }
            int await_resume() const noexcept { return gate.value; }
        };
        return Awaiter{*this};
    }
    // The value must be stored before the resume, because await_resume reads it at once.
    void Open(int v) {
        value = v;
        // The handle is cleared before resuming, not after: the resumed chain may reach the gate
        // again inside this call and store a new handle, which a later clearing would lose.
        std::exchange(waiting, nullptr).resume();
    }
};

// Counts its end, so that a frame's destruction shows.
struct Alive {
    int& ended;
    ~Alive() { ++ended; }
};

// Alive sits in the coroutine frame, so it counts a normal end, an exception and the destruction
// of a suspended frame alike.
Task<int> Inner(Gate& gate, int& ended) {
    const Alive alive{ended};
    const int value = co_await gate.Wait();
    if (value < 0) throw std::runtime_error("negative");
    co_return value * 2;
}

// The two awaits run one after the other, so the gate must be opened twice before the pair is
// complete.
Task<std::string> Middle(Gate& gate, int& ended) {
    const Alive alive{ended};
    const int first = co_await Inner(gate, ended);
    const int second = co_await Inner(gate, ended);
    co_return std::to_string(first) + "," + std::to_string(second);
}

Task<> Outer(Gate& gate, int& ended, std::vector<std::string>& seen) {
    const Alive alive{ended};
    try {
        const std::string pair = co_await Middle(gate, ended);
        seen.push_back(pair);
    } catch (const std::exception& e) {
        seen.push_back(std::string("caught ") + e.what());
    }
}

TEST(TaskTest, ValuesComeUpTheChainFromWhereItWasSuspended) {
    Gate gate;
    int ended = 0;
    std::vector<std::string> seen;
    Task<> task = Outer(gate, ended, seen);
    task.Start();
    EXPECT_FALSE(task.Done());
    gate.Open(1);
    EXPECT_FALSE(task.Done()) << "the second await suspends again";
    EXPECT_EQ(ended, 1) << "the first inner frame ended";
    gate.Open(5);
    EXPECT_TRUE(task.Done());
    task.Result();
    // Inner doubles what the gate gives: 1 becomes 2 and 5 becomes 10.
    EXPECT_EQ(seen, std::vector<std::string>{"2,10"});
    // Two Inner frames, one Middle and one Outer.
    EXPECT_EQ(ended, 4);
}

TEST(TaskTest, ExceptionComesUpToTheFirstCatchOrToTheHolder) {
    Gate gate;
    int ended = 0;
    std::vector<std::string> seen;
    Task<> caught = Outer(gate, ended, seen);
    caught.Start();
    // Inner throws on the negative value, Middle passes it on without a catch, and Outer turns it
    // into text, so the outermost task ends normally.
    gate.Open(-1);
    EXPECT_TRUE(caught.Done());
    EXPECT_NO_THROW(caught.Result());
    EXPECT_EQ(seen, std::vector<std::string>{"caught negative"});

    // With no Outer above it, Middle keeps the exception until Result rethrows it to the test.
    Task<std::string> thrown = Middle(gate, ended);
    thrown.Start();
    gate.Open(-1);
    ASSERT_TRUE(thrown.Done());
    EXPECT_THROW(thrown.Result(), std::runtime_error);
}

// The gate still holds the handle of a destroyed frame after the block, so it must not be opened
// again.
TEST(TaskTest, SuspendedChainIsFreedWithItsHolder) {
    Gate gate;
    int ended = 0;
    std::vector<std::string> seen;
    {
        Task<> task = Outer(gate, ended, seen);
        task.Start();
        ASSERT_FALSE(task.Done());
        EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(ended, 3) << "outer, middle and inner frames all ended";
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace ormisto::test
