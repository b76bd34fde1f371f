#include "session/lines.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "base/text.h"
#include "model/line_address.h"
#include "serial/com_port.h"

namespace ormisto {

using namespace text_literals;

namespace {

// Every port a console's byte can name has its channel.
static_assert(kChannelCount > UINT8_MAX);

constexpr std::string_view kChanelError = "Ошибка создания канала: "_cp;

// What a stop may wait for each line, all lines together: the hand-shake's
// 20 x 50 ms.
constexpr auto kStopWaitPerLine = std::chrono::milliseconds(1000);

// COM 0 is how the dialog says "no port": such a console is configured but
// switched off. It joins no channel, so it neither gets a driver that could
// never open its port nor holds up the lines that do exist.
bool WithoutPort(uint8_t com) {
    return com == 0;
}

// Waits until the deadline for the channel's exchange thread, already asked
// to stop, to end, its closing remote calls included; an ended one is joined.
// One that has not ended by then (held up in a remote call of a slow server,
// or in the host's callback) stays with its channel and finishes on its own.
bool StopLineThread(ConsoleLine& line, std::chrono::steady_clock::time_point deadline) {
    if (line.Thread == nullptr) return true;
    if (!line.Thread->WaitEnded(deadline)) return false;
    line.Thread->Join();
    line.Thread.reset();
    return true;
}

}  // namespace

// A second console at a console's address would take that console's frames
// too: one keypad, two dialogues, and an order for the wrong dispenser. Only
// the first of them is polled.
bool ConsoleLines::AnswersForAnother(const std::vector<LineAddress>& addresses,
                                     std::size_t index) const {
    const auto first = EarlierAtSameAddress(addresses, index);
    if (!first) return false;
    log_.Write(ConsoleName(index, table_.Items[index]) +
               std::string(" не опрашивается: те же порт и № устройства у пульта "_cp) +
               std::to_string(*first + 1));
    return true;
}

ConsoleLines::ConsoleLines(ConsoleTable& table, const HostCallback& dispenserStart,
                           StationLinkWatch& link, LogSink& log, const SessionPacing& pacing,
                           SerialDeviceFactory devices)
    : table_(table),
      dispenserStart_(dispenserStart),
      link_(link),
      log_(log),
      pacing_(pacing),
      devices_(std::move(devices)) {}

// Lines stop first, so that no thread still uses a queue or the table when
// they go; a thread that did not stop in the hand-shake's time is joined by
// its line's destruction, however long it takes.
ConsoleLines::~ConsoleLines() {
    try {
        if (Stop())
            for (auto& console : table_.Items) console.Keys.reset();
    } catch (const std::exception& e) {
        log_.Write(std::string("Ошибка отчистки памяти TLUMRAList: "_cp) + e.what());
    }
}

// Starts the link driver of a used line (it opens the port) and then the
// thread that polls the line's consoles.
void ConsoleLines::StartLine(uint8_t com) {
    ConsoleLine& line = lines_[com];
    line.MissingPort.clear();
    auto port = std::make_unique<SerialPort>(com, devices_, SerialPort::Opening::kLater);
    try {
        port->Reopen();
    } catch (const EOpenPortFail& e) {
        line.MissingPort = e.what();
    }
    if (line.MissingPort.empty())
        line.Driver = std::make_unique<LinkDriver>(std::move(port), table_.LineSpeed, log_);
    else
        line.Driver = std::make_unique<LinkDriver>(std::move(port), table_.LineSpeed, log_,
                                                   LinkDriver::PortClosed{});
    line.Thread =
        std::make_unique<LineThread>(table_, line, com, dispenserStart_, link_, log_, pacing_);
}

void ConsoleLines::Start() {
    for (auto& line : lines_) {
        line.Used = false;
        line.Consoles.clear();
    }
    const std::vector<LineAddress> addresses = AddressesOf(table_.Items);
    for (std::size_t i = 0; i < table_.Items.size(); ++i) {
        const uint8_t com = table_.Items[i].Com;
        if (WithoutPort(com) || AnswersForAnother(addresses, i)) continue;
        lines_[com].Used = true;
        lines_[com].Consoles.push_back(static_cast<uint8_t>(i));
    }
    for (std::size_t com = 0; com < lines_.size(); ++com) {
        if (!lines_[com].Used) continue;
        try {
            StartLine(static_cast<uint8_t>(com));
        } catch (const std::exception& e) {
            lines_[com].Driver.reset();
            log_.Write(std::string(kChanelError) + e.what());
        }
    }
}

bool ConsoleLines::Stop() {
    std::array<bool, kChannelCount> stopped{};
    // Every line is told first, so that the lines wind down together and the
    // wait is one for all of them.
    int running = 0;
    for (auto& line : lines_)
        if (line.Thread) {
            line.Thread->RequestStop();
            ++running;
        }
    const auto deadline = std::chrono::steady_clock::now() + running * kStopWaitPerLine;
    for (std::size_t com = 0; com < lines_.size(); ++com)
        stopped[com] = StopLineThread(lines_[com], deadline);
    // A driver goes only once nothing polls through it any more; a line whose
    // thread is still running stays used. Its driver goes as well once the
    // thread has left its polling for its closing remote calls, so that the
    // port is free for a start that follows at once.
    bool all = true;
    for (std::size_t com = 0; com < lines_.size(); ++com) {
        ConsoleLine& line = lines_[com];
        if (!stopped[com]) {
            all = false;
            if (line.Thread && line.Thread->Stopped.load()) line.Driver.reset();
            continue;
        }
        line.Driver.reset();
        line.Used = false;
    }
    return all;
}

bool ConsoleLines::ThreadsEnded() const {
    return std::all_of(lines_.begin(), lines_.end(), [](const ConsoleLine& line) {
        return line.Thread == nullptr || line.Thread->Ended.load();
    });
}

std::size_t ConsoleLines::Count() const {
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(),
        [](const ConsoleLine& line) { return !line.Consoles.empty() && line.Thread != nullptr; }));
}

ExchangeResult SendToConsole(ConsoleLines& lines, uint16_t com, uint16_t index, uint8_t cmd,
                             std::string_view text, uint8_t cursor, int tries) {
    if (com >= lines.All().size()) return {};
    return SendToConsole(lines.Line(com).Driver.get(), lines.Table().Items, index, cmd, text,
                         cursor, tries);
}

}  // namespace ormisto
