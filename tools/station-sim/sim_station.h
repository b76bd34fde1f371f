#pragma once
// The simulated station server's answers: the calls of the station-server
// interface served from a Config, with the faults it asks for. No I/O here.

#include <optional>
#include <set>
#include <string>

#include "sim_config.h"

namespace ormisto::sim {

struct Outcome {
    enum class Kind { Answer, Silence, Close };
    Kind kind = Kind::Answer;
    std::string line;  // the answer line without its line end (Answer only)
    int delayMs = 0;
};

class Station {
  public:
    explicit Station(Config config);

    // One call as it came: method and arguments. Bad arguments get an error answer.
    Outcome Call(const std::string& method, const Json& args);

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

    Config config_;
    std::set<std::size_t> lockedForPlugin_;
    int orderNumber_ = 0;
};

}  // namespace ormisto::sim
