/*
 * Holds one process-wide factory under a mutex; opening a port goes through it, or through the
 * platform's backend when none is installed or the installed one is empty.
 */
#include "serial/device_factory.h"

#include <mutex>
#include <utility>

namespace ormisto {

namespace {

struct FactorySlot {
    std::mutex mutex;
    std::shared_ptr<const SerialDeviceFactory> factory;
};

FactorySlot& Slot() {
    // Built on first use, so even static initialisers elsewhere can install a factory.
    static FactorySlot slot;
    return slot;
}

}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(uint16_t portNumber) {
    std::shared_ptr<const SerialDeviceFactory> factory;
    {
        std::lock_guard lock(Slot().mutex);
        // The shared copy keeps the factory alive through the call below, even if it is replaced
        // or reset meanwhile.
        factory = Slot().factory;
    }
    // Called outside the lock: a factory may take its time or install another one.
    if (factory && *factory) return (*factory)(portNumber);
    return OpenPlatformSerialDevice(portNumber);
}

void SetSerialDeviceFactory(SerialDeviceFactory factory) {
    auto shared = std::make_shared<const SerialDeviceFactory>(std::move(factory));
    std::lock_guard lock(Slot().mutex);
    Slot().factory = std::move(shared);
}

void ResetSerialDeviceFactory() {
    std::lock_guard lock(Slot().mutex);
    Slot().factory.reset();
}

}  // namespace ormisto
