#include "station/station_server.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

EStationLinkError LinkError(std::string_view method, std::string_view why) {
    return EStationLinkError(std::string(method) + ": " + PrintableForLog(why));
}

}  // namespace

struct StationConnection::Impl {
    Impl(std::unique_ptr<StationClient> c, StationLinkWatch& w) : client(std::move(c)), watch(w) {}
    // Without a watch given, the connection keeps one of its own.
    Impl(std::unique_ptr<StationClient> c, LogSink& log)
        : client(std::move(c)),
          ownWatch(std::make_unique<StationLinkWatch>(log)),
          watch(*ownWatch) {}

    const std::unique_ptr<StationClient> client;  // its calls guarded by lock
    // Null when the watch comes from outside, and that watch must then outlive the connection. It
    // has to stay declared before the reference below: members are initialised in declaration
    // order, and the reference may bind to this object.
    const std::unique_ptr<StationLinkWatch> ownWatch;
    StationLinkWatch& watch;
    std::mutex lock;
    // Atomic because Connected reads it without the lock, so asking for the state does not wait
    // for a call in progress. It is written under the lock.
    std::atomic<bool> connected{false};
    std::atomic<std::chrono::milliseconds::rep> timeoutMs{kDefaultCallTimeout.count()};

    std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(timeoutMs); }

    void Open(StationClient::Deadline deadline) {
        client->Connect(deadline);
        // Set only after Connect has returned, so a connect that throws leaves the flag false.
        connected = true;
    }

    void Close() {
        client->Disconnect();
        connected = false;
    }

    Variant Exchange(std::string_view method, std::vector<Variant>& args);
    // The call did not reach the server: the watch is told, the caller gets the error.
    EStationLinkError Failed(std::string_view method, std::string_view why) {
        EStationLinkError error = LinkError(method, why);
        watch.Failed(error.what());
        return error;
    }
    Variant Answered(std::string_view method, std::vector<Variant>& args);
    void ReportDroppedLines() {
        for (const auto& line : client->TakeDroppedLines()) watch.StrayLine(line);
    }
};

// The call's answer within the time-out, connecting first; throws Exception
// when there is none.
Variant StationConnection::Impl::Answered(std::string_view method, std::vector<Variant>& args) {
    const auto timeout = Timeout();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Variant> result;
    try {
        result = client->Call(method, args, deadline);
    } catch (...) {
        ReportDroppedLines();
        throw;
    }
    ReportDroppedLines();
    connected = true;
    if (!result) {
        throw Exception(std::string("нет ответа сервера АЗС за "_cp) +
                        std::to_string(timeout.count()) + std::string(" мс"_cp));
    }
    return std::move(*result);
}

// Everything but an error answer leaves the line in an unknown state (a late
// answer may still be on its way), so the connection is dropped. A failed call
// is not repeated: the server may have carried it out (a start command).
Variant StationConnection::Impl::Exchange(std::string_view method, std::vector<Variant>& args) {
    try {
        Variant result = Answered(method, args);
        watch.Worked();
        return result;
    } catch (const EStationUnsendable& e) {
        throw EStationCallNotSent(LinkError(method, e.what()).what());
    } catch (const EStationServerError&) {
        connected = true;
        watch.Worked();
        throw;
    } catch (const EStationOutOfStep& e) {
        Close();
        watch.Log().Write(
            std::string("ответ сервера АЗС не на свой запрос, соединение закрыто: "_cp) +
            std::string(method) + ": " + PrintableForLog(e.what()));
        throw Failed(method, e.what());
    } catch (const Exception& e) {
        Close();
        throw Failed(method, e.what());
    }
}

StationConnection::StationConnection(StationServerName name, StationLinkWatch& watch)
    : StationConnection(MakeStationClient(name), watch) {}

StationConnection::StationConnection(std::unique_ptr<StationClient> client, StationLinkWatch& watch)
    : impl_(std::make_unique<Impl>(std::move(client), watch)) {}

StationConnection::StationConnection(LogSink& log, StationServerName name)
    : StationConnection(MakeStationClient(name), log) {}

StationConnection::StationConnection(std::unique_ptr<StationClient> client, LogSink& log)
    : impl_(std::make_unique<Impl>(std::move(client), log)) {}

StationConnection::~StationConnection() = default;

