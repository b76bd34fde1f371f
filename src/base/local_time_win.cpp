#include <windows.h>

#include <array>
#include <cstdio>

#include "base/local_time.h"

namespace ormisto {

namespace {

SYSTEMTIME ToSystemTime(const std::tm& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    return st;
}

// The user's short date, as the ANSI text of the system's code page; empty when
// the system cannot format it.
std::string LocaleShortDate(const SYSTEMTIME& st) {
    std::array<char, 128> buffer{};
    const int n = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer.data(),
                                 static_cast<int>(buffer.size()));
    return n > 1 ? std::string(buffer.data(), static_cast<std::size_t>(n - 1)) : std::string();
}

std::string LocaleLongTime(const SYSTEMTIME& st) {
    std::array<char, 128> buffer{};
    const int n = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer.data(),
                                 static_cast<int>(buffer.size()));
    return n > 1 ? std::string(buffer.data(), static_cast<std::size_t>(n - 1)) : std::string();
}

// The date also names the log's daily archive, so it must be a valid part of a
// file name.
bool FitsFileName(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A locale whose date cannot name a file gets the Russian forms for the whole
// stamp, dd.MM.yyyy H:mm:ss, so date and time stay of one kind.
bool LocaleFormsUsable(const SYSTEMTIME& st) {
    return FitsFileName(LocaleShortDate(st));
}

std::string RussianShortDate(const std::tm& t) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900);
    return buffer.data();
}

std::string RussianLongTime(const std::tm& t) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buffer.data();
}

}  // namespace

std::tm LocalNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    std::tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_wday = st.wDayOfWeek;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_isdst = -1;
    return t;
}

std::string ShortDateText(const std::tm& t) {
    const SYSTEMTIME st = ToSystemTime(t);
    return LocaleFormsUsable(st) ? LocaleShortDate(st) : RussianShortDate(t);
}

std::string LongTimeText(const std::tm& t) {
    const SYSTEMTIME st = ToSystemTime(t);
    if (!LocaleFormsUsable(st)) return RussianLongTime(t);
    const std::string text = LocaleLongTime(st);
    return text.empty() ? RussianLongTime(t) : text;
}

}  // namespace ormisto
