#pragma once
// The locale's short date and long time texts that time-stamp the log.

#include <ctime>
#include <string>

namespace ormisto {

std::tm LocalNow();
std::string ShortDateText(const std::tm& t);
std::string LongTimeText(const std::tm& t);

}  // namespace ormisto
