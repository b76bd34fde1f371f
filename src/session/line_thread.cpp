#include "session/line_thread.h"

#include <exception>
#include <memory>
#include <utility>

#include "base/alert.h"
#include "base/text.h"
#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "model/key_queue.h"
#include "serial/thread_priority.h"
#include "session/dialogue.h"
#include "session/dialogue_actions.h"
#include "session/line_clock.h"
#include "session/lines.h"
#include "session/pacing.h"
#include "session/station_actions.h"
#include "session/thread_apartment.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kSlowExchange = std::chrono::milliseconds(100);
constexpr int kStopChecks = 20;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

void SetManualSelect(StationConnection& server, bool manual) {
    int32_t paymentKind = 0;
    Variant request(VariantArray{Variant("SetManualSelect"), Variant(manual)});
    GetPaymentValue(server, paymentKind, request);
}

// Whole seconds, as the log gives a time that passed.
std::string Seconds(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Logs the failure; answers the error box's text.
std::string LogThreadFailure(LogSink& log, const std::exception& e) {
    log.Write(std::string("ошибка потока2: "_cp) + e.what());
    return std::string("Ошибка инициализации работы с пультами \"Лумра\""_cp) + "\r" + e.what();
}

void ReportThreadFailure(LogSink& log, const std::exception& e) {
    ShowErrorBox("", LogThreadFailure(log, e));
}

}  // namespace

LineThread::LineThread(ConsoleTable& table, const ConsoleLine& line, uint8_t com,
                       const HostCallback& dispenserStart, StationLinkWatch& link, LogSink& log,
                       const SessionPacing& pacing)
    : Chanel(com),
      table_(table),
      line_(line),
      dispenserStart_(dispenserStart),
      link_(link),
      log_(log),
      pacing_(pacing),
      slowVisits_(log, &LineNow),
      intermittent_(log, &LineNow),
      portOutage_(PortName(), pacing.portRetry) {
    thread_ = std::thread([this] {
        // The thread's outermost frame: nothing may leave it and end the host.
        try {
            Execute();
        } catch (...) {
            log_.Write("ошибка потока2: неизвестная ошибка"_cp);
        }
        Stopped = true;
        ReportEnded();
    });
}

LineThread::~LineThread() {
    Running = false;
    wake_.notify_all();
    pause_.Wake();
    Join();
}

void LineThread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool StopExchange(LineThread& thread) {
    thread.RequestStop();
    std::unique_lock lock(thread.mutex_);
    thread.wake_.wait_for(lock, kStopChecks * kStopCheckInterval,
                          [&] { return thread.Stopped.load(); });
    return thread.Stopped;
}

void LineThread::RequestStop() {
    Running = false;
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
    pause_.Wake();
    if (LinkDriver* driver = Driver()) driver->Interrupt();
}

bool LineThread::WaitEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return wake_.wait_until(lock, deadline, [this] { return Ended.load(); });
}

LinkDriver* LineThread::Driver() const {
    return line_.Driver.get();
}

std::string LineThread::PortName() const {
    return "COM" + std::to_string(Chanel);
}

void LineThread::Pause(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    pause_.WaitUntil(WakeUp::Clock::now() + duration, [this] { return !Running.load(); });
}

void LineThread::ReportStopped() {
    {
        std::lock_guard lock(mutex_);
        Stopped = true;
    }
    wake_.notify_all();
}

void LineThread::ReportEnded() {
    {
        std::lock_guard lock(mutex_);
        Ended = true;
    }
    wake_.notify_all();
}

void LineThread::Execute() {
    const ThreadApartment apartment;  // the host's callback runs here and may use COM
    Pause(pacing_.startPause);
    StationActions station(std::make_unique<StationConnection>(StationServerName::ClassId, link_),
                           dispenserStart_, pacing_.clock, log_, &table_.Sales(),
                           [this] { return !Running; });
    StationConnection& server = station.Connection();
    server.SetCallTimeout(pacing_.callTimeout);
    try {
        server.SetConnected(false);
        server.SetConnected(true);
        SetManualSelect(server, false);
    } catch (const std::exception& e) {
        // The line goes on polling without the server: its calls fail and say
        // so, and the connection is tried again on each of them. The box waits
        // for someone on a thread of its own meanwhile.
        startFailureBox_.Show("", LogThreadFailure(log_, e));
    }
    Poll(station);
    ReportStopped();
    try {
        if (server.Connected()) {
            SetManualSelect(server, true);
            server.SetConnected(false);
        }
    } catch (const std::exception& e) {
        ReportThreadFailure(log_, e);
    }
}

void LineThread::Poll(StationActions& station) {
    Dialogue dialogue(table_, pacing_);
    NoteMissingPort();
    while (Running) Pass(dialogue, station);
}

void LineThread::Pass(Dialogue& dialogue, StationActions& station) {
    const auto& consoles = line_.Consoles;
    if (!PortReady()) return;
    if (consoles.size() == 1) Pause(pacing_.singleConsolePause);
    bool visited = false;
    try {
        for (std::size_t p = 0; p < consoles.size() && Running; ++p) {
            if (!silence_[consoles[p]].DueForVisit(LineNow())) continue;
            visited = true;
            Visit(dialogue, station, p, consoles[p]);
        }
    } catch (const std::exception& e) {
        log_.Write(std::string("ошибка потока: "_cp) + e.what());
    }
    // Every console of the line silent and none due yet: a moment's rest
    // instead of a spin.
    if (!visited) Pause(std::chrono::milliseconds(kCycleTime));
}

