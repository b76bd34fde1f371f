// The station client through COM late binding: each call is made with
// IDispatch::GetIDsOfNames and Invoke on the server object, the arguments
// going as VARIANTs, those the interface takes by reference written back.
//
// Every connection has its own call thread, a single-threaded apartment that
// creates the server object and makes all of its calls: the callers' threads
// need no COM of their own, and a call can be bounded. A COM call cannot be cut
// off from outside; the call thread's message filter cancels it from within
// once the caller's deadline has passed. The filter is asked only when a
// message reaches the waiting thread, so a caller whose deadline passed posts
// one (wine's wait does not wake for timer messages), and the connection's end
// keeps posting until the thread has come back to be joined. A caller's waits
// serve its own messages: it may be an apartment itself.

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/errors.h"
#include "base/module_thread.h"
#include "base/text.h"
#include "base/wake_up.h"
#include "station/ole_variant_win.h"
#include "station/station_client.h"

namespace ormisto {

using namespace text_literals;

namespace {

using Clock = std::chrono::steady_clock;

// How the server receives an argument that the interface passes by reference.
enum class ByRef { No, Variant, Integer, Byte, Real };

// The by-reference arguments of the station server's methods. A scalar slot
// is passed by reference only while it holds its own kind (the stop form of
// CommandTrkEx2 passes the integer 0 as its dose, by value).
ByRef ByRefForm(std::string_view method, std::size_t index) {
    if (method == "GetPaymentValue") {
        if (index == 0) return ByRef::Integer;
        if (index == 1) return ByRef::Variant;
    } else if (method == "UnLockTrk") {
        if (index == 2) return ByRef::Variant;
    } else if (method == "CommandTrkEx2") {
        switch (index) {
            case 2:
                return ByRef::Byte;
            case 4:
                return ByRef::Integer;
            case 6:
                return ByRef::Real;
            case 8:
                return ByRef::Variant;
            default:
                break;
        }
    }
    return ByRef::No;
}

// What one call came to.
struct CallOutcome {
    enum class Kind { Answer, ServerError, LinkFailure, Cancelled };
    Kind kind = Kind::LinkFailure;
    Variant result;
    std::vector<Variant> args;
    std::string text;  // the server's error or the link's failure, Windows-1251
};

// Failures of the way to the server, as opposed to the server's own answers.
bool IsLinkFailure(HRESULT hr) {
    const int facility = HRESULT_FACILITY(hr);
    const int code = HRESULT_CODE(hr);
    return facility == FACILITY_RPC ||
           (facility == FACILITY_WIN32 && code >= 1700 && code < 2000) ||
           hr == CO_E_OBJNOTCONNECTED || hr == CO_E_SERVER_EXEC_FAILURE ||
           hr == CO_E_SERVER_STOPPING;
}

std::string ExceptionText(EXCEPINFO& info, HRESULT hr) {
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    std::string text;
    if (info.bstrDescription != nullptr) text = BstrToCp1251(info.bstrDescription);
    if (text.empty()) text = HresultText(info.scode != 0 ? info.scode : hr);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return text;
}

// The arguments as Invoke takes them: values owned here, the by-reference
// slots pointing into them.
class InvokeArguments {
  public:
    InvokeArguments(std::string_view method, const std::vector<Variant>& args)
        : values_(args.size()),
          bytes_(args.size(), 0),
          forms_(args.size(), ByRef::No),
          passed_(args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) Prepare(method, args[i], i);
    }

    DISPPARAMS Params() {
        return DISPPARAMS{passed_.data(), nullptr, static_cast<UINT>(passed_.size()), 0};
    }

    // The arguments as the call left them: by-reference slots as the server
    // wrote them, the others as they went.
    std::vector<Variant> WrittenBack(const std::vector<Variant>& sent) const {
        std::vector<Variant> out = sent;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            switch (forms_[i]) {
                case ByRef::No:
                    break;
                case ByRef::Byte:
                    out[i] = Variant(int32_t{bytes_[i]});
                    break;
                default:
                    out[i] = FromOleVariant(*values_[i].get());
                    break;
            }
        }
        return out;
    }

