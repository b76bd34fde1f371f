#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstring>

#include "base/local_time.h"

namespace ormisto {

namespace {

// A process that never called setlocale() for LC_TIME runs in the "C" locale,
// whose formats are American; the station's own are the Russian ones.
bool LocaleChosen() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    return name != nullptr && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

std::string Format(const char* pattern, const std::tm& t) {
    std::array<char, 128> buffer{};
    const auto n = std::strftime(buffer.data(), buffer.size(), pattern, &t);
    return std::string(buffer.data(), n);
}

}  // namespace

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

std::string ShortDateText(const std::tm& t) {
    if (LocaleChosen()) return Format(nl_langinfo(D_FMT), t);
    return Format("%d.%m.%Y", t);
}

std::string LongTimeText(const std::tm& t) {
    if (LocaleChosen()) return Format(nl_langinfo(T_FMT), t);
    return std::to_string(t.tm_hour) + Format(":%M:%S", t);
}

}  // namespace ormisto
