/*
 * Simulates a serial device that a test can steer while the port under test uses it from its own
 * threads. The test feeds input and arms faults through FakeLine, and the FakeDevice owned by the
 * port consumes them; both work on the line's state under its single mutex. The condition variable
 * changed_ serves both blocking calls, WaitEvent and Write, so a change that may release either
 * must notify all waiters. The line is separate from the device, so its records can be read after
 * the port has destroyed the device.
 */
#include "fake_device.h"

#include <algorithm>

namespace ormisto::test {

// Arrivals are counted, not flagged, so the device can tell whether it has seen the latest one.
// Without the signal the bytes are there to be read, but no event announces them.
void FakeLine::Feed(const std::vector<uint8_t>& bytes, bool signal) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    if (signal) ++arrivals_;
    changed_.notify_all();
}

std::size_t FakeLine::Pending() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

bool FakeLine::Settled() const {
    std::lock_guard lock(mutex_);
    // Being blocked isn't enough: just after Feed the waiting thread may not have woken yet, and
    // only the differing counters show that work is pending.
    return blocked_ && arrivals_ == seenArrivals_;
}

bool FakeLine::FailurePending() const {
    std::lock_guard lock(mutex_);
    return failNextWait_;
}

// Works once: the next WaitEvent to see the flag clears it, or the current one if the thread is
// already waiting.
void FakeLine::FailNextWait() {
    std::lock_guard lock(mutex_);
    failNextWait_ = true;
    changed_.notify_all();
}

void FakeLine::RetryNextWait() {
    std::lock_guard lock(mutex_);
    retryNextWait_ = true;
    changed_.notify_all();
}

LineSettings FakeLine::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// Bypasses ApplySettings, so it works even while settings are being rejected.
void FakeLine::SetSettings(const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void FakeLine::RejectSettings(bool reject) {
    std::lock_guard lock(mutex_);
    rejectSettings_ = reject;
}

void FakeLine::RejectQueueSizes(bool reject) {
    std::lock_guard lock(mutex_);
    rejectQueues_ = reject;
}

void FakeLine::HoldWrites(bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
    // Wakes a Write that is waiting for the hold to end.
    changed_.notify_all();
}

void FakeLine::FailWrites(int count) {
    std::lock_guard lock(mutex_);
    failWrites_ = count;
}

int FakeLine::WriteAttempts() const {
    std::lock_guard lock(mutex_);
    return writeAttempts_;
}

// One entry for each accepted Write, so a test can see where the port split a block; Written()
// joins them.
std::vector<std::vector<uint8_t>> FakeLine::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<uint8_t> FakeLine::Written() const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> all;
    for (const auto& w : writes_) all.insert(all.end(), w.begin(), w.end());
    return all;
}

void FakeLine::RefuseRts(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseRts_ = refuse;
}

std::vector<bool> FakeLine::RtsCalls() const {
    std::lock_guard lock(mutex_);
    return rtsCalls_;
}

int FakeLine::Purges() const {
    std::lock_guard lock(mutex_);
    return purges_;
}

bool FakeLine::DeviceDestroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

FakeDevice::~FakeDevice() {
    std::lock_guard lock(line_->mutex_);
    line_->destroyed_ = true;
}

bool FakeDevice::SetQueueSizes(uint16_t, uint16_t) {
    std::lock_guard lock(line_->mutex_);
    return !line_->rejectQueues_;
}

LineSettings FakeDevice::GetSettings() {
    std::lock_guard lock(line_->mutex_);
    return line_->settings_;
}

bool FakeDevice::ApplySettings(const LineSettings& settings) {
    std::lock_guard lock(line_->mutex_);
    if (line_->rejectSettings_) return false;
    line_->settings_ = settings;
    return true;
}

WaitResult FakeDevice::WaitEvent() {
    std::unique_lock lock(line_->mutex_);
    // Set under the lock that the wait then releases, so Settled() can't see it before this thread
    // is ready to be woken.
    line_->blocked_ = true;
    line_->changed_.wait(lock, [this] {
        return line_->cancelled_ || line_->failNextWait_ || line_->retryNextWait_ ||
               line_->arrivals_ != line_->seenArrivals_;
    });
    line_->blocked_ = false;
    // Cancelling comes first, so closing wins over faults and input. A failure or retry leaves the
    // arrival counters alone, and input signalled meanwhile is reported by the next wait.
    if (line_->cancelled_) return {WaitStatus::kCancelled, 0};
    if (line_->failNextWait_) {
        line_->failNextWait_ = false;
        return {WaitStatus::kFailed, 0};
    }
    if (line_->retryNextWait_) {
        line_->retryNextWait_ = false;
        return {WaitStatus::kRetry, 0};
    }
    // Takes over the whole count: two feeds before one wait give a single event, and the reader
    // has to fetch all the bytes.
    line_->seenArrivals_ = line_->arrivals_;
    return {WaitStatus::kEvents, kEventRxChar};
}

void FakeDevice::Cancel() {
    std::lock_guard lock(line_->mutex_);
    // Stays set, so a wait or write that starts after the cancel returns at once too.
    line_->cancelled_ = true;
    line_->changed_.notify_all();
}

std::size_t FakeDevice::Read(uint8_t* buffer, std::size_t max) {
    std::lock_guard lock(line_->mutex_);
    // Never blocks; with no input it returns 0.
    const std::size_t n = std::min(max, line_->input_.size());
    std::copy_n(line_->input_.begin(), n, buffer);
    line_->input_.erase(line_->input_.begin(), line_->input_.begin() + static_cast<long>(n));
    return n;
}

std::size_t FakeDevice::Write(const uint8_t* data, std::size_t count,
                              std::chrono::milliseconds bound) {
    std::unique_lock lock(line_->mutex_);
    // Counted before the wait, so attempts that are held, cancelled or refused are included.
    ++line_->writeAttempts_;
    const bool released = line_->changed_.wait_for(
        lock, bound, [this] { return line_->cancelled_ || !line_->holdWrites_; });
    // On a timeout wait_for returns the predicate's value, false while the hold lasts. The caller
    // gets the same 0 for a timeout, a cancel and an armed failure.
    if (!released || line_->cancelled_) return 0;
    if (line_->failWrites_ > 0) {
        --line_->failWrites_;
        return 0;
    }
    line_->writes_.emplace_back(data, data + count);
    return count;
}

// Reports how many input bytes are waiting and changes nothing.
std::size_t FakeDevice::ClearErrors() {
    std::lock_guard lock(line_->mutex_);
    return line_->input_.size();
}

void FakeDevice::PurgeInput() {
    std::lock_guard lock(line_->mutex_);
    line_->input_.clear();
    ++line_->purges_;
}

bool FakeDevice::SetRts(bool on) {
    std::lock_guard lock(line_->mutex_);
    // A refused call leaves no trace in rtsCalls_.
    if (line_->refuseRts_) return false;
    line_->rtsCalls_.push_back(on);
    return true;
}

}  // namespace ormisto::test