  private:
    void Prepare(std::string_view method, const Variant& arg, std::size_t i) {
        VARIANT& value = *values_[i].get();
        ToOleVariant(arg, value);
        // Invoke takes the arguments last first.
        VARIANT& slot = passed_[passed_.size() - 1 - i];
        ::VariantInit(&slot);
        ByRef form = ByRefForm(method, i);
        const VARTYPE vt = V_VT(&value);
        if ((form == ByRef::Integer && vt != VT_I4) || (form == ByRef::Real && vt != VT_R8) ||
            (form == ByRef::Byte && (vt != VT_I4 || V_I4(&value) < 0 || V_I4(&value) > 255)))
            form = ByRef::No;
        forms_[i] = form;
        switch (form) {
            case ByRef::No:
                slot = value;  // a view of the value, which stays owned by values_
                break;
            case ByRef::Variant:
                V_VT(&slot) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&slot) = &value;
                break;
            case ByRef::Integer:
                V_VT(&slot) = VT_BYREF | VT_I4;
                V_I4REF(&slot) = &V_I4(&value);
                break;
            case ByRef::Real:
                V_VT(&slot) = VT_BYREF | VT_R8;
                V_R8REF(&slot) = &V_R8(&value);
                break;
            case ByRef::Byte:
                bytes_[i] = static_cast<BYTE>(V_I4(&value));
                V_VT(&slot) = VT_BYREF | VT_UI1;
                V_UI1REF(&slot) = &bytes_[i];
                break;
        }
    }

    std::vector<OleVariant> values_;
    std::vector<BYTE> bytes_;
    std::vector<ByRef> forms_;
    std::vector<VARIANTARG> passed_;
};

CallOutcome Invoke(IDispatch& server, const std::string& method, const std::vector<Variant>& args) {
    CallOutcome out;
    out.kind = CallOutcome::Kind::ServerError;
    BSTR name = Cp1251ToBstr(method);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = server.GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    ::SysFreeString(name);
    if (FAILED(hr)) {
        out.kind = IsLinkFailure(hr) ? CallOutcome::Kind::LinkFailure : out.kind;
        out.text = method + ": " + HresultText(hr);
        return out;
    }
    InvokeArguments arguments(method, args);
    DISPPARAMS params = arguments.Params();
    OleVariant result;
    EXCEPINFO info{};
    UINT badArgument = 0;
    hr = server.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       &params, result.get(), &info, &badArgument);
    if (hr == RPC_E_CALL_CANCELED) {
        out.kind = CallOutcome::Kind::Cancelled;
    } else if (hr == DISP_E_EXCEPTION) {
        out.text = ExceptionText(info, hr);
    } else if (FAILED(hr)) {
        out.kind = IsLinkFailure(hr) ? CallOutcome::Kind::LinkFailure : out.kind;
        out.text = method + ": " + HresultText(hr);
    } else {
        try {
            out.result = FromOleVariant(*result.get());
            out.args = arguments.WrittenBack(args);
            out.kind = CallOutcome::Kind::Answer;
        } catch (const Exception& e) {
            out.kind = CallOutcome::Kind::LinkFailure;
            out.text = std::string("ответ не удаётся прочитать: "_cp) + e.what();
        }
    }
    return out;
}

// One call handed to the call thread; shared, so that a caller whose deadline
// passed can leave while the call thread finishes with it.
struct Job {
    std::string method;
    std::vector<Variant> args;
    Clock::time_point deadline;
    bool done = false;  // guarded by the call thread's lock
    CallOutcome outcome;
};

// COM's interfaces have no virtual destructors: their objects end by Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Asked by COM while the call thread waits for an answer.
class CancellingFilter final : public IMessageFilter {
  public:
    explicit CancellingFilter(const std::atomic<Clock::rep>& deadline) : deadline_(deadline) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
            *out = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the call thread that registered it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    // A server that refuses the call is not asked again.
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override {
        return static_cast<DWORD>(-1);
    }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
        const Clock::time_point deadline{Clock::duration(deadline_.load())};
        return Clock::now() >= deadline ? PENDINGMSG_CANCELCALL : PENDINGMSG_WAITDEFPROCESS;
    }

  private:
    const std::atomic<Clock::rep>& deadline_;
};

