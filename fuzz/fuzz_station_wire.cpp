// The station server's answer line (station_wire.h): JSON from another process,
// decoded into variants and the by-reference arguments of the call.
//
// Input: one byte giving the number of arguments the call passed, then the
// answer line. A decoded answer must survive being encoded and decoded again.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "fuzz_support.h"
#include "station/station_server.h"
#include "station/station_wire.h"

namespace ormisto::fuzz {
namespace {

// A variant decoded from the wire goes back out (as a request's arguments do)
// and comes in again unchanged.
void CheckRoundTrip(const Variant& value) {
    const Variant again = VariantFromJson(nlohmann::json::parse(VariantToJson(value).dump()));
    Check(again == value, "a decoded variant changed on its way out and in again");
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    if (size == 0) return 0;
    const std::size_t argCount = data[0] % 4;
    const std::vector<Variant> sent(argCount, Variant(int32_t{7}));
    std::vector<Variant> args = sent;
    Variant result;
    try {
        result = DecodeAnswer(AsText(data + 1, size - 1), args);
    } catch (const EStationServerError&) {
        Check(args == sent, "an error answer changed the arguments");
        return 0;
    } catch (const Exception&) {
        Check(args == sent, "a malformed answer changed the arguments");
        return 0;
    }
    Check(args.size() == argCount, "the answer changed the number of arguments");
    CheckRoundTrip(result);
    for (const Variant& arg : args) CheckRoundTrip(arg);
    // The arguments go out again in the next request.
    const auto request = nlohmann::json::parse(EncodeCall("GetPaymentValue", args));
    Check(VariantFromJson(request.at("args")) == Variant(VariantArray(args)),
          "a request does not carry its arguments");
    return 0;
}
