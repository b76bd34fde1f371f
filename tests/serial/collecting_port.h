#pragma once
// A port that takes every received byte as it arrives, as the link driver does.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "serial/com_port.h"

namespace ormisto::test {

class CollectingPort : public SerialPort, private ReceiveSink {
  public:
    explicit CollectingPort(uint16_t port, SerialDeviceFactory devices = OpenPlatformSerialDevice)
        : SerialPort(port, std::move(devices)) {
        SetReceiveSink(this);
    }
    ~CollectingPort() override { Close(); }
    std::vector<uint8_t> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void DataReceived(uint32_t count) override {
        std::lock_guard lock(mutex_);
        for (uint32_t i = 0; i < count; ++i) received_.push_back(ReadByte());
    }

    mutable std::mutex mutex_;
    std::vector<uint8_t> received_;
};

}  // namespace ormisto::test
