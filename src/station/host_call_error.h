#pragma once
// How a structured exception that the host raised inside its own callback
// reaches the plug-in: as the plug-in's own exception, so that the caller's
// ordinary handling (a refused start) applies.

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/text.h"

namespace ormisto {

// "ошибка вызова программы АЗС: исключение 0x0EEDFADE" for a Delphi host's raise.
inline std::string HostExceptionMessage(uint32_t code) {
    using namespace text_literals;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string("ошибка вызова программы АЗС: исключение "_cp) + hex;
}

[[noreturn]] inline void ThrowHostException(uint32_t code) {
    throw Exception(HostExceptionMessage(code));
}

}  // namespace ormisto
