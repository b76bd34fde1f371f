#pragma once
// The value that travels to and from the station server: what the platform's
// OLE variant carries for this system. Strings are Windows-1251 inside the program.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ormisto {

struct Variant;
using VariantArray = std::vector<Variant>;  // indices from 0

struct Variant {
    using Value = std::variant<std::monostate, bool, int32_t, double, std::string, VariantArray>;
    Value value;

    Variant() = default;
    Variant(bool b) : value(b) {}                      // NOLINT: implicit like the platform's
    Variant(int32_t i) : value(i) {}                   // NOLINT
    Variant(double d) : value(d) {}                    // NOLINT
    Variant(std::string s) : value(std::move(s)) {}    // NOLINT
    Variant(const char* s) : value(std::string(s)) {}  // NOLINT
    Variant(VariantArray a) : value(std::move(a)) {}   // NOLINT

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(value); }
    bool IsArray() const { return std::holds_alternative<VariantArray>(value); }

    // Conversions as the platform's variant makes them; each throws Exception
    // with a message when the value cannot be converted.
    int32_t AsInteger() const;
    double AsDouble() const;
    bool AsBool() const;
    std::string AsString() const;
    const VariantArray& AsArray() const;
    // Element of an array; throws when this is not an array or the index is out of range.
    const Variant& At(std::size_t index) const;

    friend bool operator==(const Variant&, const Variant&) = default;
};

}  // namespace ormisto
