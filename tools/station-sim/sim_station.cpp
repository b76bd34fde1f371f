/*
 * Answers a call from the Config, with the faults it asks for, and keeps the state that outlasts a
 * call: locked dispensers, spent fault names and the order counter. Call settles the faults first;
 * if none of them replaces the answer, Dispatch picks the handler, which checks its arguments
 * before using them. Handlers report a bad call by throwing CallError, which Call turns into an
 * error answer. Faults are looked up by method name or, for GetPaymentValue, by the request name
 * inside its arguments as well.
 */
#include "sim_station.h"

#include <cctype>
#include <initializer_list>
#include <stdexcept>

namespace ormisto::sim {

namespace {

// A call that gets an error answer with this text.
class CallError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Kind { Integer, Number, Boolean, String, Array, Any };

// An integer also passes as a Number, but not the other way round: 5 matches both, 5.0 only
// Number.
bool Matches(Kind kind, const Json& v) {
    switch (kind) {
        case Kind::Integer:
            return v.is_number_integer();
        case Kind::Number:
            return v.is_number();
        case Kind::Boolean:
            return v.is_boolean();
        case Kind::String:
            return v.is_string();
        case Kind::Array:
            return v.is_array();
        case Kind::Any:
            return true;
    }
    return false;
}

const char* KindText(Kind kind) {
    switch (kind) {
        case Kind::Integer:
            return "an integer";
        case Kind::Number:
            return "a number";
        case Kind::Boolean:
            return "true or false";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Any:
            return "anything";
    }
    return "";
}

// Handlers convert arguments without further type checks, so this must run first. The count must
// match exactly, and positions in the messages start at 0. For a GetPaymentValue request the list
// includes the request name itself.
void CheckArgs(const std::string& what, const Json& args, std::initializer_list<Kind> kinds) {
    if (args.size() != kinds.size()) {
        throw CallError(what + ": expected " + std::to_string(kinds.size()) + " arguments, got " +
                        std::to_string(args.size()));
    }
    std::size_t i = 0;
    for (Kind kind : kinds) {
        if (!Matches(kind, args[i]))
            throw CallError(what + ": argument " + std::to_string(i) + " must be " +
                            KindText(kind));
        ++i;
    }
}

// Ignores case, so "ab12" equals "AB12". The casts are needed because tolower is undefined for
// negative char values.
bool SameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The request's own entry wins over the method's. With 100 under "GetPaymentValue" and 5 under
// "GetVedomLimit", a GetVedomLimit request gets 5 and other requests get 100. The result points
// into the map, and is null if neither name is there.
template <class Map>
const typename Map::mapped_type* Lookup(const Map& map, const std::string& request,
                                        const std::string& method) {
    if (!request.empty())
        if (const auto it = map.find(request); it != map.end()) return &it->second;
    const auto it = map.find(method);
    return it == map.end() ? nullptr : &it->second;
}

// A set has no values to choose between, so either name being present is enough.
bool Named(const std::set<std::string>& names, const std::string& request,
           const std::string& method) {
    return (!request.empty() && names.count(request) != 0) || names.count(method) != 0;
}

std::string Line(Json answer, const Json& id) {
    // A null id is left out rather than sent as null.
    if (!id.is_null()) answer["id"] = id;
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ErrorLine(const std::string& text, const Json& id) {
    return Line(Json{{"error", text}}, id);
}

// A raw line stays as it is, but one that looks like an answer object without
// an id gets the request's: a raw answer is still the answer to its request.
// Put in as text, since a raw line may be too deep or too long to rebuild.
std::string WithId(const std::string& raw, const Json& id) {
    // For id 7, {"result":1} becomes {"id":7,"result":1}. The search for "id" covers the whole
    // text, so a nested one also leaves the line unchanged.
    if (id.is_null() || raw.empty() || raw.front() != '{' ||
        raw.find("\"id\"") != std::string::npos)
        return raw;
    const std::string key = "\"id\":" + id.dump();
    // If the first character after the brace that is not a blank is the closing brace, the object
    // is empty and a comma would make it invalid: {} becomes {"id":7}.
    const bool empty = raw.find_first_not_of(" \t", 1) == raw.find('}');
    return "{" + key + (empty ? "" : ",") + raw.substr(1);
}

}  // namespace

Station::Station(Config config) : config_(std::move(config)) {}

// A badly formed GetPaymentValue gives an empty name here instead of an error; the fault lookups
// then use the method name, and Dispatch reports the problem.
std::string Station::RequestName(const std::string& method, const Json& args) {
    if (method == "GetPaymentValue" && args.is_array() && args.size() == 2 && args[1].is_array() &&
        !args[1].empty() && args[1][0].is_string())
        return args[1][0].get<std::string>();
    return {};
}

// Being named in noId wins over wrongId. A wrong id is the next number for an unsigned one, so 7
// becomes 8, and otherwise a string: -1 becomes "not -1".
Json Station::AnswerId(const Faults& faults, const std::string& request, const std::string& method,
                       const Json& id) {
    if (id.is_null() || Named(faults.noId, request, method)) return nullptr;
    if (!Named(faults.wrongId, request, method)) return id;
    return id.is_number_unsigned() ? Json(id.get<std::uint64_t>() + 1) : Json("not " + id.dump());
}

// Asking also marks the name as used, so this must run exactly once per call. The first call
// inserts the name and gets false, so its faults apply; later ones get true. A request name listed
// in "once" is spent separately from its method.
bool Station::FaultsSpent(const std::string& request, const std::string& method) {
    const std::set<std::string>& once = config_.faults.once;
    const std::string name = !request.empty() && once.count(request) != 0 ? request
                             : once.count(method) != 0                    ? method
                                                                          : std::string();
    if (name.empty()) return false;
    return !faultsSpent_.insert(name).second;
}

// Silence, close, lose and trickle end the call here, in that order of precedence. Delay, extra
// and repeat only add to an answer, whichever way it is made. A raw line wins over a configured
// error, and both win over the real answer. Apart from lose, a fault that replaces the answer
// skips Dispatch, so it changes no locks or order numbers.
Outcome Station::Call(const std::string& method, const Json& args, const Json& requestId) {
    const std::string request = RequestName(method, args);
    // Static because faults may refer to it for the rest of the call.
    static const Faults kNone;
    const Faults& faults = FaultsSpent(request, method) ? kNone : config_.faults;
    const Json id = AnswerId(faults, request, method, requestId);
    Outcome out;
    if (Named(faults.hang, request, method)) {
        out.kind = Outcome::Kind::Silence;
        return out;
    }
    if (Named(faults.close, request, method)) {
        out.kind = Outcome::Kind::Close;
        return out;
    }
    // The server did what it was asked; only its answer never reaches the client.
    if (Named(faults.lose, request, method)) {
        Json written = args;
        try {
            Dispatch(method, written);
        } catch (const CallError&) {  // NOLINT(bugprone-empty-catch): the answer is lost anyway
        }
        out.kind = Outcome::Kind::Close;
        return out;
    }
    if (const int* every = Lookup(faults.trickleMs, request, method)) {
        out.kind = Outcome::Kind::Trickle;
        out.trickleMs = *every;
        return out;
    }
    if (const int* delay = Lookup(faults.delayMs, request, method)) out.delayMs = *delay;
    if (const std::string* extra = Lookup(faults.extra, request, method)) out.extra = *extra;
    if (const int* again = Lookup(faults.twiceMs, request, method)) out.againMs = *again;
    if (const std::string* raw = Lookup(faults.raw, request, method)) {
        out.line = WithId(*raw, id);
        return out;
    }
    if (const std::string* error = Lookup(faults.error, request, method)) {
        out.line = ErrorLine(*error, id);
        return out;
    }
    try {
        Json written = args;
        Json result = Dispatch(method, written);
        // Applied after Dispatch, so the replaced values appear in the answer without influencing
        // the result. Unlike the faults, a request name here does not fall back to its method.
        ApplyAnswerArgs(request.empty() ? method : request, written);
        out.line = Line(Json{{"result", std::move(result)}, {"args", std::move(written)}}, id);
    } catch (const CallError& e) {
        out.line = ErrorLine(e.what(), id);
    }
    return out;
}

void Station::ApplyAnswerArgs(const std::string& name, Json& args) const {
    const auto it = config_.answerArgs.find(name);
    if (it == config_.answerArgs.end()) return;
    // Positions past the end are ignored, so the list never grows. For GetPaymentValue they count
    // in the outer arguments, where 1 is the whole inner array.
    for (const auto& [index, value] : it->second)
        if (index < args.size()) args[index] = value;
}

Json Station::Dispatch(const std::string& method, Json& args) {
    if (method == "GetPaymentValue") {
        CheckArgs(method, args, {Kind::Integer, Kind::Array});
        return PaymentValue(args[1]);
    }
    if (method == "LockTrk") return LockTrk(args);
    if (method == "UnLockTrk") return UnLockTrk(args);
    if (method == "CommandTrkEx2") return CommandTrkEx2(args);
    if (method == "GetAZSConfig") {
        CheckArgs(method, args, {});
        // A configured answer is returned as it stands, in place of the one built from the other
        // settings.
        return config_.azsConfig ? *config_.azsConfig : BuildAzsConfig();
    }
    throw CallError("unknown method " + method);
}

const Account* Station::FindAccount(const std::string& key) const {
    // If two accounts have keys that differ only in case, the first one wins.
    for (const Account& a : config_.accounts)
        if (SameKey(a.key, key)) return &a;
    return nullptr;
}

Json Station::PaymentValue(const Json& p) {
    if (p.empty() || !p[0].is_string()) throw CallError("GetPaymentValue: no request name");
    const std::string name = p[0].get<std::string>();
    if (name == "GetVedomiButton") {
        CheckArgs(name, p, {Kind::String, Kind::String, Kind::String});
        const Account* a = FindAccount(p[1].get<std::string>());
        // An unknown key gives -1 and a wrong PIN -2, as results and not as error answers.
        if (a == nullptr) return -1;
        // Consoles that do not ask for a PIN send an empty one: the key alone
        // identifies the account then.
        const std::string pin = p[2].get<std::string>();
        return pin.empty() || a->pin == pin ? a->number : -2;
    }
    if (name == "GetVedomLimit") {
        CheckArgs(name, p, {Kind::String, Kind::String, Kind::String});
        const Account* a = FindAccount(p[1].get<std::string>());
        if (a == nullptr) return 0;
        const auto limit = a->limits.find(p[2].get<std::string>());
        // A fuel without a limit of its own gets the account's general one; an unknown account got
        // 0 above.
        return limit != a->limits.end() ? limit->second : a->otherFuelsLimit;
    }
    if (name == "GetParamVedom") {
        CheckArgs(name, p, {Kind::String, Kind::String, Kind::Number});
        if (config_.paramVedom) return *config_.paramVedom;
        // Counts up before use, so the first order is 1. A configured paramVedom does not advance
        // the counter.
        return Json::array({++orderNumber_});
    }
    if (name == "SetManualSelect") {
        CheckArgs(name, p, {Kind::String, Kind::Boolean});
        return nullptr;
    }
    throw CallError("GetPaymentValue: unknown request " + name);
}

// Takes an index from 0, whereas BuildAzsConfig numbers dispensers from 1: the one listed as 1 is
// index 0 here. The value must already have been checked to be an integer.
const Dispenser& Station::DispenserAt(const Json& index) const {
    const auto t = index.get<long long>();
    if (t < 0 || static_cast<unsigned long long>(t) >= config_.dispensers.size())
        throw CallError("no dispenser with index " + std::to_string(t));
    return config_.dispensers[static_cast<std::size_t>(t)];
}

// A dispenser locked by the station, or already locked for the plug-in, is refused.
Json Station::LockTrk(const Json& args) {
    CheckArgs("LockTrk", args, {Kind::Integer, Kind::Integer});
    const Dispenser& d = DispenserAt(args[0]);
    // Converted after DispenserAt has ruled out negative values, which would wrap around in an
    // unsigned type.
    const auto t = args[0].get<std::size_t>();
    // A refusal is the result false, while an index out of range is an error answer.
    if (d.lockedByStation || lockedForPlugin_.count(t) != 0) return false;
    lockedForPlugin_.insert(t);
    return true;
}

Json Station::UnLockTrk(const Json& args) {
    CheckArgs("UnLockTrk", args, {Kind::Integer, Kind::Integer, Kind::Any});
    // Called for its range check alone.
    DispenserAt(args[0]);
    // Erasing an index that is not there does nothing, so unlocking twice succeeds. A lock held by
    // the station is not affected.
    lockedForPlugin_.erase(args[0].get<std::size_t>());
    return nullptr;
}

// Commands go only to a dispenser the plug-in holds locked, and name one of its nozzles.
Json Station::CommandTrkEx2(const Json& args) {
    CheckArgs("CommandTrkEx2", args,
              {Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer,
               Kind::Integer, Kind::Number, Kind::Integer, Kind::Any});
    // The dispenser is the second argument here, not the first as in LockTrk and UnLockTrk.
    const Dispenser& d = DispenserAt(args[1]);
    const auto t = args[1].get<std::size_t>();
    if (lockedForPlugin_.count(t) == 0)
        throw CallError("dispenser " + std::to_string(t) + " is not locked");
    const auto nozzle = args[2].get<long long>();
    // Nozzles count from 1, as in BuildAzsConfig: with two of them, 1 and 2 pass and 0 and 3 are
    // refused.
    if (nozzle < 1 || static_cast<unsigned long long>(nozzle) > d.nozzles.size())
        throw CallError("dispenser " + std::to_string(t) + " has no nozzle " +
                        std::to_string(nozzle));
    // An accepted command changes nothing in the station, and the dispenser stays locked.
    return nullptr;
}

// Elements 2 (fuel kinds), 3 (dispensers) and 10 (payment kinds) carry the
// station; the rest only fill the places a real server uses for other things.
Json Station::BuildAzsConfig() const {
    Json fuels = Json::array();
    for (const Fuel& f : config_.fuels) fuels.push_back({f.code, f.name, 0.0, 0, f.name});
    // Three trailing records that a reader must skip: a reader that does not
    // finds no catalogue entry named "" and fails.
    for (int i = 0; i < 3; ++i) fuels.push_back({"", "", 0.0, 0, ""});

    Json dispensers = Json::array();
    for (std::size_t k = 0; k < config_.dispensers.size(); ++k) {
        const Dispenser& d = config_.dispensers[k];
        // The count comes first, then one record per nozzle: two nozzles give [2, [fuel, 1, value,
        // 0], [fuel, 2, value, 0]].
        Json nozzles = Json::array({static_cast<int>(d.nozzles.size())});
        for (std::size_t n = 0; n < d.nozzles.size(); ++n)
            nozzles.push_back({d.nozzles[n].fuel, static_cast<int>(n + 1), d.nozzles[n].value, 0});
        dispensers.push_back({static_cast<int>(k + 1), d.name, 0, 0, std::move(nozzles)});
    }

    Json kinds = Json::array();
    for (const PaymentKind& p : config_.paymentKinds)
        kinds.push_back({p.category, p.id, Json::array({Json::array({p.name})})});

    // These four are elements 0 to 3. The loop adds empty arrays as 4 to 9, which puts the payment
    // kinds at 10, inside one more array.
    Json answer = Json::array({"station-sim", 0, std::move(fuels), std::move(dispensers)});
    for (int i = 4; i < 10; ++i) answer.push_back(Json::array());
    answer.push_back(Json::array({std::move(kinds)}));
    return answer;
}

}  // namespace ormisto::sim
