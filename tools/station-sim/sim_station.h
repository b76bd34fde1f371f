#pragma once
// The simulated station server's answers: the calls of the station-server
// interface served from a Config, with the faults it asks for. No I/O here.

#include <optional>
#include <set>
#include <string>

#include "sim_config.h"

namespace ormisto::sim {

struct Outcome {
    enum class Kind { Answer, Silence, Close, Trickle };
    Kind kind = Kind::Answer;
    std::string line;   // the answer line without its line end (Answer only)
    std::string extra;  // a line nobody asked for, sent right after it; empty: none
    int delayMs = 0;
    int trickleMs = 0;           // Trickle: one blank every this many ms, never a line end
    std::optional<int> againMs;  // the same answer line sent once more this many ms later
};

class Station {
  public:
    explicit Station(Config config);

    // One call as it came: method, arguments and the request's id (null: it
    // had none). Bad arguments get an error answer. The answer echoes the id.
    Outcome Call(const std::string& method, const Json& args, const Json& id);

    // "GetParamVedom" etc. for "GetPaymentValue", else empty.
    static std::string RequestName(const std::string& method, const Json& args);

    // The "GetAZSConfig" answer built from the configuration.
    Json BuildAzsConfig() const;

  private:
    Json Dispatch(const std::string& method, Json& args);
    Json PaymentValue(const Json& request);
    Json LockTrk(const Json& args);
    Json UnLockTrk(const Json& args);
    Json CommandTrkEx2(const Json& args);
    const Account* FindAccount(const std::string& key) const;
    const Dispenser& DispenserAt(const Json& index) const;
    void ApplyAnswerArgs(const std::string& name, Json& args) const;
    static Json AnswerId(const Faults& faults, const std::string& request,
                         const std::string& method, const Json& id);
    // True for a call whose name has its faults "once" and had its faulty call.
    bool FaultsSpent(const std::string& request, const std::string& method);

    Config config_;
    std::set<std::size_t> lockedForPlugin_;
    std::set<std::string> faultsSpent_;
    int orderNumber_ = 0;
};

}  // namespace ormisto::sim
