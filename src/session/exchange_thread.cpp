#include "session/exchange_thread.h"

#include <exception>

#include "base/text.h"
#include "console/frame.h"
#include "console/lumra_driver.h"
#include "console/send_to_console.h"
#include "host/station_server.h"
#include "session/dialogue.h"
#include "session/pacing.h"
#include "session/thread_apartment.h"
#include "shell/alert.h"
#include "shell/event_log.h"
#include "table/lumra_list.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kSlowExchange = std::chrono::milliseconds(100);
constexpr int kStopChecks = 20;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

void SetManualSelect(StationConnection& server, bool manual) {
    int32_t vidOpl = 0;
    Variant request(VariantArray{Variant("SetManualSelect"), Variant(manual)});
    GetPaymentValue(server, vidOpl, request);
}

// Logs the failure; answers the error box's text.
std::string LogThreadFailure(const std::exception& e) {
    LogNoThrow(std::string("ошибка потока2: "_cp) + e.what());
    return std::string("Ошибка инициализации работы с пультами \"Лумра\""_cp) + "\r" + e.what();
}

void ReportThreadFailure(const std::exception& e) {
    ShowErrorBox("", LogThreadFailure(e));
}

}  // namespace

TExchangeTHread::TExchangeTHread(TLUMRAList& table, uint8_t com) : Chanel(com), table_(table) {
    thread_ = std::thread([this] {
        // The thread's outermost frame: nothing may leave it and end the host.
        try {
            Execute();
        } catch (...) {
            LogNoThrow("ошибка потока2: неизвестная ошибка"_cp);
        }
        Stopped = true;
    });
}

TExchangeTHread::~TExchangeTHread() {
    Running = false;
    wake_.notify_all();
    Join();
}

void TExchangeTHread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool StopExchange(TExchangeTHread& thread) {
    thread.Running = false;
    std::unique_lock lock(thread.mutex_);
    thread.wake_.notify_all();
    thread.wake_.wait_for(lock, kStopChecks * kStopCheckInterval,
                          [&] { return thread.Stopped.load(); });
    return thread.Stopped;
}

void TExchangeTHread::Pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, duration, [this] { return !Running.load(); });
}

void TExchangeTHread::ReportStopped() {
    {
        std::lock_guard lock(mutex_);
        Stopped = true;
    }
    wake_.notify_all();
}

void TExchangeTHread::Execute() {
    const ThreadApartment apartment;  // the host's callback runs here and may use COM
    Pause(GetSessionPacing().startPause);
    StationConnection server;
    try {
        server.SetConnected(false);
        server.SetConnected(true);
        SetManualSelect(server, false);
    } catch (const std::exception& e) {
        // The line goes on polling without the server: its calls fail and say
        // so, and the connection is tried again on each of them. The box waits
        // for someone on a thread of its own meanwhile.
        startFailureBox_.Show("", LogThreadFailure(e));
    }
    Poll(server);
    ReportStopped();
    try {
        if (server.Connected()) {
            SetManualSelect(server, true);
            server.SetConnected(false);
        }
    } catch (const std::exception& e) {
        ReportThreadFailure(e);
    }
}

void TExchangeTHread::Poll(StationConnection& server) {
    Dialogue dialogue(table_, server);
    while (Running) Pass(dialogue);
}

void TExchangeTHread::Pass(Dialogue& dialogue) {
    const auto& consoles = table_.Chanels.at(static_cast<std::size_t>(Chanel)).Consoles;
    if (consoles.size() == 1) Pause(GetSessionPacing().singleConsolePause);
    try {
        for (std::size_t p = 0; p < consoles.size() && Running; ++p)
            Visit(dialogue, p, consoles[p]);
    } catch (const std::exception& e) {
        LogNoThrow(std::string("ошибка потока: "_cp) + e.what());
    }
}

void TExchangeTHread::Visit(Dialogue& dialogue, std::size_t position, uint8_t index) {
    Pause(GetSessionPacing().visitPause);
    TLUMRA& c = table_.Items.at(index);
    dialogue.BeginExchange(index);
    const auto t0 = std::chrono::steady_clock::now();
    SendToConsole(table_, c.Com, index, kPollCommand, c.Tablo, c.Cursor);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    if (took > kSlowExchange)
        LogNoThrow(std::string("Задержка "_cp) + std::to_string(position) + ": " +
                   std::to_string(took.count()) + std::string(" мс."_cp));
    // Only an answer to this visit's frame belongs to this console: the line's
    // last good frame may be another console's.
    const auto& driver = table_.Chanels.at(c.Com).Driver;
    const bool answered = driver && driver->Status() == kStatusOk;
    dialogue.EndExchange(index, answered);
    if (answered) {
        const tPacket packet = driver->GetPacket();
        table_.ParsePacket(index, packet.Data.data(), packet.Len);
    }
    const std::string key = c.OrderMsg->ExtractKey();
    if (c.State == ssGreeting) {
        if (!key.empty())
            dialogue.OpenSession(index, key);
        else
            c.OrderMsg->Clear();  // keys pressed at the greeting must not close the queue
    }
    dialogue.UpdateSession(index);
    dialogue.ProcessKeys(index);
}

}  // namespace ormisto