bool StationConnection::Connected() const {
    return impl_->connected;
}

void StationConnection::SetConnected(bool connected) {
    std::lock_guard guard(impl_->lock);
    if (!connected) {
        impl_->Close();
    } else if (!impl_->connected) {
        // A connection made is no answer yet: an outage ends with the first
        // call the server answers.
        try {
            impl_->Open(std::chrono::steady_clock::now() + impl_->Timeout());
        } catch (const std::exception& e) {
            impl_->watch.Failed(e.what());
            throw;
        }
    }
}

Variant StationConnection::Call(std::string_view method, std::vector<Variant>& args) {
    // Held for the whole exchange, so calls on one connection run one after another. The deadline
    // is set after the lock is taken: time spent waiting for another caller does not count against
    // the time-out.
    std::lock_guard guard(impl_->lock);
    return impl_->Exchange(method, args);
}

void StationConnection::SetCallTimeout(std::chrono::milliseconds timeout) {
    // Takes no lock; a call already running keeps the deadline it started with.
    impl_->timeoutMs = timeout.count();
}

StationLinkWatch& StationConnection::LinkWatch() const {
    return impl_->watch;
}

LogSink& StationConnection::Log() const {
    return impl_->watch.Log();
}

namespace {

// A conversion of an answer that names the call it belongs to when it fails.
template <class Convert>
auto Converted(std::string_view method, Convert convert) {
    try {
        return convert();
    } catch (const Exception& e) {
        throw LinkError(method, e.what());
    }
}

uint8_t NozzleNumber(const Variant& v) {
    const int32_t n = v.AsInteger();
    // Checked before narrowing, since the cast would turn 256 into nozzle 0.
    if (n < 0 || n > 255)
        throw Exception(std::string("номер пистолета "_cp) + std::to_string(n) +
                        std::string(" вернулся за пределами 8 бит"_cp));
    return static_cast<uint8_t>(n);
}

Variant QueryPaymentValue(StationConnection& server, int32_t paymentKind, VariantArray request) {
    // The payment kind is a local copy here, so whatever the server writes back to it or to the
    // request is dropped.
    Variant p(std::move(request));
    return GetPaymentValue(server, paymentKind, p);
}

// A key check counts only with a number in hand: empty, Boolean, an array or a
// text that is no number is a failure, never an account.
int32_t KeyCheckNumber(const Variant& result) {
    if (result.IsEmpty())
        throw Exception(std::string("сервер не дал ответа о ключе (пустой результат)"_cp));
    if (std::holds_alternative<bool>(result.value) || result.IsArray())
        throw Exception(std::string("ответ о ключе не число"_cp));
    const double d = result.AsDouble();
    // NaN also fails here, as it is unequal to everything; 12.0 passes and 12.5 does not.
    if (d != std::trunc(d))
        throw Exception(std::string("ответ о ключе не целое число: "_cp) + result.AsString());
    // Infinity equals its own truncation and is stopped only here. The cast below is undefined for
    // values outside the range.
    if (d < -2147483648.0 || d > 2147483647.0)
        throw Exception(std::string("ответ о ключе вне пределов 32 бит: "_cp) + result.AsString());
    return static_cast<int32_t>(d);
}

// A limit is never rounded up: a customer with 150.7 litres left may not get 151.
int32_t LimitLitres(const Variant& result) {
    // Cut toward zero before the range check, so 2147483647.5 still fits as 2147483647.
    const double d = std::trunc(result.AsDouble());
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        throw Exception(std::string("лимит "_cp) + result.AsString() +
                        std::string(" вне пределов 32 бит"_cp));
    return static_cast<int32_t>(d);
}

}  // namespace

Variant GetPaymentValue(StationConnection& server, int32_t& paymentKind, Variant& request) {
    constexpr std::string_view kMethod = "GetPaymentValue";
    std::vector<Variant> args{Variant(paymentKind), request};
    Variant result = server.Call(kMethod, args);
    // Converted before the request is replaced: if this throws, the caller's two variables keep
    // their old values.
    paymentKind = Converted(kMethod, [&] { return args[0].AsInteger(); });
    request = std::move(args[1]);
    return result;
}

