#include "sim_config.h"

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace ormisto::sim {

namespace {

// The message carries the path built by the callers, as in "config dispensers[0].nozzles[1]: ...".
// Being noreturn, it lets callers use the checked value straight afterwards.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("config " + where + ": " + what);
}

// Typos in a test's configuration should fail loudly rather than be ignored.
void OnlyKeys(const Json& j, const std::string& where, std::initializer_list<const char*> keys) {
    // Checked first because the lookups that follow expect an object.
    if (!j.is_object()) Fail(where, "must be an object");
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (const char* k : keys) known = known || key == k;
        if (!known) Fail(where, "unknown key \"" + key + "\"");
    }
}

// The pointer leads into j and is good only while j lives unchanged. A key that is present with
// the value null is still found, so it fails the caller's type check instead of counting as
// absent.
const Json* Find(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Required means present, not filled: an empty string passes. An optional key that is missing
// reads the same as an empty string.
std::string Text(const Json& j, const char* key, const std::string& where, bool required) {
    const Json* v = Find(j, key);
    if (v == nullptr) {
        if (required) Fail(where, std::string("\"") + key + "\" is missing");
        return {};
    }
    if (!v->is_string()) Fail(where, std::string("\"") + key + "\" must be a string");
    return v->get<std::string>();
}

int32_t Integer(const Json& j, const char* key, const std::string& where, int32_t fallback) {
    const Json* v = Find(j, key);
    if (v == nullptr) return fallback;
    // The range is checked before get, which would narrow silently: 2147483648 is refused rather
    // than wrapped. A number written with a fraction, such as 2.0, is not an integer here.
    if (!v->is_number_integer() || *v < std::numeric_limits<int32_t>::min() ||
        *v > std::numeric_limits<int32_t>::max())
        Fail(where, std::string("\"") + key + "\" must be a 32-bit integer");
    return v->get<int32_t>();
}

bool Flag(const Json& j, const char* key, const std::string& where) {
    const Json* v = Find(j, key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) Fail(where, std::string("\"") + key + "\" must be true or false");
    return v->get<bool>();
}

const Json& List(const Json& j, const char* key, const std::string& where) {
    // Static so that the reference returned for a missing key stays valid after the call;
    // otherwise the reference leads into j.
    static const Json kEmpty = Json::array();
    const Json* v = Find(j, key);
    if (v == nullptr) return kEmpty;
    if (!v->is_array()) Fail(where, std::string("\"") + key + "\" must be an array");
    return *v;
}

bool IsKey(const std::string& key) {
    if (key.size() != 16) return false;
    // The cast is needed because isxdigit is undefined for negative char values. Both letter cases
    // pass, and the key is stored as written.
    for (char c : key)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

Account ParseAccount(const Json& j, std::size_t index) {
    const std::string where = "accounts[" + std::to_string(index) + "]";
    OnlyKeys(j, where, {"key", "pin", "number", "limits", "limit", "unlimited", "exhausted"});
    Account a;
    a.key = Text(j, "key", where, true);
    if (!IsKey(a.key)) Fail(where, "\"key\" must be 16 hex digits");
    a.pin = Text(j, "pin", where, false);
    // Without a number the account gets its position in the list, so the third account is number
    // 2.
    a.number = Integer(j, "number", where, static_cast<int32_t>(index));
    if (a.number < 0) Fail(where, "\"number\" must be 0 or more");
    a.otherFuelsLimit = Integer(j, "limit", where, 0);
    if (const Json* limits = Find(j, "limits")) {
        if (!limits->is_object()) Fail(where, "\"limits\" must be an object of fuel names");
        for (const auto& [fuel, limit] : limits->items()) {
            if (!limit.is_number_integer() || limit < std::numeric_limits<int32_t>::min() ||
                limit > std::numeric_limits<int32_t>::max())
                Fail(where, "limit of " + fuel + " must be a 32-bit integer");
            a.limits[fuel] = limit.get<int32_t>();
        }
    }
    const bool unlimited = Flag(j, "unlimited", where);
    const bool exhausted = Flag(j, "exhausted", where);
    // The two flags stand for opposite limits, so setting both has no sensible meaning.
    if (unlimited && exhausted) Fail(where, "an account is not unlimited and exhausted at once");
    if (unlimited || exhausted) {
        // Per-fuel limits are dropped so that the flag's constant is the one limit left. They have
        // been checked by then, so a malformed limit is refused even beside a flag.
        a.limits.clear();
        a.otherFuelsLimit = unlimited ? kUnlimitedLimit : kExhaustedLimit;
    }
    return a;
}

Fuel ParseFuel(const Json& j, std::size_t index) {
    const std::string where = "fuels[" + std::to_string(index) + "]";
    OnlyKeys(j, where, {"code", "name"});
    // The code is kept as JSON and not converted, so "95" and 95 remain a string and a number.
    const Json* code = Find(j, "code");
    if (code == nullptr || !(code->is_string() || code->is_number_integer()))
        Fail(where, "\"code\" must be a string or an integer");
    return Fuel{*code, Text(j, "name", where, true)};
}

Dispenser ParseDispenser(const Json& j, std::size_t index) {
    const std::string where = "dispensers[" + std::to_string(index) + "]";
    OnlyKeys(j, where, {"name", "lockedByStation", "nozzles"});
    Dispenser d;
    d.name = Text(j, "name", where, false);
    // An empty name is treated like a missing one; the default counts from 1, so index 0 becomes
    // "TRK 1".
    if (d.name.empty()) d.name = "TRK " + std::to_string(index + 1);
    d.lockedByStation = Flag(j, "lockedByStation", where);
    const Json& nozzles = List(j, "nozzles", where);
    for (std::size_t n = 0; n < nozzles.size(); ++n) {
        const std::string at = where + ".nozzles[" + std::to_string(n) + "]";
        OnlyKeys(nozzles[n], at, {"fuel", "value"});
        const Json* fuel = Find(nozzles[n], "fuel");
        if (fuel == nullptr || !(fuel->is_string() || fuel->is_number_integer()))
            Fail(at, "\"fuel\" must be a fuel code");
        const Json* value = Find(nozzles[n], "value");
        // Whole numbers are accepted too and read as double; a missing value becomes 0.0.
        if (value != nullptr && !value->is_number()) Fail(at, "\"value\" must be a number");
        d.nozzles.push_back(Nozzle{*fuel, value != nullptr ? value->get<double>() : 0.0});
    }
    return d;
}

// Category and id both fall back to 4 when left out; the name has no default.
PaymentKind ParsePaymentKind(const Json& j, std::size_t index) {
    const std::string where = "paymentKinds[" + std::to_string(index) + "]";
    OnlyKeys(j, where, {"category", "id", "name"});
    return PaymentKind{Integer(j, "category", where, 4), Integer(j, "id", where, 4),
                       Text(j, "name", where, true)};
}

std::set<std::string> Names(const Json& j, const std::string& where) {
    if (!j.is_array()) Fail(where, "must be an array of method names");
    // A set, so a method listed twice counts once.
    std::set<std::string> names;
    for (const Json& name : j) {
        if (!name.is_string()) Fail(where, "must be an array of method names");
        names.insert(name.get<std::string>());
    }
    return names;
}

// Builds a map from method name to a setting. The accepts check runs before get, so a wrong value
// is reported with its full path, such as "faults.delayMs.LockTrk", instead of a bare JSON type
// error.
template <class Value, class Accepts>
std::map<std::string, Value> ByName(const Json& j, const std::string& where, Accepts accepts) {
    if (!j.is_object()) Fail(where, "must be an object keyed by method name");
    std::map<std::string, Value> out;
    for (const auto& [name, value] : j.items()) {
        if (!accepts(value)) Fail(where + "." + name, "has the wrong kind");
        out[name] = value.template get<Value>();
    }
    return out;
}

Faults ParseFaults(const Json& j) {
    OnlyKeys(j, "faults",
             {"hang", "close", "lose", "error", "raw", "delayMs", "extra", "wrongId", "noId",
              "trickleMs", "once", "twiceMs"});
    Faults f;
    if (const Json* v = Find(j, "hang")) f.hang = Names(*v, "faults.hang");
    if (const Json* v = Find(j, "close")) f.close = Names(*v, "faults.close");
    if (const Json* v = Find(j, "lose")) f.lose = Names(*v, "faults.lose");
    const auto isText = [](const Json& v) { return v.is_string(); };
    const auto isDelay = [](const Json& v) { return v.is_number_unsigned() && v <= 600000; };
    if (const Json* v = Find(j, "error")) f.error = ByName<std::string>(*v, "faults.error", isText);
    if (const Json* v = Find(j, "raw")) f.raw = ByName<std::string>(*v, "faults.raw", isText);
    if (const Json* v = Find(j, "delayMs")) f.delayMs = ByName<int>(*v, "faults.delayMs", isDelay);
    if (const Json* v = Find(j, "extra")) f.extra = ByName<std::string>(*v, "faults.extra", isText);
    if (const Json* v = Find(j, "wrongId")) f.wrongId = Names(*v, "faults.wrongId");
    if (const Json* v = Find(j, "noId")) f.noId = Names(*v, "faults.noId");
    if (const Json* v = Find(j, "once")) f.once = Names(*v, "faults.once");
    const auto isInterval = [](const Json& v) {
        return v.is_number_unsigned() && v >= 1 && v <= 600000;
    };
    if (const Json* v = Find(j, "trickleMs"))
        f.trickleMs = ByName<int>(*v, "faults.trickleMs", isInterval);
    if (const Json* v = Find(j, "twiceMs")) f.twiceMs = ByName<int>(*v, "faults.twiceMs", isDelay);
    return f;
}

// Reads, for each method, which argument positions get a replacement value. JSON keys are strings,
// so the positions have to be parsed from text.
std::map<std::string, std::map<std::size_t, Json>> ParseAnswerArgs(const Json& j) {
    if (!j.is_object()) Fail("answerArgs", "must be an object keyed by method name");
    std::map<std::string, std::map<std::size_t, Json>> out;
    for (const auto& [method, changes] : j.items()) {
        if (!changes.is_object())
            Fail("answerArgs." + method, "must map argument indices to values");
        for (const auto& [index, value] : changes.items()) {
            std::size_t used = 0;
            std::size_t at = 0;
            try {
                at = std::stoul(index, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoul stops at the first character that is not a digit: "2x" leaves used = 1 against
            // a size of 2 and is refused. An empty key makes stoul throw, which ends here with
            // used = 0.
            if (used == 0 || used != index.size())
                Fail("answerArgs." + method, "\"" + index + "\" is not an argument index");
            out[method][at] = value;
        }
    }
    return out;
}

}  // namespace

// Lists keep their order, and a section that is left out stays empty.
Config ParseConfig(const Json& j) {
    OnlyKeys(j, "",
             {"accounts", "fuels", "dispensers", "paymentKinds", "paramVedom", "azsConfig",
              "answerArgs", "faults"});
    Config c;
    const Json& accounts = List(j, "accounts", "");
    for (std::size_t i = 0; i < accounts.size(); ++i)
        c.accounts.push_back(ParseAccount(accounts[i], i));
    const Json& fuels = List(j, "fuels", "");
    for (std::size_t i = 0; i < fuels.size(); ++i) c.fuels.push_back(ParseFuel(fuels[i], i));
    const Json& dispensers = List(j, "dispensers", "");
    for (std::size_t i = 0; i < dispensers.size(); ++i)
        c.dispensers.push_back(ParseDispenser(dispensers[i], i));
    const Json& kinds = List(j, "paymentKinds", "");
    for (std::size_t i = 0; i < kinds.size(); ++i)
        c.paymentKinds.push_back(ParsePaymentKind(kinds[i], i));
    // These two are copied as they are, whatever kind of JSON they hold; left out, Config's own
    // defaults stand.
    if (const Json* v = Find(j, "paramVedom")) c.paramVedom = *v;
    if (const Json* v = Find(j, "azsConfig")) c.azsConfig = *v;
    if (const Json* v = Find(j, "answerArgs")) c.answerArgs = ParseAnswerArgs(*v);
    if (const Json* v = Find(j, "faults")) c.faults = ParseFaults(*v);
    return c;
}

Config ReadConfigFile(const std::string& path) {
    // No path means a configuration with every section left out, not an error.
    if (path.empty()) return ParseConfig(Json::object());
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Malformed JSON throws the library's parse error, not the runtime_error of Fail; both derive
    // from std::exception, which the programs' main functions catch.
    return ParseConfig(Json::parse(in));
}

}  // namespace ormisto::sim
