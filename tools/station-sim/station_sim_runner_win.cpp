// The simulator as the station server's local COM server: station-sim.exe
// registered for the station server's class and running, its class object in
// COM's table, as on a station whose server runs; reconfigured through its
// control call. It is started here rather than by COM, which under wine waits
// a whole second before it looks for the class object of a server it started.
#include "station_sim_runner.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/text.h"
#include "station/ole_variant_win.h"
#include "station/station_client.h"
#include "station_registration_win.h"
#include "wait.h"

namespace ormisto::test {

namespace {

using Json = nlohmann::json;

// Runs the calls on a thread of their own, a single-threaded apartment like the
// plug-in's call threads: the test's threads (some of them the plug-in's
// apartments) stay as they are.
HRESULT OnComThread(const std::function<HRESULT()>& calls) {
    HRESULT hr = E_FAIL;
    std::thread thread([&] {
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        hr = SUCCEEDED(init) ? calls() : init;
        if (SUCCEEDED(init)) ::CoUninitialize();
    });
    thread.join();
    return hr;
}

// A new object of the running server's class.
HRESULT CreateServerObject(IDispatch*& server) {
    CLSID clsid{};
    BSTR text = Cp1251ToBstr(kStationServerClassId);
    HRESULT hr = ::CLSIDFromString(text, &clsid);
    ::SysFreeString(text);
    if (FAILED(hr)) return hr;
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&server));
}

// Sim.Configure(JSON text) on a server object; the server's reason, UTF-8,
// when it refused.
HRESULT CallConfigure(IDispatch& server, const std::string& asciiJson, std::string& refusal) {
    wchar_t name[] = L"Sim.Configure";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = server.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    OleVariant arg;
    V_VT(arg.get()) = VT_BSTR;
    V_BSTR(arg.get()) = Cp1251ToBstr(asciiJson);
    DISPPARAMS params{arg.get(), nullptr, 1, 0};
    EXCEPINFO info{};
    hr = server.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &info,
                       nullptr);
    if (hr == DISP_E_EXCEPTION && info.bstrDescription != nullptr)
        refusal = Cp1251ToUtf8(BstrToCp1251(info.bstrDescription));
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return hr;
}

// The process, running; throws std::runtime_error when it does not start.
HANDLE StartProcess(const std::string& command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = command;
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + command + ": " +
                                 HresultText(HRESULT_FROM_WIN32(::GetLastError())));
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

// Starts the server and waits until its class object is registered; the
// process's handle in `process` as soon as there is one. Under load wine now
// and then fails to bring a new process up (CreateProcess answers
// ERROR_INTERNAL_ERROR, or the process ends before a word of its own): such a
// start is tried again, at most twice. A server that came up and failed is
// judged on what it said.
void StartServer(const std::string& command, const std::filesystem::path& dir,
                 std::chrono::milliseconds bound, HANDLE& process) {
    for (int attempt = 1;; ++attempt) {
        const bool lastAttempt = attempt == 3;
        try {
            process = StartProcess(command);
        } catch (const std::exception&) {
            if (lastAttempt) throw;
            continue;
        }
        // The server writes its process id once its class object is registered.
        const bool ready = WaitFor(
            [&] {
                return std::filesystem::exists(dir / "pid") ||
                       ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
            },
            bound);
        if (ready && std::filesystem::exists(dir / "pid")) return;
        const bool saidNothing = !std::filesystem::exists(dir / "output.txt") ||
                                 std::filesystem::file_size(dir / "output.txt") == 0;
        if (!ready || lastAttempt || !saidNothing)
            throw std::runtime_error("station-sim did not start");
        ::CloseHandle(process);
        process = nullptr;
    }
}

std::string StopEventName() {
    static std::atomic<int> counter{0};
    return "station-sim-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

}  // namespace

struct StationSim::Process {
    Process() = default;
    ~Process() {
        if (process != nullptr) ::CloseHandle(process);
        if (stop != nullptr) ::CloseHandle(stop);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    HANDLE stop = nullptr;     // the server's stop event, made here first
    HANDLE process = nullptr;  // until it has ended and been waited for
    int exitCode = -1;
};

std::string MissingStationServerReason() {
    return "сервер АЗС " + StationServerAddress() +
           " недоступен: " + Cp1251ToUtf8(HresultText(REGDB_E_CLASSNOTREG));
}

StationSim::StationSim(const Json& config, StationSimOptions options)
    : dir_(NewFolder()), address_(StationServerAddress()), process_(std::make_unique<Process>()) {
    try {
        if (!options.socketPath.empty())
            throw std::runtime_error("under COM the station server has no socket");
        std::ofstream(dir_ / "station.json") << config.dump(2);
        std::ofstream(dir_ / "journal.jsonl").close();
        const std::string stopEvent = StopEventName();
        process_->stop = ::CreateEventA(nullptr, TRUE, FALSE, stopEvent.c_str());
        if (process_->stop == nullptr) throw std::runtime_error("no stop event " + stopEvent);
        const std::string command = SimulatorCommand(dir_.string(), stopEvent) + " --output " +
                                    Quoted((dir_ / "output.txt").string()) + " --parent-pid " +
                                    std::to_string(::GetCurrentProcessId());
        // Registered too, as on a station: a client that came after the
        // server had gone would have COM start another.
        RegisterStationServer(command);
        StartServer(command, dir_, options.startBound, process_->process);
    } catch (const std::exception& e) {
        Stop();
        const std::string output = Output();
        RemoveFolder();
        throw std::runtime_error(std::string(e.what()) + (output.empty() ? "" : ": " + output));
    }
}

StationSim::~StationSim() {
    Stop();
    RemoveFolder();
}

void StationSim::Configure(const Json& config) {
    // ASCII, the texts as escapes: the JSON text goes through COM unchanged.
    const std::string text = config.dump(-1, ' ', true);
    std::string refusal;
    const HRESULT hr = OnComThread([&] {
        IDispatch* server = nullptr;
        HRESULT result = CreateServerObject(server);
        if (SUCCEEDED(result)) result = CallConfigure(*server, text, refusal);
        if (server != nullptr) server->Release();
        return result;
    });
    if (!refusal.empty())
        throw std::runtime_error("station-sim refused the configuration: " + refusal);
    if (FAILED(hr))
        throw std::runtime_error("station-sim did not take the configuration: " + HresultText(hr));
}

bool StationSim::Running() {
    return process_->process != nullptr &&
           ::WaitForSingleObject(process_->process, 0) == WAIT_TIMEOUT;
}

int StationSim::Stop() {
    Process& p = *process_;
    // No new start by COM from now on: the station server is missing.
    UnregisterStationServer();
    if (p.stop != nullptr) ::SetEvent(p.stop);
    if (p.process == nullptr) return p.exitCode;
    if (::WaitForSingleObject(p.process, 10000) != WAIT_OBJECT_0) {
        ::TerminateProcess(p.process, 128 + 9);
        ::WaitForSingleObject(p.process, INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(p.process, &code);
    p.exitCode = static_cast<int>(code);
    ::CloseHandle(p.process);
    p.process = nullptr;
    return p.exitCode;
}

}  // namespace ormisto::test
