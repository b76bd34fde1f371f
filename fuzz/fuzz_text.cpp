// The Windows-1251 converters: texts from the station server, the consoles and
// the ini files pass through them in both directions.
//
// Input: any bytes, taken once as Windows-1251 text and once as UTF-8 text.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"

namespace ormisto::fuzz {
namespace {

// Well-formed UTF-8 of the Basic Multilingual Plane: no overlong forms, no
// surrogates, nothing beyond three bytes.
bool IsBmpUtf8(std::string_view s) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto follows = [&](std::size_t i, unsigned lo, unsigned hi) {
        return i < s.size() && at(i) >= lo && at(i) <= hi;
    };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned b = at(i);
        if (b < 0x80) {
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF && follows(i + 1, 0x80, 0xBF)) {
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF &&
                   follows(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
                   follows(i + 2, 0x80, 0xBF)) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

void CheckAsCp1251(std::string_view text) {
    const std::string utf8 = Cp1251ToUtf8(text);
    Check(IsBmpUtf8(utf8), "Windows-1251 text became malformed UTF-8");
    Check(Utf8ToCp1251(utf8) == text, "Windows-1251 text did not survive a trip through UTF-8");
    const std::string lower = Cp1251LowerText(text);
    Check(lower.size() == text.size() && Cp1251EqualNoCase(text, lower) &&
              Cp1251EqualNoCase(lower, text),
          "a text differs from its lower case");
    for (const char c : text) {
        Check(Cp1251Lower(Cp1251Upper(c)) == Cp1251Lower(c), "case pairs do not match");
        Check(Cp1251EqualNoCase(std::string(1, Cp1251Upper(c)), std::string(1, c)),
              "a letter differs from its upper case");
    }
}

void CheckAsUtf8(std::string_view text) {
    const std::string converted = Utf8ToCp1251(text);
    Check(converted.size() <= text.size(), "UTF-8 text grew in Windows-1251");
    // Every character has its byte or becomes "?"; a text of characters that
    // all have one comes back whole.
    if (IsBmpUtf8(text) && converted.find('?') == std::string::npos)
        Check(Cp1251ToUtf8(converted) == text, "a convertible UTF-8 text did not come back");
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace ormisto::text_literals;
    // The compile-time literal and the run-time converter agree.
    if (ormisto::Utf8ToCp1251("Ведомость «АИ-92» №5") != "Ведомость «АИ-92» №5"_cp)
        ormisto::fuzz::Fail("the text literal and the converter differ");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text = ormisto::fuzz::AsText(data, size);
    ormisto::fuzz::CheckAsCp1251(text);
    ormisto::fuzz::CheckAsUtf8(text);
    return 0;
}
