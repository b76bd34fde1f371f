#pragma once
// Runs station-sim, the stand-in for the station server, as a process of its
// own for a test. Link the test with the static library `station_sim_runner`.
//
//     ormisto::test::TempRoot root;                 // sets ORMISTO_ROOT first
//     ormisto::test::StationSim sim(R"({
//         "accounts": [{"key": "0000000012345678", "pin": "1234", "limits": {"ДТ": 500}}],
//         "fuels": [{"code": "1", "name": "ДТ"}],
//         "dispensers": [{"nozzles": [{"fuel": "1"}]}]
//     })"_json);
//     ... code under test talks to the station server on its usual socket ...
//     ASSERT_TRUE(sim.WaitForCalls("LockTrk", 1));
//     EXPECT_EQ(sim.Calls("LockTrk")[0]["args"], nlohmann::json({0, 10}));
//
// The constructor starts station-sim where the plug-in looks for the station
// server and returns once it accepts connections (it throws std::runtime_error
// with the simulator's own message when it does not start within the bound):
//   - on Linux, a child process on the station server's socket under the
//     current $ORMISTO_ROOT ($ORMISTO_ROOT/dcom/{D7D34493-...}.sock); the
//     simulator also ends by itself when the test process is gone;
//   - on Windows, station-sim.exe registered as the local COM server of the
//     station server's class (machine-wide: one simulator at a time) and
//     running with its class object in COM's table, as on a station whose
//     server runs; it also ends by itself when the test process is gone.
// The destructor stops it; from then on the station server is missing again
// (no socket; no class registered).
//
// Configuration (every key optional; unknown keys are refused; texts UTF-8):
//   "accounts":     [{"key": 16 hex digits (case ignored), "pin": "1234",
//                     "number": account number answered by "GetVedomiButton"
//                               (default: the index in this list),
//                     "limits": {"<fuel name>": litres, ...},
//                     "limit": litres for fuels not in "limits" (default 0),
//                     "unlimited": true  -> every limit 2000000,
//                     "exhausted": true  -> every limit -1}]
//   "fuels":        [{"code": "1" or 1, "name": "АИ-95"}]
//   "dispensers":   [{"name": "...", "lockedByStation": false,
//                     "nozzles": [{"fuel": fuel code, "value": number}, ...]}]
//                   dispenser index t (as the plug-in sends it) is entry t;
//                   nozzle n is entry n - 1
//   "paymentKinds": [{"category": 4, "id": 4, "name": "Ведомость"}]
//   "paramVedom":   the answer of "GetParamVedom" (default [n], n = 1, 2, ... per call)
//   "azsConfig":    the answer of "GetAZSConfig" as it is (default: built from
//                   fuels, dispensers and paymentKinds, see below)
//   "answerArgs":   {"<method or request>": {"<arg index>": value}}: the by-reference
//                   arguments as the answer gives them back (default unchanged)
//   "faults":       {"hang":    ["<method or request>"]  never answered,
//                    "close":   [...]                    connection closed instead,
//                    "lose":    [...]                    carried out, then the connection
//                                                       closed instead of the answer,
//                    "error":   {"<name>": "text"}      {"error": "text"} answered,
//                    "raw":     {"<name>": "line"}      this line answered as it is
//                               (a line beginning "{" without "id" gets the
//                               request's id put in front),
//                    "delayMs": {"<name>": ms}          answer held back,
//                    "extra":   {"<name>": "line"}      this line sent right after
//                                                       the answer, unasked,
//                    "wrongId": [...]                   the answer echoes the id + 1,
//                    "noId":    [...]                   the answer echoes no id,
//                    "trickleMs": {"<name>": ms}        instead of an answer, a blank
//                                                       every ms, never a line end,
//                    "once":    [...]                   the faults of these names hit
//                                                       their first call only,
//                    "twiceMs": {"<name>": ms}          the same answer line sent
//                                                       again ms later, unasked}
//   A "<method or request>" is a method name ("LockTrk") or, for
//   "GetPaymentValue", the request name ("GetVedomLimit"), which wins.
//   A request's "id", when it has one, is echoed in its answer.
//
// Answers:
//   GetPaymentValue(paymentKind, ["GetVedomiButton", key, pin]): -1 unknown key,
//     -2 wrong PIN (an empty PIN is not checked), else the account's number;
//   (paymentKind, ["GetVedomLimit", key, fuel name]): the account's limit of that
//     fuel (0 for an unknown key);
//   (paymentKind, ["GetParamVedom", key, dose]): "paramVedom";
//   (paymentKind, ["SetManualSelect", bool]): null.
//   LockTrk(t, code): false when the dispenser is locked by the station or
//     already for the plug-in; else true, and it stays locked until UnLockTrk(t, ...).
//   CommandTrkEx2(...): null; an error unless the dispenser is locked for the
//     plug-in and has the nozzle.
//   GetAZSConfig(): an array of 11 elements: [2] fuel kinds [code, name, 0.0, 0,
//     name] followed by three records ["", "", 0.0, 0, ""] that a reader must
//     skip; [3] dispensers [number, name, 0, 0, nozzles] with nozzles =
//     [count, [fuel code, n, value, 0] for n = 1..count]; [10] = [[[category,
//     id, [[name]]], ...]]; the others harmless.
//   A malformed request, an unknown method or request, a wrong number or kind
//   of arguments, or a dispenser index out of range gets {"error": ...}.
//
// Journal: one JSON object per call, in arrival order:
//   {"seq": 1, "conn": 3, "method": "GetPaymentValue", "request": "GetVedomLimit",
//    "args": [4, ["GetVedomLimit", "0000000012345678", "ДТ"]]}
// ("request" only for GetPaymentValue; "conn" numbers the client connections);
// a request that is not well formed is journaled as {"seq", "conn",
// "malformed": line, "error": text}. A call is journaled before it is answered.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ormisto::test {

