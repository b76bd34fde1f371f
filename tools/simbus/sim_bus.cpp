#include "simbus/sim_bus.h"

#include <map>

#include "base/text.h"
#include "bus_core.h"
#include "serial/device_factory.h"

namespace ormisto::simbus {

namespace {

constexpr std::size_t kDisplayWidth = 20;

// The host's serial port on the line.
class HostDevice : public SerialDevice {
  public:
    explicit HostDevice(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    // Frees the host's place on the line, so that OpenHost can succeed again.
    ~HostDevice() override { core_->DetachHost(); }

    bool SetQueueSizes(uint16_t, uint16_t) override { return true; }
    LineSettings GetSettings() override { return core_->HostSettings(); }
    bool ApplySettings(const LineSettings& settings) override {
        return core_->ApplyHostSettings(settings);
    }
    WaitResult WaitEvent() override { return core_->WaitHostEvent(); }
    void Cancel() override { core_->CancelHost(); }
    std::size_t Read(uint8_t* buffer, std::size_t max) override {
        return core_->ReadHost(buffer, max);
    }
    // The line takes the bytes at once; they leave one character time apart.
    std::size_t Write(const uint8_t* data, std::size_t count, std::chrono::milliseconds) override {
        // The timeout is not used, as the call does not wait for the bytes to leave. After Cancel
        // it returns 0.
        return core_->WriteHost(data, count);
    }
    std::size_t ClearErrors() override { return core_->HostWaiting(); }
    void PurgeInput() override { core_->PurgeHost(); }
    bool SetRts(bool on) override {
        core_->SetRts(on);
        return true;
    }

  private:
    std::shared_ptr<Core> core_;
};

std::unique_ptr<SerialDevice> OpenHost(const std::shared_ptr<Core>& core) {
    // Attaching comes first because a HostDevice detaches in its destructor: one made without a
    // successful attach would cut off the host already there.
    if (!core->AttachHost()) return nullptr;
    return std::make_unique<HostDevice>(core);
}

std::string FitLine(std::string line) {
    // Pads or cuts to exactly 20 characters: a text of 5 gets 15 spaces.
    line.resize(kDisplayWidth, ' ');
    return line;
}

}  // namespace

// --- SimBus --------------------------------------------------------------------

SimBus::SimBus(uint32_t baudRate)
    : core_(std::make_shared<Core>(baudRate)), thread_([core = core_] { core->Run(); }) {}

SimBus::~SimBus() {
    // Stop has to come first, otherwise Run does not return and join blocks for good.
    core_->Stop();
    thread_.join();
}

uint32_t SimBus::BaudRate() const {
    return core_->baudRate;
}

Clock::duration SimBus::CharTime() const {
    return core_->charTime;
}

std::unique_ptr<SerialDevice> SimBus::OpenHostDevice() {
    return OpenHost(core_);
}

SimConsole SimBus::AttachConsole(uint8_t deviceNumber) {
    return SimConsole(core_, core_->AttachConsole(deviceNumber));
}

void SimBus::InjectNoise(const std::vector<uint8_t>& bytes) {
    core_->InjectNoise(bytes);
}

bool SimBus::Rts() const {
    std::lock_guard lock(core_->mutex);
    return core_->rts;
}

std::vector<RtsEdge> SimBus::RtsEdges() const {
    std::lock_guard lock(core_->mutex);
    return core_->rtsEdges;
}

std::vector<EchoByte> SimBus::Echoes() const {
    std::lock_guard lock(core_->mutex);
    return core_->echoes;
}

std::vector<uint8_t> SimBus::HostHeard() const {
    std::lock_guard lock(core_->mutex);
    return core_->hostHeard;
}

void SimBus::ClearRecords() {
    std::lock_guard lock(core_->mutex);
    // Only the records go: RTS, pending answers, queued events and the displays stay as they are.
    core_->rtsEdges.clear();
    core_->echoes.clear();
    core_->hostHeard.clear();
    for (auto& console : core_->consoles) {
        console.frames.clear();
        console.answers.clear();
    }
}

// --- SimConsole ----------------------------------------------------------------

uint8_t SimConsole::DeviceNumber() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].logic.Number();
}

