// The lines a port that is away gets, with time given by the test.
#include "session/port_outage.h"
#include "session/pacing.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace ormisto {
namespace {

using namespace std::chrono_literals;

// Both cases take one outage along the same path, Missing or Lost and then Opened. Opened is given
// only the time, so the object itself must remember which of the two began the outage to choose
// its wording.
TEST(PortOutage, MissingAtTheStartAndLostInUseAreToldApart) {
    struct Case {
        const char* name;
        bool missing;  // else lost
        const char* away;
        const char* open;
    };
    const Case cases[] = {
        {"missing", true, "Порт COM2 не открывается: нет устройства, повторное открытие каждые 3 с",
         "Порт COM2 открыт, ожидание 14 с"},
        {"lost", false, "Порт COM2 потерян: нет устройства, повторное открытие каждые 3 с",
         "Порт COM2 снова открыт, перерыв 14 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortOutage outage("COM2", kPortRetry);
        const std::chrono::steady_clock::time_point t0{};
        EXPECT_FALSE(outage.Away());
        const std::string why = Utf8ToCp1251("нет устройства");
        const std::string away = c.missing ? outage.Missing(why, t0) : outage.Lost(why, t0);
        EXPECT_EQ(Cp1251ToUtf8(away), c.away);
        EXPECT_TRUE(outage.Away());
        // 14500 ms away is told as 14 с: the time away is cut down to whole seconds.
        EXPECT_EQ(Cp1251ToUtf8(outage.Opened(t0 + 14500ms)), c.open);
        EXPECT_FALSE(outage.Away());
        EXPECT_EQ(outage.Opened(t0 + 20s), "");  // not away: nothing to say
    }
}

// The retry interval goes the other way from the time away: 20 ms cut down would read as every 0
// с, so it is raised to 1 с.
TEST(PortOutage, TheRetryIsGivenInWholeSecondsRoundedUp) {
    PortOutage outage("COM1", std::chrono::milliseconds(20));
    EXPECT_TRUE(Cp1251ToUtf8(outage.Lost("x", {})).ends_with("каждые 1 с"));
}

}  // namespace
}  // namespace ormisto