struct StationSimOptions {
    // Empty: the station server's socket under $ORMISTO_ROOT as it is now.
    // Under COM the class's registration is the only address: a path is refused.
    std::string socketPath;
    std::chrono::milliseconds startBound{20000};
};

class StationSim {
  public:
    explicit StationSim(const nlohmann::json& config = nlohmann::json::object(),
                        StationSimOptions options = {});
    ~StationSim();
    StationSim(const StationSim&) = delete;
    StationSim& operator=(const StationSim&) = delete;

    // Where the plug-in reaches it: the socket's path, or the class id under COM.
    const std::string& Address() const { return address_; }

    // Every journal line so far, parsed.
    std::vector<nlohmann::json> Journal() const;
    // The journal entries whose method or request is `name`.
    std::vector<nlohmann::json> Calls(std::string_view name) const;
    // Waits until at least `count` such entries are there; true when they came.
    bool WaitForCalls(std::string_view name, std::size_t count,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) const;

    // Replaces the configuration of the running simulator (and resets its
    // state: locks, order numbers). Throws std::runtime_error when refused.
    void Configure(const nlohmann::json& config);

    // True while the process runs.
    bool Running();
    // Ends the simulator (SIGTERM, or its stop event under COM; killed after
    // 10 s) and returns its exit code, or 128 + the signal that ended it. Later
    // calls return the same.
    int Stop();

    // What the simulator wrote to its standard error and output.
    std::string Output() const;

  private:
    // The running simulator, as its platform knows it (one file per backend).
    struct Process;

    // A fresh scratch folder for the configuration, journal and output.
    static std::filesystem::path NewFolder();
    void RemoveFolder() noexcept;

    std::filesystem::path dir_;
    std::string address_;
    std::unique_ptr<Process> process_;
};

// What the plug-in says of a station server that is not there (UTF-8): the
// socket missing, or the class not registered under COM.
std::string MissingStationServerReason();

}  // namespace ormisto::test
