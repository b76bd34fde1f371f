#include "com_server_win.h"

#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "station/ole_variant_win.h"
#include "station/station_server.h"
#include "station/station_wire.h"

namespace ormisto::sim {

namespace {

constexpr const wchar_t* kMethods[] = {L"GetPaymentValue", L"LockTrk", L"UnLockTrk",
                                       L"CommandTrkEx2", L"GetAZSConfig"};
constexpr int kMethodCount = sizeof kMethods / sizeof kMethods[0];
// The test harness's control call, as on the socket side: not the station's
// business, so not journaled.
constexpr const wchar_t* kConfigure = L"Sim.Configure";
constexpr DISPID kConfigureId = 100;

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// The first conversion measures and the second fills: a two-byte UTF-8 letter gives n = 1. Empty
// text gives an empty BSTR, and the caller owns the string.
BSTR Utf8ToBstr(const std::string& text) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR out = ::SysAllocStringLen(nullptr, static_cast<UINT>(n > 0 ? n : 0));
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out, n);
    return out;
}

std::string BstrToUtf8(BSTR text) {
    const int length = static_cast<int>(::SysStringLen(text));
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// Indent -1 keeps the JSON on one line, which the journal's line format relies on; bytes that are
// not valid UTF-8 are replaced, where the default handler would throw.
std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What the station and its journal share between COM's threads.
class Shared {
  public:
    Shared(Config config, const ComServerOptions& options, HANDLE stop)
        : station_(std::make_unique<Station>(std::move(config))), stop_(stop) {
        if (!options.journalPath.empty()) {
            journal_ = ::CreateFileA(options.journalPath.c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (journal_ == INVALID_HANDLE_VALUE)
                throw std::runtime_error("cannot open the journal " + options.journalPath);
        }
    }
    ~Shared() {
        if (journal_ != INVALID_HANDLE_VALUE) ::CloseHandle(journal_);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    int NextConnection() { return ++connections_; }

    // A call in the server, from its start to its answer.
    void CallBegins() {
        std::lock_guard guard(lock_);
        ++callsIn_;
    }
    void CallEnds() {
        {
            std::lock_guard guard(lock_);
            --callsIn_;
        }
        idle_.notify_all();
    }
    // Waits until no call is in the server, or the bound has passed.
    void WaitIdle(std::chrono::milliseconds bound) {
        std::unique_lock guard(lock_);
        idle_.wait_for(guard, bound, [this] { return callsIn_ == 0; });
    }
    HANDLE StopEvent() const { return stop_; }

    // Journals the call and has the station answer it.
    Outcome Call(int conn, const std::string& method, const Json& args) {
        std::lock_guard guard(lock_);
        Json entry{{"conn", conn}, {"method", method}, {"args", args}};
        if (const std::string r = Station::RequestName(method, args); !r.empty())
            entry["request"] = r;
        entry["seq"] = nextSeq_++;
        Journal(Dump(entry) + "\n");
        return station_->Call(method, args, Json());  // a COM call has no request id
    }

    // A station of this configuration from now on, its state (locks, order
    // numbers) afresh; the journal goes on. The reason when it is refused.
    std::optional<std::string> Configure(const std::string& utf8Json) {
        try {
            auto station = std::make_unique<Station>(ParseConfig(Json::parse(utf8Json)));
            std::lock_guard guard(lock_);
            station_ = std::move(station);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

  private:
    // One write per line, so that a reader finds whole lines.
    void Journal(const std::string& line) {
        if (journal_ == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        ::WriteFile(journal_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    std::mutex lock_;
    std::condition_variable idle_;
    int callsIn_ = 0;  // under lock_
    std::unique_ptr<Station> station_;
    HANDLE stop_;
    HANDLE journal_ = INVALID_HANDLE_VALUE;
    long long nextSeq_ = 1;
    std::atomic<int> connections_{0};
};

// Writes a value the call gave back into a by-reference argument, in the
// argument's own type.
HRESULT WriteBack(const Variant& value, VARIANTARG& arg) {
    // A by-reference VARIANT can hold whatever type the value has, so no conversion to an argument
    // type is needed.
    if (V_VT(&arg) == (VT_BYREF | VT_VARIANT)) {
        try {
            ToOleVariant(value, *V_VARIANTREF(&arg));
        } catch (const std::exception&) {
            return DISP_E_TYPEMISMATCH;
        }
        return S_OK;
    }
    OleVariant fresh;
    OleVariant converted;
    try {
        ToOleVariant(value, *fresh.get());
    } catch (const std::exception&) {
        return DISP_E_TYPEMISMATCH;
    }
    // Stripping the flag leaves the element type: VT_BYREF | VT_I4 is 0x4003 and becomes 3, VT_I4.
    // By-reference strings and arrays are turned down before any conversion.
    const VARTYPE type = V_VT(&arg) & ~VT_BYREF;
    if (type == VT_BSTR || (type & VT_ARRAY) != 0) return DISP_E_TYPEMISMATCH;
    // The conversion goes into a temporary, so a value that does not fit the type returns an error
    // and leaves the caller's variable as it was.
    const HRESULT hr = ::VariantChangeType(converted.get(), fresh.get(), 0, type);
    if (FAILED(hr)) return hr;
    switch (type) {
        case VT_UI1:
            *V_UI1REF(&arg) = V_UI1(converted.get());
            return S_OK;
        case VT_I2:
            *V_I2REF(&arg) = V_I2(converted.get());
            return S_OK;
        case VT_I4:
            *V_I4REF(&arg) = V_I4(converted.get());
            return S_OK;
        case VT_R8:
            *V_R8REF(&arg) = V_R8(converted.get());
            return S_OK;
        case VT_BOOL:
            *V_BOOLREF(&arg) = V_BOOL(converted.get());
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// The caller of Invoke frees the strings set here. The error code goes into scode while wCode
// stays zero, as EXCEPINFO wants just one of the two filled. A caller may pass no EXCEPINFO, and
// then the text is dropped.
void FillException(EXCEPINFO* info, const std::string& utf8Text) {
    if (info == nullptr) return;
    *info = EXCEPINFO{};
    info->bstrSource = ::SysAllocString(L"station-sim");
    info->bstrDescription = Utf8ToBstr(utf8Text);
    info->scode = E_FAIL;
}

// COM's interfaces have no virtual destructors: their objects end by Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class SimServerObject final : public IDispatch {
  public:
    explicit SimServerObject(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), conn_(shared_->NextConnection()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The count after the decrement is kept in a local because the object may be gone by the time
    // it is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // Zero tells clients that there is no type information, so they have to go through
    // GetIDsOfNames and Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
        return DISP_E_BADINDEX;
    }

    // Names are looked up without regard to case, as late binding does.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT n = 0; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            for (int m = 0; m < kMethodCount && n == 0; ++m)
                if (::lstrcmpiW(names[n], kMethods[m]) == 0) ids[n] = m + 1;
            if (n == 0 && ::lstrcmpiW(names[n], kConfigure) == 0) ids[n] = kConfigureId;
            if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* badArg) override {
        if (params == nullptr) return E_POINTER;
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        if (id == kConfigureId) return Configure(*params, info);
        if (id < 1 || id > kMethodCount) return DISP_E_MEMBERNOTFOUND;
        const std::string method = Narrow(kMethods[id - 1]);
        const UINT count = params->cArgs;
        Json args = Json::array();
        for (UINT i = 0; i < count; ++i) {
            try {
                args.push_back(VariantToJson(FromOleVariant(params->rgvarg[count - 1 - i])));
            } catch (const std::exception&) {
                if (badArg != nullptr) *badArg = count - 1 - i;
                return DISP_E_TYPEMISMATCH;
            }
        }
        shared_->CallBegins();
        const Outcome o = shared_->Call(conn_, method, args);
        const HRESULT hr = Answer(o, *params, result, info, badArg);
        shared_->CallEnds();
        return hr;
    }

  private:
    // Sim.Configure(configuration as JSON text).
    HRESULT Configure(const DISPPARAMS& params, EXCEPINFO* info) {
        if (params.cArgs != 1 || V_VT(&params.rgvarg[0]) != VT_BSTR) return DISP_E_TYPEMISMATCH;
        if (const auto refused = shared_->Configure(BstrToUtf8(V_BSTR(&params.rgvarg[0])))) {
            FillException(info, *refused);
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

    HRESULT Answer(const Outcome& o, DISPPARAMS& params, VARIANT* result, EXCEPINFO* info,
                   UINT* badArg) {
        // The connection fails under the call. (The process stays: wine's
        // RPC service would keep a dead server's class registration, and
        // every later start of the server would fail.)
        if (o.kind == Outcome::Kind::Close) return RPC_E_DISCONNECTED;
        // The wait happens after Shared::Call has released its lock, so other clients are still
        // answered while this call hangs.
        if (o.kind == Outcome::Kind::Silence) {
            ::WaitForSingleObject(shared_->StopEvent(), INFINITE);
            return RPC_E_SERVERFAULT;
        }
        // Waiting on the stop event instead of sleeping cuts the delay short when the server is
        // told to stop.
        if (o.delayMs > 0)
            ::WaitForSingleObject(shared_->StopEvent(), static_cast<DWORD>(o.delayMs));
        // With exceptions off, text that is not JSON parses to a discarded value, which is not an
        // object and ends in the error below.
        const Json answer = Json::parse(o.line, nullptr, false);
        if (!answer.is_object()) {
            FillException(info, "station-sim: the configured answer is not an answer: " + o.line);
            return DISP_E_EXCEPTION;
        }
        // An error takes precedence: a result or args beside it are ignored. An error that is not
        // a string is shown as its JSON text.
        if (const auto error = answer.find("error"); error != answer.end()) {
            FillException(info, error->is_string() ? error->get<std::string>() : Dump(*error));
            return DISP_E_EXCEPTION;
        }
        // The result is stored before the arguments, so it stays set even if a write-back then
        // fails.
        try {
            if (result != nullptr && answer.contains("result"))
                ToOleVariant(VariantFromJson(answer["result"]), *result);
            if (const auto back = answer.find("args"); back != answer.end() && back->is_array())
                return WriteBackArgs(*back, params, badArg);
        } catch (const std::exception& e) {
            FillException(info, std::string("station-sim: ") + e.what());
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

    // Pairs the answer's args, in call order, with the reversed rgvarg and stops at the shorter of
    // the two. By-value arguments are skipped. The first failure ends the loop, leaving earlier
    // arguments already written.
    static HRESULT WriteBackArgs(const Json& back, DISPPARAMS& params, UINT* badArg) {
        const UINT count = params.cArgs;
        for (UINT i = 0; i < count && i < back.size(); ++i) {
            VARIANTARG& arg = params.rgvarg[count - 1 - i];
            if ((V_VT(&arg) & VT_BYREF) == 0) continue;
            const HRESULT hr = WriteBack(VariantFromJson(back[i]), arg);
            if (FAILED(hr)) {
                if (badArg != nullptr) *badArg = count - 1 - i;
                return hr;
            }
        }
        return S_OK;
    }

    std::shared_ptr<Shared> shared_;
    int conn_;
    // Starts at 1 for the creator, which CreateInstance gives up after QueryInterface has taken
    // the client's own reference.
    std::atomic<ULONG> refs_{1};
};

class ClassFactory final : public IClassFactory {
  public:
    explicit ClassFactory(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on RunComServer's stack for as long as it is registered.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) SimServerObject(shared_);
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        // After a successful QueryInterface this takes the count from 2 to 1; after a failed one
        // it goes from 1 to 0 and deletes the object.
        object->Release();
        return hr;
    }
    // Locks are not counted, since the server's life is decided by the stop event and not by its
    // clients.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    std::shared_ptr<Shared> shared_;
};

#pragma GCC diagnostic pop

// The temporary string is freed before the result is checked, so the throwing path does not leak
// it.
CLSID StationClassId() {
    CLSID clsid{};
    BSTR text = Cp1251ToBstr(kStationServerClassId);
    const HRESULT hr = ::CLSIDFromString(text, &clsid);
    ::SysFreeString(text);
    if (FAILED(hr)) throw std::runtime_error("the class id does not read: " + HresultText(hr));
    return clsid;
}

// Pairs CoInitializeEx with CoUninitialize. If the constructor throws, the destructor does not
// run, so a failed start is not undone by mistake.
class ComApartment {
  public:
    ComApartment() {
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(hr)) throw std::runtime_error("COM does not start: " + HresultText(hr));
    }
    ~ComApartment() { ::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace

int RunComServer(const ComServerOptions& options, Config config) {
    // Left open to the process's end: a call still held back waits on it.
    const HANDLE stop = ::CreateEventA(
        nullptr, TRUE, FALSE, options.stopEvent.empty() ? nullptr : options.stopEvent.c_str());
    if (stop == nullptr) throw std::runtime_error("no stop event " + options.stopEvent);
    ComApartment com;
    auto shared = std::make_shared<Shared>(std::move(config), options, stop);
    ClassFactory factory(shared);
    DWORD cookie = 0;
    const HRESULT hr = ::CoRegisterClassObject(StationClassId(), &factory, CLSCTX_LOCAL_SERVER,
                                               REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(hr))
        throw std::runtime_error("the class object cannot be registered: " + HresultText(hr));
    if (!options.pidFile.empty()) std::ofstream(options.pidFile) << ::GetCurrentProcessId();
    // A parent that is already gone is not waited for, as if it had just ended.
    const HANDLE parent =
        options.parentPid != 0 ? ::OpenProcess(SYNCHRONIZE, FALSE, options.parentPid) : nullptr;
    if (options.parentPid == 0 || parent != nullptr) {
        const HANDLE ends[] = {stop, parent};
        ::WaitForMultipleObjects(parent != nullptr ? 2 : 1, ends, FALSE, INFINITE);
    }
    if (parent != nullptr) ::CloseHandle(parent);
    ::CoRevokeClassObject(cookie);
    shared->WaitIdle(std::chrono::seconds(5));
    return 0;
}

// Returns once the event is signalled and does not wait for the server to finish.
bool StopComServer(const std::string& stopEvent) {
    const HANDLE stop = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, stopEvent.c_str());
    if (stop == nullptr) return false;
    ::SetEvent(stop);
    ::CloseHandle(stop);
    return true;
}

}  // namespace ormisto::sim
