/*
 * Checks that a HostMethod passes its object and the caller's record to plain code and hands back
 * that code's answer, that it answers false without code, and that a callable can be bound as one.
 */
#include "station/host_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace ormisto {
namespace {

struct Host {
    int calls = 0;
    uint8_t dispenser = 0;
    bool answer = true;
};

// A host method in the host's form: object first, then the record.
bool StartDispenser(void* object, void* record) {
    auto* host = static_cast<Host*>(object);
    ++host->calls;
    // Reads byte 56, so a record passed here needs at least 57 bytes; the test's has 64.
    host->dispenser = static_cast<uint8_t*>(record)[56];
    return host->answer;
}

TEST(HostProgramTest, CallsTheCodeAsAMethodOfTheObject) {
    Host host;
    const HostMethod method{reinterpret_cast<void*>(&StartDispenser), &host};
    std::array<uint8_t, 64> record{};
    record[56] = 3;
    EXPECT_TRUE(method.Call(record.data()));
    EXPECT_EQ(host.dispenser, 3);
    // The method holds the host's address, so this change shows in the next call.
    host.answer = false;
    EXPECT_FALSE(method.Call(record.data()));
    EXPECT_EQ(host.calls, 2);
}

TEST(HostProgramTest, NoCodeAnswersFalse) {
    Host host;
    // The null record is never read, as no code runs.
    EXPECT_FALSE((HostMethod{nullptr, &host}.Call(nullptr)));
    EXPECT_FALSE(HostMethod{}.Call(nullptr));
    EXPECT_EQ(host.calls, 0);
}

TEST(HostProgramTest, BindsACallable) {
    void* seen = nullptr;
    auto callback = [&seen](void* record) {
        seen = record;
        return true;
    };
    const HostMethod method = BindHostMethod(callback);
    // Only the address matters; the callback never reads the int.
    int record = 0;
    EXPECT_TRUE(method.Call(&record));
    EXPECT_EQ(seen, &record);
}

}  // namespace
}  // namespace ormisto
