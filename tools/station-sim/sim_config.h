#pragma once
// The simulated station: what station-sim knows, read from its JSON
// configuration (format in station_sim_runner.h). All texts are UTF-8 here.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ormisto::sim {

using Json = nlohmann::json;

// The limit "GetVedomLimit" gives an unlimited account and an exhausted one.
inline constexpr int32_t kUnlimitedLimit = 2000000;
inline constexpr int32_t kExhaustedLimit = -1;

struct Account {
    std::string key;  // 16 hex digits, compared without regard to case
    std::string pin;
    int32_t number = 0;                     // what "GetVedomiButton" answers, 0 or more
    std::map<std::string, int32_t> limits;  // by fuel name
    int32_t otherFuelsLimit = 0;            // fuels not in limits
};

struct Fuel {
    Json code;  // as the server gives it: text or number
    std::string name;
};

struct Nozzle {
    Json fuel;  // the fuel's code
    double value = 0.0;
};

struct Dispenser {
    std::string name;
    bool lockedByStation = false;
    std::vector<Nozzle> nozzles;  // nozzle n is nozzles[n - 1]
};

struct PaymentKind {
    int32_t category = 4;
    int32_t id = 4;
    std::string name;
};

// Faults and answers by method name, or for "GetPaymentValue" also by request
// name ("GetVedomiButton", ...).
struct Faults {
    std::set<std::string> hang;   // never answered
    std::set<std::string> close;  // the connection is closed instead
    std::set<std::string> lose;   // carried out, then the connection closed instead of the answer
    std::map<std::string, std::string> error;  // answered {"error": text}
    std::map<std::string, std::string> raw;    // answered with this line as it is
    std::map<std::string, int> delayMs;        // answered after this many ms
    std::map<std::string, std::string> extra;  // this line follows the answer
    std::set<std::string> wrongId;             // the answer echoes another request's id
    std::set<std::string> noId;                // the answer echoes no id
    std::map<std::string, int> trickleMs;      // one blank every this many ms, no line end
    std::set<std::string> once;                // faults hit the first call of these only
    std::map<std::string, int> twiceMs;        // the answer sent again this many ms later
};

struct Config {
    std::vector<Account> accounts;
    std::vector<Fuel> fuels;
    std::vector<Dispenser> dispensers;
    std::vector<PaymentKind> paymentKinds;
    std::optional<Json> paramVedom;  // answer of "GetParamVedom"; else [order number]
    std::optional<Json> azsConfig;   // answer of "GetAZSConfig" as it is; else built
    std::map<std::string, std::map<std::size_t, Json>> answerArgs;  // by-reference changes
    Faults faults;
};

// The configuration file at `path` (an empty path: the empty configuration);
// throws std::runtime_error naming the file when it cannot be read or parsed.
Config ReadConfigFile(const std::string& path);

// Throws std::runtime_error naming the faulty entry.
Config ParseConfig(const Json& j);

}  // namespace ormisto::sim
