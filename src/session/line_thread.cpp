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
#include "session/line_clock.h"
#include "session/lines.h"
#include "session/pacing.h"
#include "session/station_worker.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kSlowExchange = std::chrono::milliseconds(100);
constexpr int kStopChecks = 20;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

// Whole seconds, as the log gives a time that passed.
std::string Seconds(std::chrono::steady_clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// A stop answers the requests out as failed; what follows such an answer is
// a closing text, so a few rounds end every console's asking.
constexpr int kAbandonRounds = 4;

// Visits out of turn after one whose answer carried keys: the dialogue may
// draw their effect a visit late.
constexpr int kFollowUps = 2;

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
    Pause(pacing_.startPause);
    StationWorker worker(
        [this] {
            auto server = std::make_unique<StationConnection>(StationServerName::ClassId, link_);
            server->SetCallTimeout(pacing_.callTimeout);
            return server;
        },
        dispenserStart_, &table_.Sales(), [this] { return !Running; }, pacing_.clock, log_);
    LineDialogue dialogue(table_, pacing_);
    Poll(dialogue, worker);
    WindDown(dialogue, worker);
    ReportStopped();
    // The worker's closing calls, and a call still out, end on its lanes.
    worker.Join();
}

void LineThread::Poll(LineDialogue& dialogue, StationWorker& worker) {
    NoteMissingPort();
    while (Running) Pass(dialogue, worker);
}

void LineThread::Pass(LineDialogue& dialogue, StationWorker& worker) {
    const auto& consoles = line_.Consoles;
    if (!PortReady()) return;
    if (consoles.size() == 1) Pause(pacing_.singleConsolePause);
    bool visited = false;
    try {
        for (std::size_t p = 0; p < consoles.size() && Running; ++p) {
            TakeResults(dialogue, worker);
            if (!silence_[consoles[p]].DueForVisit(LineNow())) continue;
            visited = true;
            // A customer who is typing, or whose screen just changed, gets
            // the next frame at once rather than after the round.
            bool again = Visit(dialogue, worker, p, consoles[p]);
            for (int k = 0; again && k < kFollowUps && Running; ++k)
                again = Visit(dialogue, worker, p, consoles[p]);
        }
    } catch (const std::exception& e) {
        WriteLines(dialogue.TakeLog());
        log_.Write(std::string("ошибка потока: "_cp) + e.what());
    }
    // Every console of the line silent and none due yet: a moment's rest
    // instead of a spin.
    if (!visited) Pause(std::chrono::milliseconds(kCycleTime));
}

void LineThread::TakeResults(LineDialogue& dialogue, StationWorker& worker) {
    while (std::optional<WorkerResult> result = worker.TakeResult()) {
        const int32_t i = result->console;
        Follow(worker, i,
               result->reply ? dialogue.TakeReply(i, std::move(*result->reply))
                             : dialogue.AbandonRequest(i, false));
    }
}

void LineThread::Follow(StationWorker& worker, int32_t index, DialogueStep step) {
    WriteLines(step.log);
    if (step.request) worker.Post(index, std::move(*step.request));
}

void LineThread::WriteLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) log_.Write(line);
}

// The port goes back at once, so that a table started next can open it while
// a remote call still holds the worker.
void LineThread::WindDown(LineDialogue& dialogue, StationWorker& worker) {
    try {
        for (WorkerResult& result : worker.Stop())
            if (result.reply)
                Follow(worker, result.console,
                       dialogue.TakeReply(result.console, std::move(*result.reply)));
        for (uint8_t index : line_.Consoles)
            for (int round = 0; round < kAbandonRounds && dialogue.AwaitsReply(index); ++round)
                Follow(worker, index, dialogue.AbandonRequest(index, false));
    } catch (const std::exception& e) {
        WriteLines(dialogue.TakeLog());
        log_.Write(std::string("ошибка потока: "_cp) + e.what());
    }
    if (LinkDriver* driver = Driver()) driver->Disconnect();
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

bool LineThread::Visit(LineDialogue& dialogue, StationWorker& worker, std::size_t position,
                       uint8_t index) {
    Pause(pacing_.visitPause);
    const ExchangeStart start = dialogue.BeginExchange(index, pacing_.clock());
    WriteLines(start.log);
    ExchangeResult exchange = Exchange(position, index, start.frame);
    // Only an answer to this visit's frame belongs to this console: the line's
    // last good frame may be another console's.
    const bool answered = exchange.status == kStatusOk;
    VisitInput visit{answered, pacing_.clock()};
    if (answered) visit.keys = std::move(exchange.keys);
    const bool typed = !visit.keys.empty();
    Follow(worker, index, dialogue.TakeVisit(index, visit));
    // A console waiting for its reply keeps its screen: nothing to hurry.
    if (!answered || dialogue.AwaitsReply(index)) return false;
    const ConsoleSession& session = dialogue.Session(index);
    return typed || session.Display != start.frame.text || session.Cursor != start.frame.cursor;
}

ExchangeResult LineThread::Exchange(std::size_t position, uint8_t index,
                                    const DisplayFrame& frame) {
    ExchangeResult exchange;
    std::chrono::milliseconds took{};
    {
        // The console's answer is taken by the port's threads at their raised
        // priority; the line waits for it at the same, or a busy machine adds
        // a wake-up to every visit.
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
    NoteSlowExchange(position, heard ? took : std::chrono::milliseconds{});
    return exchange;
}

// A console that does not answer is named once by its silence, not on every
// visit by the time its tries took.
void LineThread::NoteSlowExchange(std::size_t position, std::chrono::milliseconds took) {
    // Constants of their own: clang 14 crashes on these literals inside the
    // expressions.
    static constexpr std::string_view kDelay = "Задержка "_cp;
    static constexpr std::string_view kMs = " мс."_cp;
    const std::string slow =
        std::string(kDelay) + std::to_string(position) + " (COM" + std::to_string(Chanel) + ")";
    if (took > kSlowExchange)
        slowVisits_.Occurred(slow, std::string(kDelay) + std::to_string(position) + ": " +
                                       std::to_string(took.count()) + std::string(kMs));
    else
        slowVisits_.Ended(slow);
}

}  // namespace ormisto
