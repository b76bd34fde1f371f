#pragma once
// One thread per serial line: it visits the consoles of its line in turn,
// endlessly, sending each its display text, taking its answer into the
// console's event queue and advancing its session by one step. What a
// session asks of the station server goes to the line's station worker, and
// the line goes on visiting meanwhile.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/alert.h"
#include "base/log_sink.h"
#include "base/repeated_lines.h"
#include "base/wake_up.h"
#include "session/console_silence.h"
#include "session/pacing.h"
#include "session/port_outage.h"

namespace ormisto {

class ConsoleTable;
class HostCallback;
struct ConsoleLine;
class StationLinkWatch;
class StationWorker;
class Dialogue;
class LinkDriver;
struct DialogueStep;
struct DisplayFrame;
struct ExchangeResult;

// The dialogue of a line's consoles, any number of them with a request out.
using LineDialogue = Dialogue;

class LineThread {
  public:
    // Starts at once, polling the consoles of `line` on COM `com`; its
    // connection to the station server reports to `link`; the thread and
    // its station actions write to `log`. The table, the line, the callback,
    // the watch and the log must outlive the thread (its owner joins it).
    LineThread(ConsoleTable& table, const ConsoleLine& line, uint8_t com,
               const HostCallback& dispenserStart, StationLinkWatch& link, LogSink& log,
               const SessionPacing& pacing);
    // Asks the loop to stop and waits for the thread's end.
    ~LineThread();
    LineThread(const LineThread&) = delete;
    LineThread& operator=(const LineThread&) = delete;

    const int32_t Chanel;
    const int32_t CycleTime = kCycleTime;
    std::atomic<bool> Running{true};
    std::atomic<bool> Stopped{false};
    // The thread has finished, its closing remote calls included.
    std::atomic<bool> Ended{false};

    // Clears Running and waits up to 20 x 50 ms for the loop to report its end.
    friend bool StopExchange(LineThread& thread);
    // Asks the loop to stop at once, a visit's remaining tries included, and
    // returns without waiting. The line's driver must exist until the thread
    // has ended.
    void RequestStop();
    // True once the thread has ended; false when the deadline came first.
    bool WaitEnded(std::chrono::steady_clock::time_point deadline);
    // Waits for the thread's end (the closing remote calls included).
    void Join();

  private:
    void Execute();
    void Poll(LineDialogue& dialogue, StationWorker& worker);
    void Pass(LineDialogue& dialogue, StationWorker& worker);
    // True when the console should have its next frame at once: its answer
    // carried keys, or its screen changed.
    bool Visit(LineDialogue& dialogue, StationWorker& worker, std::size_t position, uint8_t index);
    ExchangeResult Exchange(std::size_t position, uint8_t index, const DisplayFrame& frame);
    void NoteSlowExchange(std::size_t position, std::chrono::milliseconds took);
    // Hands the worker's results to the dialogue, each with what follows it.
    void TakeResults(LineDialogue& dialogue, StationWorker& worker);
    // Logs the step's lines and hands its request to the worker.
    void Follow(StationWorker& worker, int32_t index, DialogueStep step);
    void WriteLines(const std::vector<std::string>& lines);
    // The requests still out are never answered now; the port is given back.
    void WindDown(LineDialogue& dialogue, StationWorker& worker);
    // Whether a finished visit was answered, for the console's silence.
    void NoteAnswer(uint8_t index, bool answered);
    // An intermittent console is named once and remembered for a while after
    // it answers reliably again, so that one that comes and goes is one line.
    void NoteIntermittence(uint8_t index, ConsoleSilence::Change change);
    // False while the line's port is gone; closes it when it goes and opens
    // it again every kPortRetry.
    bool PortReady();
    // A port that could not be opened at the start is tried like a lost one.
    void NoteMissingPort();
    LinkDriver* Driver() const;
    std::string PortName() const;
    // A pause that a stop request cuts short; the thread's apartment is
    // served meanwhile (Windows).
    void Pause(std::chrono::milliseconds duration);
    void ReportStopped();
    void ReportEnded();

    ConsoleTable& table_;
    const ConsoleLine& line_;
    const HostCallback& dispenserStart_;
    StationLinkWatch& link_;
    LogSink& log_;
    const SessionPacing pacing_;
    RepeatedLines slowVisits_;
    RepeatedLines intermittent_;
    // The host's threads wait here for the loop's end.
    std::mutex mutex_;
    std::condition_variable wake_;
    // The line's own pauses.
    WakeUp pause_;
    // By console index; only this thread touches them.
    std::map<uint8_t, ConsoleSilence> silence_;
    PortOutage portOutage_;
    std::thread thread_;
};

bool StopExchange(LineThread& thread);

}  // namespace ormisto
