/*
 * Converts station values to and from OLE VARIANTs by two recursive walks. ToOleVariant and
 * FromOleVariant start them at depth 0, and each array level adds one, so that ToOle and FromOle
 * can refuse excessive nesting. Going out, ToOle and ToSafeArray call each other; coming in,
 * FromOle, FromSafeArray and ElementOf form the loop, with typed elements first wrapped as
 * VARIANTs so that one switch handles them all. Texts go through the BSTR helpers, and HresultText
 * words the system's failures for the exceptions.
 */
#include "station/ole_variant_win.h"

#include <oleauto.h>

#include <cstdio>
#include <limits>

#include "base/errors.h"

namespace ormisto {

namespace {

// The texts of the system are Windows-1251 whatever code page the process runs in.
constexpr UINT kCodePage = 1251;
// Station answers nest a few levels (the configuration's payment kinds four);
// anything much deeper is a fault, not data, and must not exhaust the stack.
constexpr int kMaxDepth = 64;

void ToOle(const Variant& value, VARIANT& out, int depth);
Variant FromOle(const VARIANT& value, int depth);

// Returns a new array that the caller owns; ToOle puts it into a VARIANT, whose clearing then
// destroys it. The element count is checked first because the cast to ULONG would silently shorten
// a larger one.
SAFEARRAY* ToSafeArray(const VariantArray& array, int depth) {
    if (array.size() > std::numeric_limits<ULONG>::max())
        throw Exception("an array too long for a variant array");
    SAFEARRAY* sa = ::SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(array.size()));
    if (sa == nullptr) throw Exception("no memory for a variant array");
    VARIANT* elements = nullptr;
    if (FAILED(::SafeArrayAccessData(sa, reinterpret_cast<void**>(&elements)))) {
        ::SafeArrayDestroy(sa);
        throw Exception("a variant array could not be filled");
    }
    try {
        // A new vector's elements are zeroed and so are VT_EMPTY, which lets ToOle clear each one
        // before filling it.
        for (std::size_t i = 0; i < array.size(); ++i) ToOle(array[i], elements[i], depth + 1);
    } catch (...) {
        ::SafeArrayUnaccessData(sa);
        ::SafeArrayDestroy(sa);  // clears the elements filled so far
        throw;
    }
    ::SafeArrayUnaccessData(sa);
    return sa;
}

// The target must already be an initialised VARIANT, since clearing reads its type to decide what
// to free. The case numbers follow the order of the alternatives in Variant, so reordering those
// means reordering these. At depth 64 a value still passes; at 65 it is refused.
void ToOle(const Variant& value, VARIANT& out, int depth) {
    if (depth > kMaxDepth) throw Exception("a variant nested deeper than 64 arrays");
    ::VariantClear(&out);
    switch (value.value.index()) {
        case 0:
            V_VT(&out) = VT_EMPTY;
            break;
        case 1:
            V_VT(&out) = VT_BOOL;
            V_BOOL(&out) = std::get<bool>(value.value) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case 2:
            V_VT(&out) = VT_I4;
            V_I4(&out) = std::get<int32_t>(value.value);
            break;
        case 3:
            V_VT(&out) = VT_R8;
            V_R8(&out) = std::get<double>(value.value);
            break;
        case 4:
            // The text is made before the type is set: if the conversion throws, the target is
            // still VT_EMPTY and a later clear frees nothing. The array case keeps the same order.
            V_BSTR(&out) = Cp1251ToBstr(std::get<std::string>(value.value));
            V_VT(&out) = VT_BSTR;
            break;
        default:
            V_ARRAY(&out) = ToSafeArray(std::get<VariantArray>(value.value), depth);
            V_VT(&out) = VT_ARRAY | VT_VARIANT;
            break;
    }
}

// Both ends are included: 2147483647 passes and 2147483648 throws, so no number wraps round
// unnoticed.
Variant IntegerWithin32Bits(long long n) {
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        throw Exception("integer " + std::to_string(n) + " is beyond 32 bits");
    return Variant(static_cast<int32_t>(n));
}

// Needs its own unsigned comparison: a VT_UI8 of 18446744073709551615 would turn into -1 as a
// signed number and pass the other check.
Variant UnsignedWithin32Bits(unsigned long long n) {
    if (n > static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
        throw Exception("integer " + std::to_string(n) + " is beyond 32 bits");
    return Variant(static_cast<int32_t>(n));
}

// Lets the system convert into a VARIANT of its own and leaves the source as it was. A currency
// held as 123400 ten-thousandths comes out as 12.34, and a date as its day number with the time as
// the fraction.
Variant RealOf(const VARIANT& value) {
    OleVariant real;
    const HRESULT hr = ::VariantChangeType(real.get(), const_cast<VARIANT*>(&value), 0, VT_R8);
    if (FAILED(hr)) throw Exception("a variant number could not be read: " + HresultText(hr));
    return Variant(V_R8(real.get()));
}

// Must agree with the types FromOle reads. VT_VARIANT is let through here because FromOle then
// judges each element by its own type.
bool CarriedElementType(VARTYPE type) {
    switch (type) {
        case VT_VARIANT:
        case VT_BOOL:
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_DECIMAL:
        case VT_BSTR:
            return true;
        default:
            return false;
    }
}

// Reads element `index` of a typed SAFEARRAY through a VARIANT of its type.
Variant ElementOf(SAFEARRAY* sa, VARTYPE type, LONG index, int depth) {
    OleVariant element;
    if (type == VT_VARIANT) {
        const HRESULT hr = ::SafeArrayGetElement(sa, &index, element.get());
        if (FAILED(hr)) throw Exception("a variant array element: " + HresultText(hr));
    } else {
        // The element's storage is the VARIANT's own storage of that type (a
        // DECIMAL covers the whole VARIANT, its type field included).
        void* storage = type == VT_DECIMAL ? static_cast<void*>(&V_DECIMAL(element.get()))
                                           : static_cast<void*>(&V_I8(element.get()));
        const HRESULT hr = ::SafeArrayGetElement(sa, &index, storage);
        if (FAILED(hr)) throw Exception("a variant array element: " + HresultText(hr));
        // Set after the copy, because a DECIMAL's own bytes overwrite the type field. When the
        // copy fails the type is still VT_EMPTY, so the destructor has nothing to free.
        V_VT(element.get()) = type;
    }
    return FromOle(*element.get(), depth + 1);
}

Variant FromSafeArray(SAFEARRAY* sa, int depth) {
    // A null array pointer reads as an array of no elements, not as an empty value.
    if (sa == nullptr) return Variant(VariantArray{});
    if (::SafeArrayGetDim(sa) != 1)
        throw Exception("a variant array of " + std::to_string(::SafeArrayGetDim(sa)) +
                        " dimensions");
    VARTYPE type = VT_EMPTY;
    if (FAILED(::SafeArrayGetVartype(sa, &type)) || !CarriedElementType(type))
        throw Exception("a variant array of elements of type " + std::to_string(type));
    LONG low = 0;
    LONG high = -1;
    ::SafeArrayGetLBound(sa, 1, &low);
    ::SafeArrayGetUBound(sa, 1, &high);
    VariantArray array;
    // Bounds 1 to 3 reserve 3 - 1 + 1 = 3 places, and element 1 lands at index 0. An array without
    // elements has its upper bound one below the lower, so it skips both the reserve and the loop.
    if (high >= low) array.reserve(static_cast<std::size_t>(high - low) + 1);
    for (LONG i = low; i <= high; ++i) array.push_back(ElementOf(sa, type, i, depth));
    return Variant(std::move(array));
}

Variant FromOle(const VARIANT& value, int depth) {
    if (depth > kMaxDepth) throw Exception("a variant nested deeper than 64 arrays");
    // Followed by hand, each step counting as a level, so a reference that leads back to itself
    // ends in the depth exception.
    if (V_VT(&value) == (VT_BYREF | VT_VARIANT)) {
        if (V_VARIANTREF(&value) == nullptr) return {};
        return FromOle(*V_VARIANTREF(&value), depth + 1);
    }
    // Other references, arrays included, are copied into a direct value that is read again at the
    // same depth. This comes before the array test, which expects V_ARRAY to hold the array
    // itself.
    if (V_VT(&value) & VT_BYREF) {
        OleVariant direct;
        const HRESULT hr = ::VariantCopyInd(direct.get(), const_cast<VARIANT*>(&value));
        if (FAILED(hr))
            throw Exception("a variant reference could not be read: " + HresultText(hr));
        return FromOle(*direct.get(), depth);
    }
    if (V_VT(&value) & VT_ARRAY) return FromSafeArray(V_ARRAY(&value), depth);
    switch (V_VT(&value)) {
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_BOOL:
            // Any nonzero value counts as true, 1 as well as the usual -1.
            return Variant(V_BOOL(&value) != VARIANT_FALSE);
        case VT_I1:
            return Variant(int32_t{V_I1(&value)});
        case VT_UI1:
            return Variant(int32_t{V_UI1(&value)});
        case VT_I2:
            return Variant(int32_t{V_I2(&value)});
        case VT_UI2:
            return Variant(int32_t{V_UI2(&value)});
        case VT_I4:
            return Variant(static_cast<int32_t>(V_I4(&value)));
        case VT_INT:
            return Variant(static_cast<int32_t>(V_INT(&value)));
        case VT_UI4:
            return UnsignedWithin32Bits(V_UI4(&value));
        case VT_UINT:
            return UnsignedWithin32Bits(V_UINT(&value));
        case VT_I8:
            return IntegerWithin32Bits(V_I8(&value));
        case VT_UI8:
            return UnsignedWithin32Bits(V_UI8(&value));
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL:
        case VT_DATE:
            return RealOf(value);
        case VT_BSTR:
            return Variant(BstrToCp1251(V_BSTR(&value)));
        default:
            throw Exception("a variant of type " + std::to_string(V_VT(&value)) +
                            " cannot be carried");
    }
}

}  // namespace

BSTR Cp1251ToBstr(std::string_view text) {
    // Handled apart because the conversion call answers 0 for a zero length, which below means
    // failure.
    if (text.empty()) return ::SysAllocStringLen(nullptr, 0);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Exception("a text too long for an OLE string");
    const int size = static_cast<int>(text.size());
    // The first call only measures; the second fills a BSTR of exactly that many characters, for
    // which SysAllocStringLen adds the terminator.
    const int wide = ::MultiByteToWideChar(kCodePage, 0, text.data(), size, nullptr, 0);
    if (wide <= 0) throw Exception("a text could not be read as code page 1251");
    BSTR out = ::SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    if (out == nullptr) throw Exception("no memory for an OLE string");
    ::MultiByteToWideChar(kCodePage, 0, text.data(), size, out, wide);
    return out;
}

std::string BstrToCp1251(const wchar_t* text, std::size_t length) {
    if (text == nullptr || length == 0) return {};
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Exception("an OLE string too long for a text");
    const int size = static_cast<int>(length);
    // Characters that 1251 lacks become "?", as the platform's own conversion does.
    const int narrow =
        ::WideCharToMultiByte(kCodePage, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) throw Exception("an OLE string could not be written in code page 1251");
    std::string out(static_cast<std::size_t>(narrow), '\0');
    ::WideCharToMultiByte(kCodePage, 0, text, size, out.data(), narrow, nullptr, nullptr);
    return out;
}

std::string BstrToCp1251(BSTR text) {
    // The length comes from the BSTR's own prefix, so zero characters inside the text are kept.
    return BstrToCp1251(text, text == nullptr ? 0 : ::SysStringLen(text));
}

void ToOleVariant(const Variant& value, VARIANT& out) {
    ToOle(value, out, 0);
}

Variant FromOleVariant(const VARIANT& value) {
    return FromOle(value, 0);
}

std::string HresultText(HRESULT hr) {
    char* buffer = nullptr;
    // The system allocates the buffer, hence LocalFree below. Inserts are ignored because a
    // message with placeholders such as %1 would otherwise want arguments that are not given.
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end in a full stop and a line break; without them the number can follow, as
    // in "Access is denied (0x80070005)". A code the system has no text for gives "error 0x" and
    // its eight digits.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

}  // namespace ormisto
