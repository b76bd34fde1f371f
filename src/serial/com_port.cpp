#include "serial/com_port.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "serial/thread_priority.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kRtsFailed = "Не удается переключить RTS"_cp;
constexpr std::string_view kSetupNotSupported = "Setup parameter not supported for COM%d";
constexpr std::string_view kParameterNotSupported = "Parameter not supported for COM%d";
constexpr std::string_view kOpenFailed = "Невозможно открыть COM%d"_cp;
constexpr std::string_view kOutputError = "Output error for port COM%d";
constexpr std::string_view kBufferTooSmall = "Buffer too small for port COM%d";
constexpr std::string_view kBufferEmpty = "Buffer is empty for port COM%d";
constexpr std::string_view kNotOpen = "Port COM%d not open";

constexpr std::chrono::milliseconds kAckWait{3000};
constexpr std::chrono::milliseconds kWriterStopWait{200};
// How long a failing device is left alone before the next attempt, so that a
// broken line does not keep a thread spinning.
constexpr std::chrono::milliseconds kRetryPause{10};

std::string WithPort(std::string_view pattern, uint16_t port) {
    std::string text(pattern);
    const auto at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(port));
    return text;
}

template <class E>
[[noreturn]] void Fail(std::string_view pattern, uint16_t port) {
    throw E(WithPort(pattern, port));
}

// A thread's outermost frame: whatever a thread of the port meets ends the
// thread, never the host's process.
template <class Body>
void Guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the thread ends, the port is closed later
    }
}

// A line without a speed in its configuration (0) runs at whatever speed the
// device has.
std::optional<uint32_t> ConfiguredBaud(uint32_t baud) {
    if (baud == 0) return std::nullopt;
    return baud;
}

}  // namespace

SerialPort::SerialPort(uint16_t portNumber, SerialDeviceFactory devices)
    : SerialPort(portNumber, std::move(devices), Opening::kAtOnce) {}

