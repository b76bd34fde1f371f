/*
 * Checks that RunBesideLoop runs the work on a second thread while the given loop turns on the
 * caller's, and that it returns only when both are over. The callbacks are the work, a wake-up
 * called once the work is done, and the loop, which receives a predicate telling it when to stop.
 * The tests record what each side saw and look at the records after the return, covering a normal
 * run, a work that throws and a loop that throws.
 */
#include "config/aside_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "temp_root.h"  // WaitFor

namespace ormisto {
namespace {

// A window library's loop stand-in: it turns until the work is over and
// counts its turns; the work holds on until the loop has turned, so the two
// must run side by side.
TEST(RunBesideLoopTest, TheLoopKeepsTurningOnTheCallingThreadWhileTheWorkRunsOnItsOwn) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> turns{0};
    std::atomic<bool> workSawTurns{false};
    std::atomic<bool> wokenAfterWork{false};
    std::atomic<bool> workDone{false};
    // Not atomic: the work's thread writes it and the test reads it only after RunBesideLoop has
    // returned, when that thread has ended.
    std::thread::id workThread;
    RunBesideLoop(
        [&] {
            workThread = std::this_thread::get_id();
            workSawTurns = test::WaitFor([&] { return turns > 0; });
            workDone = true;
        },
        [&] { wokenAfterWork = workDone.load(); },
        [&](const std::function<bool()>& over) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            while (!over()) {
                ++turns;
                std::this_thread::yield();
            }
        });
    EXPECT_NE(workThread, caller);
    EXPECT_TRUE(workSawTurns) << "the loop did not turn while the work ran";
    EXPECT_TRUE(wokenAfterWork) << "the loop was woken before the work was over";
    EXPECT_TRUE(workDone);
}

TEST(RunBesideLoopTest, WhatTheWorkThrowsReachesTheCallerOnceTheLoopHasEnded) {
    bool loopEnded = false;
    try {
        // The exception crosses from the work's thread to the caller, and only after the predicate
        // has let the loop finish.
        RunBesideLoop([] { throw std::runtime_error("нет ответа"); }, [] {},
                      [&](const std::function<bool()>& over) {
                          while (!over()) std::this_thread::yield();
                          loopEnded = true;
                      });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "нет ответа");
    }
    EXPECT_TRUE(loopEnded);
}

TEST(RunBesideLoopTest, ALoopThatThrowsStillWaitsForTheWork) {
    std::atomic<bool> release{false};
    std::atomic<bool> workEnded{false};
    std::thread releaser;
    // The work cannot end until the releaser started by the loop lets it go, so it may still be
    // running when the loop throws.
    EXPECT_THROW(RunBesideLoop(
                     [&] {
                         while (!release) std::this_thread::yield();
                         workEnded = true;
                     },
                     [] {},
                     [&](const std::function<bool()>&) {
                         releaser = std::thread([&] { release = true; });
                         throw std::logic_error("loop");
                     }),
                 std::logic_error);
    EXPECT_TRUE(workEnded) << "returned before the work's thread ended";
    // The thread must be joined here, as destroying a joinable std::thread terminates the program.
    releaser.join();
}

}  // namespace
}  // namespace ormisto