void SimConsole::SetTurnaround(Clock::duration turnaround) {
    std::lock_guard lock(core_->mutex);
    core_->consoles[index_].turnaround = turnaround;
}

void SimConsole::SetFault(Fault fault, int frames) {
    std::lock_guard lock(core_->mutex);
    auto& console = core_->consoles[index_];
    // The count covers good frames addressed to this console. Zero has to clear the fault here,
    // since OnGoodFrame does not count down from zero and the fault would stay.
    console.fault = frames == 0 ? Fault::kNone : fault;
    console.faultFrames = frames;
}

void SimConsole::SetDropout(int answered, int ignored) {
    std::lock_guard lock(core_->mutex);
    auto& console = core_->consoles[index_];
    console.dropoutAnswered = answered;
    console.dropoutIgnored = ignored;
    console.dropoutPhase = 0;
}

void SimConsole::SetAnswerCopy(std::optional<Clock::duration> after) {
    std::lock_guard lock(core_->mutex);
    // The gap runs from the end of the answer to the start of its copy; nullopt turns copies off.
    core_->consoles[index_].copyAfter = after;
}

void SimConsole::PressKey(uint8_t code) {
    QueueKeyPair(code, 0);
}

void SimConsole::QueueKeyPair(uint8_t code, uint8_t flag) {
    std::lock_guard lock(core_->mutex);
    core_->consoles[index_].logic.QueueKeyPair(code, flag);
}

void SimConsole::PresentIButton(const std::array<uint8_t, 8>& id) {
    std::lock_guard lock(core_->mutex);
    core_->consoles[index_].logic.QueueIButton(id);
}

std::size_t SimConsole::PendingEvents() const {
    std::lock_guard lock(core_->mutex);
    // An event leaves this count when an answer is built with it, even if that answer is then
    // spoiled or never reaches the host.
    return core_->consoles[index_].logic.PendingEvents();
}

std::vector<HeardFrame> SimConsole::Frames() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].frames;
}

std::size_t SimConsole::FrameCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].frames.size();
}

std::vector<std::vector<uint8_t>> SimConsole::Answers() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].answers;
}

std::string SimConsole::Display() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].logic.Display();
}

std::string SimConsole::DisplayUtf8() const {
    return Cp1251ToUtf8(Display());
}

std::array<std::string, 2> SimConsole::DisplayLines() const {
    // Fetched once, so both lines come from the same moment. Display takes the mutex itself, so it
    // must not be held here. Only the first carriage return splits the text; without one the
    // second line is 20 spaces.
    const std::string text = Display();
    const auto cr = text.find('\r');
    if (cr == std::string::npos) return {FitLine(text), FitLine("")};
    return {FitLine(text.substr(0, cr)), FitLine(text.substr(cr + 1))};
}

uint8_t SimConsole::Cursor() const {
    std::lock_guard lock(core_->mutex);
    return core_->consoles[index_].logic.Cursor();
}

// --- SimPorts ------------------------------------------------------------------

struct SimPorts::Table {
    std::mutex mutex;
    std::map<uint16_t, std::shared_ptr<Core>> buses;
};

SimPorts::SimPorts() : table_(std::make_shared<Table>()) {}

SerialDeviceFactory SimPorts::Devices() const {
    // The lambda holds the table, not this, so the factory still works after the SimPorts object
    // is gone and sees buses added later. An unknown port, or one whose bus already has a host,
    // gives nullptr.
    return [table = table_](uint16_t port) -> std::unique_ptr<SerialDevice> {
        std::shared_ptr<Core> core;
        {
            // Locked just for the lookup: OpenHost takes the Core's mutex, and this way the two
            // are not held together.
            std::lock_guard lock(table->mutex);
            const auto it = table->buses.find(port);
            if (it == table->buses.end()) return nullptr;
            core = it->second;
        }
        return OpenHost(core);
    };
}

void SimPorts::Add(uint16_t portNumber, SimBus& bus) {
    std::lock_guard lock(table_->mutex);
    // A second Add for the same number replaces the bus; devices already open keep the one they
    // have.
    table_->buses[portNumber] = bus.core_;
}

}  // namespace ormisto::simbus
