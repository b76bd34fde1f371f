#pragma once
// The JSON line form of a station-server call, used where the server is a local
// process rather than DCOM. A request is {"id":7,"method":"LockTrk","args":[2,10]};
// the answer is {"id":7,"result":true,"args":[2,10]} with the arguments as the
// call left them, or {"id":7,"error":"text"}. One object per line, UTF-8.
//
// "id" numbers the requests of one connection; a server echoes it so that an
// answer that belongs to another request is recognised. A server that knows
// nothing of ids leaves it out of its answers, and such an answer is taken for
// the answer of the request just sent.
//
// Variants on the wire: null = empty, true/false = Boolean, an integer number =
// 32-bit integer, a number with a fraction or exponent = 64-bit real (written
// as 20.0 even when whole), a string = string (Windows-1251 inside the
// program), an array = variant array from index 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/station_client.h"
#include "station/variant.h"

namespace ormisto {

// Arrays within arrays, as deep as a variant may go. The deepest answer the
// station really gives (the payment-kind names of "GetAZSConfig") is 6 levels;
// the bound leaves room for a server's own order data while keeping the
// recursive walks of a variant far from the end of any thread's stack.
inline constexpr int kMaxVariantDepth = 32;

// Throws Exception for a value the wire cannot carry (a real that is not
// finite, arrays nested deeper than kMaxVariantDepth).
nlohmann::json VariantToJson(const Variant& v);
// Throws Exception for JSON that is not a variant: objects, integers beyond 32
// bits, arrays nested deeper than kMaxVariantDepth.
Variant VariantFromJson(const nlohmann::json& j);

// The request line, without the line end; with an "id" when one is given.
std::string EncodeCall(std::string_view method, const std::vector<Variant>& args);
std::string EncodeCall(std::string_view method, const std::vector<Variant>& args, uint64_t id);

// An answer line taken apart, before it is applied to a call.
struct Answer {
    std::optional<uint64_t> id;        // the echoed request id, when there is one
    std::optional<std::string> error;  // an error answer's text, Windows-1251
    Variant result;
    std::optional<VariantArray> args;  // the arguments as the server left them
};

// Throws Exception, describing the fault, for a line that is not a well formed
// answer (any length, any bytes).
Answer ParseAnswer(std::string_view line);

// Returns the result and writes the arguments back (all of them or none).
// Throws EStationServerError for an error answer (its text with control bytes
// masked, see PrintableForLog) and Exception when the arguments do not fit the call.
Variant TakeAnswer(Answer answer, std::vector<Variant>& args);

// ParseAnswer and TakeAnswer in one, for an answer whose id does not matter.
Variant DecodeAnswer(std::string_view line, std::vector<Variant>& args);

}  // namespace ormisto
