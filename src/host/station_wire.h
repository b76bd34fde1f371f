#pragma once
// The JSON line form of a station-server call, used where the server is a local
// process rather than DCOM. A request is {"method":"LockTrk","args":[2,10]}; the
// answer is {"result":true,"args":[2,10]} with the arguments as the call left
// them, or {"error":"text"}. One object per line, UTF-8.
//
// Variants on the wire: null = empty, true/false = Boolean, an integer number =
// 32-bit integer, a number with a fraction or exponent = 64-bit real (written
// as 20.0 even when whole), a string = string (Windows-1251 inside the
// program), an array = variant array from index 0.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/station_server.h"
#include "host/variant.h"

namespace ormisto {

// Throws Exception for a value the wire cannot carry (a real that is not finite).
nlohmann::json VariantToJson(const Variant& v);
// Throws Exception for JSON that is not a variant: objects, integers beyond 32 bits.
Variant VariantFromJson(const nlohmann::json& j);

// The request line, without the line end.
std::string EncodeCall(std::string_view method, const std::vector<Variant>& args);

// Reads an answer line: returns the result and writes the arguments back (all
// of them or none). Throws EStationServerError for an error answer and
// Exception, describing the fault, for an answer that is not well formed.
Variant DecodeAnswer(std::string_view line, std::vector<Variant>& args);

}  // namespace ormisto
