#include "station/variant.h"

#include <charconv>
#include <cmath>

#include "base/errors.h"

// Conversions follow the platform's OLE variant, which the station server's
// answers were written against:
// - Boolean true is -1 as a number (VARIANT_TRUE), false is 0;
// - a real becomes an integer by rounding half to even, and a value outside the
//   32-bit range is an overflow error rather than a wrapped number;
// - empty is 0, "" or false;
// - a string converts to a number when it holds one (surrounding blanks allowed,
//   "." or "," as the decimal separator, since the station's locale writes ",");
// - Boolean text is "True"/"False"; reals are written with up to 15 significant
//   digits, "." as the separator whatever the locale.

namespace ormisto {

namespace {

const char* KindName(const Variant& v) {
    static constexpr const char* kNames[] = {"Empty",  "Boolean", "Integer",
                                             "Double", "String",  "Array"};
    return kNames[v.value.index()];
}

[[noreturn]] void CannotConvert(const Variant& v, const char* to) {
    std::string message = std::string("Could not convert variant of type (") + KindName(v) +
                          ") into type (" + to + ")";
    if (const auto* s = std::get_if<std::string>(&v.value)) message += ": '" + *s + "'";
    throw Exception(message);
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal number written as text, or nothing when the text is not one.
// Words such as "inf" or "nan", which the C library would take, are refused.
bool ParseNumber(std::string_view text, double& out) {
    std::string s(Trim(text));
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return false;
    for (char& c : s) {
        if (c == ',') c = '.';
        const bool allowed =
            (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed) return false;
    }
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Independent of the process's locale, which the host may have set.
std::string RealText(double d) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

double RoundHalfToEven(double d) {
    const double nearest = std::round(d);
    if (std::fabs(d - std::trunc(d)) == 0.5) return 2.0 * std::round(d / 2.0);
    return nearest;
}

int32_t ToInteger(double d) {
    const double r = RoundHalfToEven(d);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) {
        throw Exception("Variant value " + RealText(d) + " is out of the range of Integer");
    }
    return static_cast<int32_t>(r);
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

int32_t Variant::AsInteger() const {
    switch (value.index()) {
        case 0:
            return 0;
        case 1:
            return std::get<bool>(value) ? -1 : 0;
        case 2:
            return std::get<int32_t>(value);
        case 3:
            return ToInteger(std::get<double>(value));
        case 4: {
            double d = 0;
            if (!ParseNumber(std::get<std::string>(value), d)) CannotConvert(*this, "Integer");
            return ToInteger(d);
        }
        default:
            CannotConvert(*this, "Integer");
    }
}

double Variant::AsDouble() const {
    switch (value.index()) {
        case 0:
            return 0.0;
        case 1:
            return std::get<bool>(value) ? -1.0 : 0.0;
        case 2:
            return std::get<int32_t>(value);
        case 3:
            return std::get<double>(value);
        case 4: {
            double d = 0;
            if (!ParseNumber(std::get<std::string>(value), d)) CannotConvert(*this, "Double");
            return d;
        }
        default:
            CannotConvert(*this, "Double");
    }
}

bool Variant::AsBool() const {
    switch (value.index()) {
        case 0:
            return false;
        case 1:
            return std::get<bool>(value);
        case 2:
            return std::get<int32_t>(value) != 0;
        case 3:
            return std::get<double>(value) != 0.0;
        case 4: {
            const std::string_view s = Trim(std::get<std::string>(value));
            if (EqualsAsciiNoCase(s, "true")) return true;
            if (EqualsAsciiNoCase(s, "false")) return false;
            double d = 0;
            if (!ParseNumber(s, d)) CannotConvert(*this, "Boolean");
            return d != 0.0;
        }
        default:
            CannotConvert(*this, "Boolean");
    }
}

std::string Variant::AsString() const {
    switch (value.index()) {
        case 0:
            return {};
        case 1:
            return std::get<bool>(value) ? "True" : "False";
        case 2:
            return std::to_string(std::get<int32_t>(value));
        case 3:
            return RealText(std::get<double>(value));
        case 4:
            return std::get<std::string>(value);
        default:
            CannotConvert(*this, "String");
    }
}

const VariantArray& Variant::AsArray() const {
    if (const auto* a = std::get_if<VariantArray>(&value)) return *a;
    CannotConvert(*this, "Array");
}

const Variant& Variant::At(std::size_t index) const {
    const VariantArray& a = AsArray();
    if (index >= a.size()) {
        throw Exception("Variant array index " + std::to_string(index) + " out of bounds (" +
                        std::to_string(a.size()) + " elements)");
    }
    return a[index];
}

}  // namespace ormisto
