#pragma once
// The message of the Exception a call raises, to compare texts in one line.

#include <string>

#include "base/errors.h"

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

}  // namespace ormisto::test
