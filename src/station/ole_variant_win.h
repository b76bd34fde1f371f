#pragma once
// The OLE side of a station-server value: Variant to and from the platform's
// VARIANT and SAFEARRAY, texts through code page 1251 whatever the process's
// own code page is. Windows only; shared by the COM transport and station-sim.

#include <oaidl.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "station/variant.h"

namespace ormisto {

// Owns one VARIANT and clears it when it goes.
class OleVariant {
  public:
    OleVariant() { ::VariantInit(&v_); }
    ~OleVariant() { ::VariantClear(&v_); }
    OleVariant(const OleVariant&) = delete;
    OleVariant& operator=(const OleVariant&) = delete;

    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }

  private:
    VARIANT v_;
};

// Windows-1251 text to a new BSTR (the caller frees it) and back.
BSTR Cp1251ToBstr(std::string_view text);
std::string BstrToCp1251(const wchar_t* text, std::size_t length);
std::string BstrToCp1251(BSTR text);

// Fills `out` (cleared first) with the value: empty, VT_BOOL, VT_I4, VT_R8,
// VT_BSTR, or a one-dimensional SAFEARRAY of VARIANTs from index 0.
void ToOleVariant(const Variant& value, VARIANT& out);

// Reads any VARIANT the station server may give (by reference or not): empty
// and null, Booleans, integers within 32 bits, reals and currency, texts,
// one-dimensional arrays of those from any lower bound (element L comes first).
// Throws Exception for anything else (objects, integers beyond 32 bits,
// arrays of more dimensions, nesting deeper than a station answer goes).
Variant FromOleVariant(const VARIANT& value);

// The text of an HRESULT as the system words it, with its number.
std::string HresultText(HRESULT hr);

}  // namespace ormisto
