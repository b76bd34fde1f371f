#pragma once
// The station server as the dialogue asks it, in the test's own process: the
// accounts of StationConfig() answer key checks and limits as station-sim
// does, and every call is counted. What the dialogue does with an answer is
// tested here; the wire and the process are tested against station-sim.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "station/station_client.h"

namespace ormisto::test {

class AccountsStation final : public StationClient {
  public:
    struct Account {
        std::string pin;
        int32_t number;
        std::map<std::string, int32_t> limits;  // by fuel name, Windows-1251
        int32_t otherFuels = 0;
    };

    // The accounts of StationConfig(), numbered in their order.
    AccountsStation() {
        using namespace text_literals;
        const std::string petrol("АИ-95"_cp), diesel("ДТ"_cp);
        accounts_["00000A1B2C3D4E5F"] = {"1234", 0, {{petrol, 100}, {diesel, 500}}};
        accounts_["0000000000000002"] = {"1111", 1, {}, kUnlimited};
        accounts_["0000000000000003"] = {"2222", 2, {}, kExhausted};
        accounts_["0000000000000004"] = {"4444", 3, {}, 0};
    }

    std::shared_ptr<int> Calls() const { return calls_; }

    void Connect(Deadline) override {}
    void Disconnect() override {}
    std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                Deadline) override {
        ++*calls_;
        if (method != "GetPaymentValue" || args.size() < 2 || !args[1].IsArray()) return Variant();
        const VariantArray& request = args[1].AsArray();
        const std::string name = request.at(0).AsString();
        const auto account = accounts_.find(request.at(1).AsString());
        if (name == "GetVedomiButton") {
            if (account == accounts_.end()) return Variant(-1);
            const std::string pin = request.at(2).AsString();
            return Variant(pin.empty() || pin == account->second.pin ? account->second.number : -2);
        }
        if (name == "GetVedomLimit") {
            if (account == accounts_.end()) return Variant(0);
            const auto limit = account->second.limits.find(request.at(2).AsString());
            return Variant(limit != account->second.limits.end() ? limit->second
                                                                 : account->second.otherFuels);
        }
        return Variant();
    }

  private:
    // What station-sim answers for "unlimited" and "exhausted" accounts.
    static constexpr int32_t kUnlimited = 2000000;
    static constexpr int32_t kExhausted = -1;

    std::map<std::string, Account> accounts_;
    std::shared_ptr<int> calls_ = std::make_shared<int>(0);
};

}  // namespace ormisto::test
