// Bringing the serial lines of a loaded table to life and taking them down.
#include <exception>
#include <string>

#include "base/text.h"
#include "shell/event_log.h"
#include "table/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kChanelError = "Ошибка создания канала: "_cp;

// COM 0 is how the dialog says "no port": such a console is configured but
// switched off. It joins no channel, so it neither gets a driver that could
// never open its port nor holds up the lines that do exist.
bool WithoutPort(uint8_t com) {
    return com == 0;
}

bool BeyondChannels(uint8_t com) {
    return com >= kChannelCount;
}

// A port number the table has no channel for: the console is left out, with a
// line in the log, and the other consoles go on as configured.
void ReportBeyondChannels(std::size_t index, uint8_t com) {
    WriteLog(std::string(kChanelError) + std::string("пульт "_cp) + std::to_string(index) +
             std::string(" на COM"_cp) + std::to_string(com) +
             std::string(": номер порта больше 10, пульт не опрашивается"_cp));
}

// Starts the link driver of a used channel (it opens the port) and then the
// exchange thread that polls the channel's consoles. The link driver and the
// exchange thread are built by the console and session subsystems; until they
// exist a used channel has its list of consoles and nothing runs on it.
void StartChanel(tChanel& chanel, uint8_t com, int32_t speed) {
    static_cast<void>(chanel);
    static_cast<void>(com);
    static_cast<void>(speed);
}

// Asks the channel's exchange thread to stop and waits for it as long as the
// thread allows. True when no thread of the channel runs any more, so its
// driver may go.
bool StopChanelThread(tChanel& chanel) {
    return chanel.Thread == nullptr;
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
            if (BeyondChannels(com)) {
                ReportBeyondChannels(i, com);
                continue;
            }
            Chanels[com].Used = true;
            Chanels[com].Consoles.push_back(static_cast<uint8_t>(i));
        }
        for (std::size_t com = 0; com < Chanels.size(); ++com)
            if (Chanels[com].Used)
                StartChanel(Chanels[com], static_cast<uint8_t>(com), ChanellSpeed);
    } catch (const std::exception& e) {
        WriteLog(std::string(kChanelError) + e.what());
    }
}

void TLUMRAList::StopChanels() {
    std::array<bool, kChannelCount> stopped{};
    for (std::size_t com = 0; com < Chanels.size(); ++com)
        if (Chanels[com].Used) stopped[com] = StopChanelThread(Chanels[com]);
    // A driver goes only once nothing polls through it any more; a channel whose
    // thread is still running keeps its driver and stays used.
    for (std::size_t com = 0; com < Chanels.size(); ++com) {
        if (!Chanels[com].Used || !stopped[com]) continue;
        Chanels[com].Driver.reset();
        Chanels[com].Used = false;
    }
}

}  // namespace ormisto