bool LineThread::PortReady() {
    LinkDriver* driver = Driver();
    if (driver == nullptr) return true;
    if (!portOutage_.Away()) {
        const std::string reason = driver->LostReason();
        if (reason.empty()) return true;
        // Closed at once: a system that sees the device still held may give
        // the adapter another name when it comes back.
        driver->Disconnect();
        log_.Write(portOutage_.Lost(reason, LineNow()));
        return false;
    }
    Pause(pacing_.portRetry);
    if (!Running) return false;
    try {
        driver->Reconnect();
    } catch (const std::exception&) {
        return false;  // still gone: the next pass tries again
    }
    log_.Write(portOutage_.Opened(LineNow()));
    return true;
}

void LineThread::NoteMissingPort() {
    if (line_.MissingPort.empty() || Driver() == nullptr) return;
    log_.Write(portOutage_.Missing(line_.MissingPort, LineNow()));
}

void LineThread::NoteAnswer(uint8_t index, bool answered) {
    // A visit cut short by a stop, or one that met a port going away, says
    // nothing about the console.
    if (!Running) return;
    if (LinkDriver* driver = Driver(); driver && !driver->LostReason().empty()) return;
    ConsoleSilence& silence = silence_[index];
    const Console& c = table_.Items.at(index);
    const ConsoleSilence::Change change = silence.Record(answered, LineNow());
    switch (change) {
        case ConsoleSilence::Change::kFellSilent:
            log_.Write(ConsoleName(index, c) + std::string(" не отвечает"_cp));
            break;
        case ConsoleSilence::Change::kAnsweredAgain:
            log_.Write(ConsoleName(index, c) + std::string(" снова отвечает, молчал "_cp) +
                       Seconds(silence.SilentFor()) + std::string(" с"_cp));
            break;
        case ConsoleSilence::Change::kIntermittent:
        case ConsoleSilence::Change::kSteadyAgain:
            NoteIntermittence(index, change);
            break;
        case ConsoleSilence::Change::kNone:
            break;
    }
}

void LineThread::NoteIntermittence(uint8_t index, ConsoleSilence::Change change) {
    const Console& c = table_.Items.at(index);
    const std::string label = ConsoleName(index, c) + std::string(" отвечает с перебоями"_cp);
    if (change == ConsoleSilence::Change::kSteadyAgain) {
        intermittent_.Ended(label);
        return;
    }
    intermittent_.Occurred(label, label + std::string(": без ответа "_cp) +
                                      std::to_string(silence_[index].RecentMisses()) +
                                      std::string(" из "_cp) +
                                      std::to_string(IntermittentAnswers::kWindow) +
                                      std::string(" последних опросов"_cp));
}

void LineThread::Visit(Dialogue& dialogue, StationActions& station, std::size_t position,
                       uint8_t index) {
    Pause(pacing_.visitPause);
    const DisplayFrame frame = OpenExchange(dialogue, index, pacing_.clock(), station);
    ExchangeResult exchange;
    std::chrono::milliseconds took{};
    {
        // The console's answer is taken by the port's threads at their raised
        // priority; the line waits for it at the same, or a busy machine adds
        // a wake-up to every visit. The station server and the host are
        // called at the thread's own priority.
        const RaisedThreadPriority raised(ThreadPriority::kHighest);
        const auto t0 = std::chrono::steady_clock::now();
        exchange = SendToConsole(line_.Driver.get(), table_.Items, index, kPollCommand, frame.text,
                                 frame.cursor, silence_[index].Tries(kFullTries));
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
    }
    const uint16_t status = exchange.status;
    // A garbled answer is a console that is there.
    const bool heard = status == kStatusOk || status == kStatusBadChecksum;
    NoteAnswer(index, heard);
    // A console that does not answer is named once by its silence, not on
    // every visit by the time its tries took.
    // Constants of their own: clang 14 crashes on these literals inside the
    // expressions.
    static constexpr std::string_view kDelay = "Задержка "_cp;
    static constexpr std::string_view kMs = " мс."_cp;
    const std::string slow =
        std::string(kDelay) + std::to_string(position) + " (COM" + std::to_string(Chanel) + ")";
    if (took > kSlowExchange && heard)
        slowVisits_.Occurred(slow, std::string(kDelay) + std::to_string(position) + ": " +
                                       std::to_string(took.count()) + std::string(kMs));
    else
        slowVisits_.Ended(slow);
    // Only an answer to this visit's frame belongs to this console: the line's
    // last good frame may be another console's.
    const bool answered = status == kStatusOk;
    const SessionTime answeredAt = pacing_.clock();
    VisitInput visit{answered, answeredAt, {}};
    if (answered) {
        table_.ParsePacket(index, exchange.answer.Data.data(), exchange.answer.Len);
        KeyQueue& queue = *table_.Items.at(index).Keys;
        visit.keys = std::exchange(queue.Queue, {});
        queue.Clear();
    }
    RunVisit(dialogue, index, visit, station);
}

}  // namespace ormisto