SerialPort::SerialPort(uint16_t portNumber, SerialDeviceFactory devices, Opening opening)
    : portNumber_(portNumber), devices_(std::move(devices)) {
    if (portNumber_ != 0 && opening == Opening::kAtOnce) Open();
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open() {
    try {
        // A backend that knows why the port cannot be opened says so after the
        // usual message, so that the log shows the operator what to fix.
        std::string cause;
        try {
            if (devices_) device_ = devices_(portNumber_);
        } catch (const std::exception& e) {
            device_.reset();
            cause = e.what();
        }
        if (!device_ && !cause.empty())
            throw EOpenPortFail(WithPort(kOpenFailed, portNumber_) + ": " + cause);
        if (!device_) Fail<EOpenPortFail>(kOpenFailed, portNumber_);
        if (!device_->SetQueueSizes(inQueueSize_, outQueueSize_))
            Fail<ENotSupported>(kSetupNotSupported, portNumber_);
        {
            std::lock_guard lock(lock_);
            rxRing_.emplace(kRxRingSize);
            txRing_.emplace(outQueueSize_);
            lineSettings_ = device_->GetSettings();
        }
        opened_.store(true, std::memory_order_release);
        ApplyLineSettings({ConfiguredBaud(baudRate_), parity_, dataBits_, stopBits_});
        ReadStatus();
        StartThreads();
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

void SerialPort::Close() {
    if (!Opened()) return;
    ReleaseAll();
}

void SerialPort::Reopen() {
    Close();
    Open();
}

std::string SerialPort::LostReason() const {
    std::lock_guard lock(lock_);
    return device_ ? device_->LostReason() : std::string();
}

void SerialPort::ReleaseAll() {
    StopThreads();
    std::lock_guard lock(lock_);
    rxRing_.reset();
    txRing_.reset();
    device_.reset();
    opened_.store(false, std::memory_order_release);
}

void SerialPort::CheckOpen() const {
    if (!Opened()) Fail<EPortNotOpen>(kNotOpen, portNumber_);
}

std::size_t SerialPort::ReadStatus() {
    std::lock_guard lock(lock_);
    return ReadStatusLocked();
}

std::size_t SerialPort::ReadStatusLocked() {
    return device_->ClearErrors();
}

void SerialPort::SetBaudRate(uint32_t value) {
    baudRate_ = value;
    ApplyLineSettings({.baudRate = ConfiguredBaud(value)});
}

void SerialPort::SetDataBits(uint8_t value) {
    dataBits_ = value;
    ApplyLineSettings({.dataBits = value});
}

void SerialPort::SetStopBits(ormisto::StopBits value) {
    stopBits_ = value;
    ApplyLineSettings({.stopBits = value});
}

void SerialPort::SetParity(ormisto::Parity value) {
    parity_ = value;
    ApplyLineSettings({.parity = value});
}

void SerialPort::ApplyLineSettings(const SettingsChange& change) {
    if (!Opened()) return;
    std::lock_guard lock(lock_);
    // Re-read first: only the settings asked for change, the others stay as the
    // device has them.
    lineSettings_ = device_->GetSettings();
    lineSettings_.baudRate = change.baudRate.value_or(lineSettings_.baudRate);
    lineSettings_.parity = change.parity.value_or(lineSettings_.parity);
    lineSettings_.dataBits = change.dataBits.value_or(lineSettings_.dataBits);
    lineSettings_.stopBits = change.stopBits.value_or(lineSettings_.stopBits);
    if (!device_->ApplySettings(lineSettings_))
        Fail<ENotSupported>(kParameterNotSupported, portNumber_);
}

uint8_t SerialPort::ReadByte() {
    CheckOpen();
    std::lock_guard lock(lock_);
    if (rxRing_->Empty()) Fail<EBufferIsEmpty>(kBufferEmpty, portNumber_);
    return rxRing_->Take();
}

void SerialPort::PutBlock(const uint8_t* data, uint16_t count) {
    CheckOpen();
    if (count == 0) return;
    bool stored = false;
    {
        std::lock_guard lock(lock_);
        ReadStatusLocked();
        if (count > txRing_->Free()) Fail<EOutputBufferTooSmall>(kBufferTooSmall, portNumber_);
        if (data != nullptr) stored = txRing_->Put({data, count});
    }
    txEvent_.Set();
    if (!stored) Fail<EPutBlockFail>(kOutputError, portNumber_);
}

void SerialPort::FlushInput() {
    CheckOpen();
    std::lock_guard lock(lock_);
    device_->PurgeInput();
    rxRing_->Clear();
}

void SerialPort::SetRts(bool on) {
    std::lock_guard lock(lock_);
    if (device_ == nullptr || !device_->SetRts(on)) throw ESerialIO(std::string(kRtsFailed));
}

RingState SerialPort::RxRing() const {
    std::lock_guard lock(lock_);
    return rxRing_ ? rxRing_->State() : RingState{};
}

RingState SerialPort::TxRing() const {
    std::lock_guard lock(lock_);
    return txRing_ ? txRing_->State() : RingState{};
}

void SerialPort::SetReceiveSink(ReceiveSink* sink) {
    sink_.store(sink, std::memory_order_release);
}

// --- threads ---------------------------------------------------------------

void SerialPort::StartThreads() {
    stopRequest_ = false;
    // A port opened again starts from events its last stop left signalled.
    stopEvent_.ResetEvent();
    writerEnded_.ResetEvent();
    // Each thread acknowledges once it runs; a missing acknowledgement only
    // costs the wait, starting goes on.
    eventThread_ = std::thread([this] { Guarded([this] { EventLoop(); }); });
    ackEvent_.Wait(kAckWait);
    writerThread_ = std::thread([this] {
        Guarded([this] { WriterLoop(); });
        Guarded([this] { writerEnded_.Set(); });
    });
    ackEvent_.Wait(kAckWait);
}

// A thread cannot be terminated safely, so every blocking call of the device is
// cancellable instead: the writer gets a moment to finish what it is sending,
// then the device's pending calls are cancelled and both threads are joined.
// The port lock is not held here, since both threads take it.
void SerialPort::StopThreads() {
    stopRequest_ = true;
    stopEvent_.Set();
    txEvent_.Set();
    if (writerThread_.joinable()) writerEnded_.Wait(kWriterStopWait);
    if (device_) device_->Cancel();
    if (writerThread_.joinable()) writerThread_.join();
    if (eventThread_.joinable()) eventThread_.join();
}

void SerialPort::EventLoop() {
    RaiseCurrentThreadPriority(ThreadPriority::kTimeCritical);
    ackEvent_.Set();
    uint32_t events = 0;
    try {
        while (!stopRequest_) {
            const WaitResult result = device_->WaitEvent();
            if (result.status == WaitStatus::kFailed || result.status == WaitStatus::kCancelled)
                return;
            if (result.status == WaitStatus::kEvents)
                events = result.events;
            else if (stopEvent_.Wait(kRetryPause))  // kRetry: the previous events once more
                return;
            if (stopRequest_) return;
            if (events & (kEventBreak | kEventError)) ReadStatus();
            if (events & kEventRxChar) ReceiveStep();
        }
    } catch (...) {
        // A device that throws can deliver nothing more: the thread ends, as on a
        // failed wait, and the port receives nothing until it is closed.
    }
}

// The receive ring's free space is filled from the device's queue; what does
// not fit stays in the device until the next received character.
void SerialPort::ReceiveStep() {
    {
        std::lock_guard lock(lock_);
        if (rxRing_->Full()) return;
    }
    const std::size_t waiting = ReadStatus();
    if (waiting == 0) return;
    std::size_t freeSpace = 0;
    std::size_t contiguous = 0;
    {
        std::lock_guard lock(lock_);
        freeSpace = rxRing_->Free();
        contiguous = rxRing_->Writable().size();
    }
    const std::size_t wanted = std::min(waiting, freeSpace);
    std::size_t stored = 0;
    if (contiguous != 0) stored += ReadIntoRing(contiguous);
    if (wanted > contiguous) stored += ReadIntoRing(wanted - contiguous);
    ReceiveSink* sink = sink_.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    try {
        sink->DataReceived(static_cast<uint32_t>(stored));
    } catch (...) {
        // The sink should not let exceptions out; the event thread goes on.
    }
}

// The read returns at once with what is waiting. It is made under the lock so
// that FlushInput falls wholly before or after it: bytes read before a flush are
// dropped by it, bytes that arrived after it are kept.
std::size_t SerialPort::ReadIntoRing(std::size_t limit) {
    std::lock_guard lock(lock_);
    std::span<uint8_t> room = rxRing_->Writable();
    room = room.first(std::min(limit, room.size()));
    if (room.empty()) return 0;
    const std::size_t got = std::min(device_->Read(room.data(), room.size()), room.size());
    rxRing_->Stored(got);
    return got;
}

void SerialPort::WriterLoop() {
    RaiseCurrentThreadPriority(ThreadPriority::kHighest);
    ackEvent_.Set();
    try {
        while (!stopRequest_) {
            txEvent_.WaitForever();
            if (stopRequest_) break;
            SendLoop();
        }
    } catch (...) {
        // A throwing device ends the writer; queued output stays unsent.
    }
}

bool SerialPort::TxPending() const {
    std::lock_guard lock(lock_);
    return !txRing_->Empty();
}

// Sends the ring's contents in at most two contiguous chunks per pass. Only the
// bytes the device reports written leave the ring; the rest is sent again after
// a short pause, which a stop request cuts short.
void SerialPort::SendLoop() {
    while (!stopRequest_ && TxPending()) {
        // Only this thread takes from the ring, so the chunk stays as it is
        // while it is written outside the lock.
        std::span<const uint8_t> chunk;
        {
            std::lock_guard lock(lock_);
            chunk = txRing_->Readable();
        }
        const std::size_t written =
            std::min(device_->Write(chunk.data(), chunk.size(), writeWaitLimit_), chunk.size());
        {
            std::lock_guard lock(lock_);
            txRing_->Taken(written);
        }
        if (written < chunk.size() && !stopRequest_) txEvent_.Wait(kRetryPause);
    }
}

}  // namespace ormisto
