#pragma once
// The message of the Exception a call raises, to compare texts in one line.

#include <string>

#include "base/errors.h"
#include "base/text.h"

namespace ormisto::test {

template <class F>
std::string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// The same as UTF-8, to compare with the Russian texts of a test's source.
template <class F>
std::string MessageUtf8Of(F f) {
    return Cp1251ToUtf8(MessageOf(f));
}

}  // namespace ormisto::test
