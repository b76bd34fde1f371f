#pragma once
// A scripted serial device for the port's tests: the test feeds input, holds or
// fails writes, refuses settings or RTS, and reads back what the port did. The
// state lives in a FakeLine that the test keeps after the port took the device.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/serial_device.h"

namespace ormisto::test {

class FakeLine {
  public:
    // Puts bytes into the device's input queue; with signal, as newly received
    // characters (a line event), without, as input that came unnoticed.
    void Feed(const std::vector<uint8_t>& bytes, bool signal = true);
    std::size_t Pending() const;
    // True while the event thread blocks in WaitEvent with every signalled
    // arrival taken: what it made of the input is then visible.
    bool Settled() const;
    // The next WaitEvent fails, which ends the event thread.
    void FailNextWait();
    bool FailurePending() const;
    // The next WaitEvent reports a passing failure.
    void RetryNextWait();

    LineSettings Settings() const;
    void SetSettings(const LineSettings& settings);
    void RejectSettings(bool reject);
    void RejectQueueSizes(bool reject);

    void HoldWrites(bool hold);
    void FailWrites(int count);
    int WriteAttempts() const;
    std::vector<std::vector<uint8_t>> Writes() const;
    std::vector<uint8_t> Written() const;

    void RefuseRts(bool refuse);
    std::vector<bool> RtsCalls() const;
    int Purges() const;
    bool DeviceDestroyed() const;

  private:
    friend class FakeDevice;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> input_;
    uint64_t arrivals_ = 0;
    uint64_t seenArrivals_ = 0;
    bool blocked_ = false;
    bool failNextWait_ = false;
    bool retryNextWait_ = false;
    bool cancelled_ = false;
    LineSettings settings_{9600, Parity::kNone, 8, StopBits::kOne};
    bool rejectSettings_ = false;
    bool rejectQueues_ = false;
    bool holdWrites_ = false;
    int failWrites_ = 0;
    int writeAttempts_ = 0;
    std::vector<std::vector<uint8_t>> writes_;
    bool refuseRts_ = false;
    std::vector<bool> rtsCalls_;
    int purges_ = 0;
    bool destroyed_ = false;
};

class FakeDevice : public SerialDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    ~FakeDevice() override;

    bool SetQueueSizes(uint16_t inQueue, uint16_t outQueue) override;
    LineSettings GetSettings() override;
    bool ApplySettings(const LineSettings& settings) override;
    WaitResult WaitEvent() override;
    void Cancel() override;
    std::size_t Read(uint8_t* buffer, std::size_t max) override;
    std::size_t Write(const uint8_t* data, std::size_t count,
                      std::chrono::milliseconds bound) override;
    std::size_t ClearErrors() override;
    void PurgeInput() override;
    bool SetRts(bool on) override;

  private:
    std::shared_ptr<FakeLine> line_;
};

}  // namespace ormisto::test
