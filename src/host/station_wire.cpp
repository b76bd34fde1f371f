/*
 * Turns a call into one line of JSON and an answer line back into variants. Both directions rest
 * on a pair of recursive converters, which also translate strings between Windows-1251 and UTF-8
 * at every level. No state is kept between calls. Decoding replaces the caller's arguments as its
 * last step, so an answer that throws leaves them as they were.
 */
#include "host/station_wire.h"

#include <cmath>
#include <limits>

#include "base/text.h"

namespace ormisto {

namespace {

using Json = nlohmann::json;

// Far more nesting than any answer of the station server has, and little
// enough that decoding cannot run out of stack on a hostile line.
constexpr int kMaxDepth = 32;

Variant IntegerFromJson(const Json& j) {
    // Only integers within 32 bits are integers of the variant; the wire has no
    // wider kind, so a larger one is a fault of the sender, not a real.
    if (j.is_number_unsigned()) {
        // The parser stores a non-negative literal as unsigned and a negative one as signed.
        // 2147483647 passes here; 2147483648 falls through to the throw below instead of wrapping
        // to a negative number.
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max()))
            return Variant(static_cast<int32_t>(u));
    } else {
        const auto i = j.get<std::int64_t>();
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
            return Variant(static_cast<int32_t>(i));
    }
    throw Exception("integer " + j.dump() + " is beyond 32 bits");
}

}  // namespace

Json VariantToJson(const Variant& v) {
    // The case numbers are positions in the variant's list of types; if that order changes,
    // std::get throws on the mismatch.
    switch (v.value.index()) {
        case 0:
            return nullptr;
        case 1:
            return std::get<bool>(v.value);
        case 2:
            return std::get<int32_t>(v.value);
        case 3: {
            const double d = std::get<double>(v.value);
            // JSON has no NaN or infinity: the library would write null, which reads back as an
            // empty variant.
            if (!std::isfinite(d)) throw Exception("a real that is not finite cannot be sent");
            return d;
        }
        case 4:
            return Cp1251ToUtf8(std::get<std::string>(v.value));
        default: {
            Json array = Json::array();
            for (const Variant& element : std::get<VariantArray>(v.value))
                array.push_back(VariantToJson(element));
            return array;
        }
    }
}

namespace {

// `depth` counts the arrays around j; checked before going down.
Variant FromJson(const Json& j, int depth) {
    switch (j.type()) {
        case Json::value_t::null:
            return {};
        case Json::value_t::boolean:
            return Variant(j.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return IntegerFromJson(j);
        case Json::value_t::number_float:
            return Variant(j.get<double>());
        case Json::value_t::string:
            return Variant(Utf8ToCp1251(j.get_ref<const std::string&>()));
        case Json::value_t::array: {
            // The outermost array is at depth 0, so 32 levels pass and the 33rd throws. An
            // answer's argument list is itself a level, which leaves 31 for each argument.
            if (depth >= kMaxDepth)
                throw Exception("arrays nested deeper than " + std::to_string(kMaxDepth) +
                                " levels");
            VariantArray array;
            array.reserve(j.size());
            for (const Json& element : j) array.push_back(FromJson(element, depth + 1));
            return Variant(std::move(array));
        }
        default:
            throw Exception(std::string("a JSON ") + j.type_name() + " is not a variant");
    }
}

}  // namespace

Variant VariantFromJson(const Json& j) {
    return FromJson(j, 0);
}

std::string EncodeCall(std::string_view method, const std::vector<Variant>& args) {
    Json request = Json::object();
    request["method"] = std::string(method);
    request["args"] = VariantToJson(Variant(args));
    return request.dump();
}

Variant DecodeAnswer(std::string_view line, std::vector<Variant>& args) {
    Json answer;
    try {
        answer = Json::parse(line);
    } catch (const Json::exception& e) {
        throw Exception(std::string("not JSON (") + e.what() + ")");
    }
    if (!answer.is_object()) throw Exception("not a JSON object");
    // Looked at before the result, so an answer carrying both counts as an error.
    if (const auto error = answer.find("error"); error != answer.end()) {
        if (!error->is_string()) throw Exception("\"error\" is not a string");
        throw EStationServerError(Utf8ToCp1251(error->get_ref<const std::string&>()));
    }
    const auto result = answer.find("result");
    // A null result is still found and gives an empty variant; only a missing key throws.
    if (result == answer.end()) throw Exception("neither \"result\" nor \"error\"");
    Variant value = VariantFromJson(*result);
    if (const auto out = answer.find("args"); out != answer.end()) {
        if (!out->is_array() || out->size() != args.size()) {
            throw Exception("\"args\" is not an array of " + std::to_string(args.size()) +
                            " arguments");
        }
        // Decoded whole into a temporary, so a bad third argument cannot leave the first two
        // overwritten. The array check above guarantees that std::get finds an array.
        Variant written = VariantFromJson(*out);
        args = std::move(std::get<VariantArray>(written.value));
    }
    return value;
}

}  // namespace ormisto
