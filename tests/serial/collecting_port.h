#pragma once
// A port that takes every received byte as it arrives, as the link driver does.

#include <cstdint>
#include <mutex>
#include <vector>

#include "serial/com_port.h"

namespace ormisto::test {

class CollectingPort : public TComPort {
  public:
    explicit CollectingPort(uint16_t port) : TComPort(port) { EnableDataReceived(); }
    ~CollectingPort() override { Close(); }
    std::vector<uint8_t> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  protected:
    void DataReceived(uint32_t count) override {
        std::lock_guard lock(mutex_);
        for (uint32_t i = 0; i < count; ++i) received_.push_back(ReadByte());
    }

  private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> received_;
};

}  // namespace ormisto::test