bool LockTrk(StationConnection& server, int32_t dispenserIndex, int32_t code) {
    constexpr std::string_view kMethod = "LockTrk";
    std::vector<Variant> args{Variant(dispenserIndex), Variant(code)};
    const Variant result = server.Call(kMethod, args);
    // An answer that cannot be read as a Boolean throws; false is returned only when the server's
    // answer converts to it.
    return Converted(kMethod, [&] { return result.AsBool(); });
}

void UnLockTrk(StationConnection& server, int32_t dispenserIndex, int32_t code, Variant& empty) {
    std::vector<Variant> args{Variant(dispenserIndex), Variant(code), empty};
    server.Call("UnLockTrk", args);
    // Only the third parameter is read back, and the method's result is ignored.
    empty = std::move(args[2]);
}

void CommandTrkEx2(StationConnection& server, int32_t a1, int32_t dispenserIndex, uint8_t& nozzle,
                   int32_t command, int32_t& paymentKind, int32_t a6, Variant& dose, int32_t a8,
                   Variant& orderData) {
    constexpr std::string_view kMethod = "CommandTrkEx2";
    // Positions matter: elements 2, 4, 6 and 8 are read back below by index. The nozzle travels as
    // a 32-bit integer and is narrowed again on return.
    std::vector<Variant> args{Variant(a1),
                              Variant(dispenserIndex),
                              Variant(int32_t{nozzle}),
                              Variant(command),
                              Variant(paymentKind),
                              Variant(a6),
                              dose,
                              Variant(a8),
                              orderData};
    server.Call(kMethod, args);
    // Both conversions that can throw come before the first assignment, so the caller's variables
    // are updated together or not at all. The server has already answered by then, so an exception
    // here does not mean that the command had no effect.
    const uint8_t nozzleBack = Converted(kMethod, [&] { return NozzleNumber(args[2]); });
    const int32_t paymentKindBack = Converted(kMethod, [&] { return args[4].AsInteger(); });
    nozzle = nozzleBack;
    paymentKind = paymentKindBack;
    dose = std::move(args[6]);
    orderData = std::move(args[8]);
}

Variant GetAZSConfig(StationConnection& server) {
    std::vector<Variant> args;
    return server.Call("GetAZSConfig", args);
}

std::optional<int32_t> CheckButton(StationConnection& server, int32_t paymentKind,
                                   const std::string& iButton, const std::string& pin) {
    try {
        return KeyCheckNumber(
            QueryPaymentValue(server, paymentKind, {"GetVedomiButton", iButton, pin}));
    } catch (const EStationLinkError&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        // Reached by answers that KeyCheckNumber refuses, 12.5 for instance. The caller gets the
        // same empty optional as for a link error, while zero and negative numbers are returned as
        // they are.
        server.Log().Write(std::string("ошибка получения ключа по ВО"_cp) +
                           std::to_string(paymentKind) + " : " + PrintableForLog(e.what()));
        return std::nullopt;
    }
}

std::optional<int32_t> QueryLimit(StationConnection& server, int32_t paymentKind,
                                  const std::string& iButton, const std::string& fuelName) {
    try {
        return LimitLitres(
            QueryPaymentValue(server, paymentKind, {"GetVedomLimit", iButton, fuelName}));
    } catch (const EStationLinkError&) {
        return std::nullopt;  // the outage is the link watch's line
    } catch (const std::exception& e) {
        server.Log().Write(std::string("ошибка получения лимита по ВО "_cp) +
                           std::to_string(paymentKind) + " : " + PrintableForLog(e.what()));
        return std::nullopt;
    }
}

std::unique_ptr<StationConnection> ConnectStationServer(StationLinkWatch& watch) {
    // Returned even when connecting fails, so the caller never gets null; a later call on it tries
    // to connect again.
    auto server = std::make_unique<StationConnection>(StationServerName::ClassId, watch);
    try {
        server->SetConnected(true);
    } catch (const std::exception& e) {
        watch.Log().Write(std::string("ошибка создания DCOM: "_cp) + PrintableForLog(e.what()));
    }
    return server;
}

void DisconnectStationServer(std::unique_ptr<StationConnection>& server) {
    // Accepts a null pointer and leaves the caller's pointer null in every case that returns.
    if (server && server->Connected()) server->SetConnected(false);
    server.reset();
}

}  // namespace ormisto