#pragma GCC diagnostic pop

// How often a connection that is going nudges a call thread still in a call.
constexpr auto kNudgeInterval = std::chrono::milliseconds(50);

struct ServerName {
    bool byProgId = false;
};

// What a call thread and its connection share. The thread holds it too, so
// that a thread still in a call may outlive its connection.
class CallState {
  public:
    explicit CallState(ServerName name) : name_(name) {
        wake_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (wake_ == nullptr)
            throw Exception(std::string("не создано событие для потока вызовов сервера АЗС"_cp));
    }
    ~CallState() { ::CloseHandle(wake_); }
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    // Asks the thread to end, cancelling a call it is in; true when it came
    // back within the bound.
    bool Stop(std::chrono::milliseconds bound) {
        currentDeadline_ = Clock::time_point::min().time_since_epoch().count();
        const auto deadline = Clock::now() + bound;
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        ::SetEvent(wake_);
        while (!callerWake_.WaitUntil(std::min(deadline, Clock::now() + kNudgeInterval),
                                      [this] { return Finished(); })) {
            if (Clock::now() >= deadline) return false;
            Nudge();
        }
        return true;
    }

    bool Finished() {
        std::lock_guard guard(lock_);
        return finished_;
    }

    // Waits for the server object; throws Exception when it cannot be had.
    void WaitConnected(Clock::time_point deadline) {
        if (!callerWake_.WaitUntil(deadline, [this] {
                std::lock_guard guard(lock_);
                return connectDone_;
            }))
            throw Exception(std::string("COM не ответил за время вызова"_cp));
        std::lock_guard guard(lock_);
        if (FAILED(connectResult_)) throw Exception(HresultText(connectResult_));
    }

    // Runs the job on the call thread; false when its deadline passed first.
    bool Run(const std::shared_ptr<Job>& job) {
        // One caller per connection: only the call thread changes job_ meanwhile.
        if (!callerWake_.WaitUntil(job->deadline, [this] {
                std::lock_guard guard(lock_);
                return !job_ || stopping_;
            }))
            return false;
        {
            std::lock_guard guard(lock_);
            if (stopping_) return false;
            job_ = job;
            currentDeadline_ = job->deadline.time_since_epoch().count();
        }
        ::SetEvent(wake_);
        if (callerWake_.WaitUntil(job->deadline, [&] {
                std::lock_guard guard(lock_);
                return job->done;
            }))
            return true;
        Nudge();
        return false;
    }

    void Main() {
        const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IMessageFilter* previous = nullptr;
        CancellingFilter filter(currentDeadline_);
        if (SUCCEEDED(init)) ::CoRegisterMessageFilter(&filter, &previous);
        // The thread's message queue, for the nudges.
        MSG msg;
        ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        threadId_ = ::GetCurrentThreadId();
        IDispatch* server = nullptr;
        const HRESULT hr = SUCCEEDED(init) ? Connect(server) : init;
        {
            std::lock_guard guard(lock_);
            connectResult_ = hr;
            connectDone_ = true;
        }
        callerWake_.Wake();
        if (server != nullptr) Serve(*server);
        if (server != nullptr) server->Release();
        if (SUCCEEDED(init)) {
            ::CoRegisterMessageFilter(previous, nullptr);
            ::CoUninitialize();
        }
        {
            std::lock_guard guard(lock_);
            finished_ = true;
        }
        callerWake_.Wake();
    }

    // A message for the call thread, so that a waiting call asks its filter.
    void Nudge() {
        if (const DWORD id = threadId_; id != 0) ::PostThreadMessageA(id, WM_NULL, 0, 0);
    }

