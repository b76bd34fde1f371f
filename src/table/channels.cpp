// Bringing the serial lines of a loaded table to life and taking them down.
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string>

#include "base/text.h"
#include "console/lumra_driver.h"
#include "session/exchange_thread.h"
#include "shell/event_log.h"
#include "table/lumra_list.h"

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

// Starts the link driver of a used channel (it opens the port) and then the
// exchange thread that polls the channel's consoles.
void StartChanel(TLUMRAList& table, uint8_t com) {
    tChanel& chanel = table.Chanels[com];
    chanel.Driver = std::make_shared<LinkDriver>(com, table.ChanellSpeed);
    chanel.Thread = std::make_shared<TExchangeTHread>(table, com);
}

// Waits until the deadline for the channel's exchange thread, already asked
// to stop, to end, its closing remote calls included; an ended one is joined.
// One that has not ended by then (held up in a remote call of a slow server,
// or in the host's callback) stays with its channel and finishes on its own.
bool StopChanelThread(tChanel& chanel, std::chrono::steady_clock::time_point deadline) {
    if (chanel.Thread == nullptr) return true;
    if (!chanel.Thread->WaitEnded(deadline)) return false;
    chanel.Thread->Join();
    chanel.Thread.reset();
    return true;
}

}  // namespace

void TLUMRAList::CreateChanels() {
    try {
        for (auto& chanel : Chanels) {
            chanel.Used = false;
            chanel.Consoles.clear();
        }
        for (std::size_t i = 0; i < Items.size(); ++i) {
            const uint8_t com = Items[i].Com;
            if (WithoutPort(com)) continue;
            Chanels[com].Used = true;
            Chanels[com].Consoles.push_back(static_cast<uint8_t>(i));
        }
        for (std::size_t com = 0; com < Chanels.size(); ++com)
            if (Chanels[com].Used) StartChanel(*this, static_cast<uint8_t>(com));
    } catch (const std::exception& e) {
        LogNoThrow(std::string(kChanelError) + e.what());
    }
}

bool TLUMRAList::StopChanels() {
    std::array<bool, kChannelCount> stopped{};
    // Every line is told first, so that the lines wind down together and the
    // wait is one for all of them.
    int lines = 0;
    for (auto& chanel : Chanels)
        if (chanel.Thread) {
            chanel.Thread->RequestStop();
            ++lines;
        }
    const auto deadline = std::chrono::steady_clock::now() + lines * kStopWaitPerLine;
    for (std::size_t com = 0; com < Chanels.size(); ++com)
        stopped[com] = StopChanelThread(Chanels[com], deadline);
    // A driver goes only once nothing polls through it any more; a channel whose
    // thread is still running stays used. Its driver goes as well once the
    // thread has left its polling for its closing remote calls, so that the
    // port is free for a start that follows at once.
    bool all = true;
    for (std::size_t com = 0; com < Chanels.size(); ++com) {
        if (!stopped[com]) {
            all = false;
            if (Chanels[com].Thread && Chanels[com].Thread->Stopped.load())
                Chanels[com].Driver.reset();
            continue;
        }
        Chanels[com].Driver.reset();
        Chanels[com].Used = false;
    }
    return all;
}

bool TLUMRAList::ThreadsEnded() const {
    return std::all_of(Chanels.begin(), Chanels.end(), [](const tChanel& chanel) {
        return chanel.Thread == nullptr || chanel.Thread->Ended.load();
    });
}

}  // namespace ormisto
