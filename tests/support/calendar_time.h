#pragma once
// A broken-down local time from its parts, as the clock of a test reads it.

#include <ctime>

namespace ormisto::test {

inline std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

}  // namespace ormisto::test
