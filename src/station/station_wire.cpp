/*
 * Translates station calls between variants and single JSON lines, keeping no state between calls.
 * EncodeCall turns the arguments into JSON through ToJson. On the way back ParseAnswer checks a
 * line and takes it apart without touching the caller's arguments, and TakeAnswer then applies the
 * result, so a caller can compare the id in between. Strings change between Windows-1251 and UTF-8
 * as they cross, and nesting is bounded both while parsing and in the recursive walks.
 */
#include "station/station_wire.h"

#include <cmath>
#include <limits>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

using Json = nlohmann::json;

// The answer object and its "args" array come on top of a variant's own arrays.
constexpr int kMaxLineDepth = kMaxVariantDepth + 2;

std::string TooDeep() {
    return std::string("массивы вложены глубже "_cp) + std::to_string(kMaxVariantDepth) +
           std::string(" уровней"_cp);
}

Variant IntegerFromJson(const Json& j) {
    // Only integers within 32 bits are integers of the variant; the wire has no
    // wider kind, so a larger one is a fault of the sender, not a real.
    if (j.is_number_unsigned()) {
        // The parser stores a non-negative integer as unsigned and a negative one as signed, hence
        // two branches. 2147483647 and -2147483648 pass; 2147483648 falls through to the throw.
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max()))
            return Variant(static_cast<int32_t>(u));
    } else {
        const auto i = j.get<std::int64_t>();
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
            return Variant(static_cast<int32_t>(i));
    }
    throw Exception(std::string("целое "_cp) + j.dump() + std::string(" за пределами 32 бит"_cp));
}

// `depth` counts the arrays around v; the bound is checked before going down,
// so that a hostile value never takes the walk deep.
Json ToJson(const Variant& v, int depth) {
    // The case numbers are positions in Variant::Value, with the array (5) taken by default;
    // reordering the alternatives there means changing them here.
    switch (v.value.index()) {
        case 0:
            return nullptr;
        case 1:
            return std::get<bool>(v.value);
        case 2:
            return std::get<int32_t>(v.value);
        case 3: {
            const double d = std::get<double>(v.value);
            // The JSON library would write such a real as null, and the receiver would read it as
            // an empty variant.
            if (!std::isfinite(d))
                throw Exception(
                    std::string("бесконечное или нечисловое вещественное не отправить"_cp));
            return d;
        }
        case 4:
            return Cp1251ToUtf8(std::get<std::string>(v.value));
        default: {
            // The outermost array is met at depth 0, so 32 nested arrays pass and the 33rd is
            // refused.
            if (depth >= kMaxVariantDepth)
                throw Exception(TooDeep() + std::string(": не отправить"_cp));
            Json array = Json::array();
            for (const Variant& element : std::get<VariantArray>(v.value))
                array.push_back(ToJson(element, depth + 1));
            return array;
        }
    }
}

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
            if (depth >= kMaxVariantDepth) throw Exception(TooDeep());
            VariantArray array;
            array.reserve(j.size());
            for (const Json& element : j) array.push_back(FromJson(element, depth + 1));
            return Variant(std::move(array));
        }
        default:
            throw Exception(std::string("JSON-значение "_cp) + j.type_name() +
                            std::string(" не является вариантом"_cp));
    }
}

// The parser keeps its own nesting on the heap, but a deep tree would still be
// walked recursively afterwards; refusing it while parsing also spares building it.
Json ParseLine(std::string_view line) {
    const auto bounded = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start;
        // Depth here counts the containers already open: the answer object is at 0, "args" at 1
        // and an argument's own outermost array at 2. The limit of 34 therefore admits 32 arrays
        // in an argument. A "result" array starts at 1, so 33 levels pass here and are refused
        // later by FromJson.
        if (opens && depth >= kMaxLineDepth) throw Exception(TooDeep());
        return true;
    };
    try {
        return Json::parse(line, bounded);
    } catch (const Json::exception& e) {
        throw Exception(std::string("не JSON ("_cp) + e.what() + ")");
    }
}

std::optional<uint64_t> IdOf(const Json& answer) {
    const auto id = answer.find("id");
    if (id == answer.end()) return std::nullopt;
    // A missing id is accepted, but one that is present must be a non-negative integer: null, -1,
    // "7" and 7.0 all throw.
    if (!id->is_number_unsigned()) throw Exception(std::string("\"id\" не номер запроса"_cp));
    return id->get<uint64_t>();
}

Json RequestObject(std::string_view method, const std::vector<Variant>& args) {
    Json request = Json::object();
    request["method"] = std::string(method);
    Json list = Json::array();
    for (const Variant& arg : args) list.push_back(ToJson(arg, 0));
    request["args"] = std::move(list);
    return request;
}

}  // namespace

Json VariantToJson(const Variant& v) {
    return ToJson(v, 0);
}

Variant VariantFromJson(const Json& j) {
    return FromJson(j, 0);
}

std::string EncodeCall(std::string_view method, const std::vector<Variant>& args) {
    // dump without an indent writes no line breaks, and those inside strings are escaped, so a
    // request stays on one line whatever its arguments hold.
    return RequestObject(method, args).dump();
}

std::string EncodeCall(std::string_view method, const std::vector<Variant>& args, uint64_t id) {
    Json request = RequestObject(method, args);
    request["id"] = id;
    return request.dump();
}

Answer ParseAnswer(std::string_view line) {
    const Json answer = ParseLine(line);
    if (!answer.is_object()) throw Exception(std::string("не объект JSON"_cp));
    Answer out;
    out.id = IdOf(answer);
    // An error wins over a "result" or "args" beside it, which are then not looked at. "error":
    // null is not taken as absence of an error; it throws.
    if (const auto error = answer.find("error"); error != answer.end()) {
        if (!error->is_string()) throw Exception(std::string("\"error\" не строка"_cp));
        out.error = Utf8ToCp1251(error->get_ref<const std::string&>());
        return out;
    }
    // Required even when the call has no value to give; null serves then and becomes an empty
    // variant.
    const auto result = answer.find("result");
    if (result == answer.end()) throw Exception(std::string("нет ни \"result\", ни \"error\""_cp));
    out.result = VariantFromJson(*result);
    if (const auto written = answer.find("args"); written != answer.end()) {
        if (!written->is_array()) throw Exception(std::string("\"args\" не массив"_cp));
        VariantArray args;
        args.reserve(written->size());
        for (const Json& arg : *written) args.push_back(FromJson(arg, 0));
        out.args = std::move(args);
    }
    return out;
}

Variant TakeAnswer(Answer answer, std::vector<Variant>& args) {
    // The text ends up in log records and message boxes: a line break in it
    // must not start a record of its own.
    if (answer.error) throw EStationServerError(PrintableForLog(*answer.error));
    // Without "args" in the answer the caller's arguments stay as they were sent.
    if (answer.args) {
        // Checked before the assignment, so a wrong count, such as 3 values for a call of 2,
        // leaves the arguments untouched.
        if (answer.args->size() != args.size()) {
            throw Exception(std::string("\"args\" не массив из "_cp) + std::to_string(args.size()) +
                            std::string(" аргументов"_cp));
        }
        // Replaces the vector's contents as a whole; references to its earlier elements are not
        // valid afterwards.
        args = std::move(*answer.args);
    }
    // The explicit move is needed because a member of a parameter is not moved from implicitly on
    // return; a large array would be copied.
    return std::move(answer.result);
}

Variant DecodeAnswer(std::string_view line, std::vector<Variant>& args) {
    return TakeAnswer(ParseAnswer(line), args);
}

}  // namespace ormisto