  private:
    HRESULT Connect(IDispatch*& server) {
        CLSID clsid{};
        const std::string name(name_.byProgId ? kStationServerProgId : kStationServerClassId);
        BSTR wide = Cp1251ToBstr(name);
        HRESULT hr =
            name_.byProgId ? ::CLSIDFromProgID(wide, &clsid) : ::CLSIDFromString(wide, &clsid);
        ::SysFreeString(wide);
        if (FAILED(hr)) return hr;
        return ::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&server));
    }

    // Serves jobs until the connection goes, pumping the apartment's messages
    // while it waits for one.
    void Serve(IDispatch& server) {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard guard(lock_);
                if (stopping_) return;
                job = job_;
            }
            if (!job) {
                ::MsgWaitForMultipleObjects(1, &wake_, FALSE, INFINITE, QS_ALLINPUT);
                MSG msg;
                while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
                continue;
            }
            CallOutcome outcome;
            try {
                outcome = Invoke(server, job->method, job->args);
            } catch (const std::exception& e) {
                outcome.kind = CallOutcome::Kind::LinkFailure;
                outcome.text = e.what();
            }
            {
                std::lock_guard guard(lock_);
                job->outcome = std::move(outcome);
                job->done = true;
                job_.reset();
            }
            callerWake_.Wake();
        }
    }

    ServerName name_;
    HANDLE wake_ = nullptr;
    std::atomic<Clock::rep> currentDeadline_{Clock::time_point::max().time_since_epoch().count()};
    std::mutex lock_;
    // The connection's caller waits here; it may be a single-threaded
    // apartment (the line's thread) that must go on serving its messages.
    WakeUp callerWake_;
    bool stopping_ = false;
    bool connectDone_ = false;
    bool finished_ = false;
    std::atomic<DWORD> threadId_{0};
    HRESULT connectResult_ = E_PENDING;
    std::shared_ptr<Job> job_;
};

// How long a going connection waits for its call thread to come back.
constexpr auto kStopBound = std::chrono::milliseconds(2000);

// A call thread still in a call when its connection goes (wine's COM does not
// cancel a waiting call) is let go: it owns itself and its state, and keeps
// the module loaded until the late answer has come and it has ended, for the
// host may have freed the plug-in meanwhile.
class CallThread {
  public:
    explicit CallThread(ServerName name)
        : state_(std::make_shared<CallState>(name)), thread_([state = state_] { state->Main(); }) {}
    ~CallThread() {
        if (state_->Stop(kStopBound))
            thread_.Join();
        else
            thread_.LetGo();
    }
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    void WaitConnected(Clock::time_point deadline) { state_->WaitConnected(deadline); }
    bool Run(const std::shared_ptr<Job>& job) { return state_->Run(job); }

  private:
    std::shared_ptr<CallState> state_;
    ModuleThread thread_;
};

class ComStationClient final : public StationClient {
  public:
    explicit ComStationClient(ServerName name) : name_(name) {}

    void Connect(Deadline deadline) override {
        if (calls_) return;
        auto calls = std::make_unique<CallThread>(name_);
        try {
            calls->WaitConnected(deadline);
        } catch (const Exception& e) {
            throw Exception(
                std::string("сервер АЗС "_cp) +
                std::string(name_.byProgId ? kStationServerProgId : kStationServerClassId) +
                std::string(" недоступен: "_cp) + e.what());
        }
        calls_ = std::move(calls);
    }

    void Disconnect() override { calls_.reset(); }

    std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                Deadline deadline) override {
        Connect(deadline);
        auto job = std::make_shared<Job>();
        job->method = std::string(method);
        job->args = args;
        job->deadline = deadline;
        if (!calls_->Run(job)) return std::nullopt;
        CallOutcome& outcome = job->outcome;
        switch (outcome.kind) {
            case CallOutcome::Kind::Cancelled:
                return std::nullopt;
            case CallOutcome::Kind::LinkFailure:
                throw Exception(std::string("не удалось вызвать сервер АЗС: "_cp) + outcome.text);
            case CallOutcome::Kind::ServerError:
                // The text ends up in log records and message boxes: a line
                // break in it must not start a record of its own.
                throw EStationServerError(PrintableForLog(outcome.text));
            default:
                args = std::move(outcome.args);
                return std::move(outcome.result);
        }
    }

  private:
    ServerName name_;
    std::unique_ptr<CallThread> calls_;
};

}  // namespace

std::string StationServerAddress() {
    return std::string(kStationServerClassId);
}

std::unique_ptr<StationClient> MakeStationClient(StationServerName name) {
    return std::make_unique<ComStationClient>(ServerName{name == StationServerName::ProgId});
}

}  // namespace ormisto
