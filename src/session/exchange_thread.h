#pragma once
// One thread per serial line: it visits the consoles of its line in turn,
// endlessly, sending each its display text, taking its answer into the
// console's event queue and advancing its session by one step.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "session/pacing.h"
#include "shell/alert.h"

namespace ormisto {

class TLUMRAList;
class StationConnection;
class Dialogue;

class TExchangeTHread {
  public:
    // Starts at once; the table must outlive the thread (its owner joins it).
    TExchangeTHread(TLUMRAList& table, uint8_t com);
    // Asks the loop to stop and waits for the thread's end.
    ~TExchangeTHread();
    TExchangeTHread(const TExchangeTHread&) = delete;
    TExchangeTHread& operator=(const TExchangeTHread&) = delete;

    const int32_t Chanel;
    const int32_t CycleTime = kCycleTime;
    std::atomic<bool> Running{true};
    std::atomic<bool> Stopped{false};

    // Clears Running and waits up to 20 x 50 ms for the loop to report its end.
    friend bool StopExchange(TExchangeTHread& thread);
    // Waits for the thread's end (the closing remote calls included).
    void Join();

  private:
    void Execute();
    void Poll(StationConnection& server);
    void Pass(Dialogue& dialogue);
    void Visit(Dialogue& dialogue, std::size_t position, uint8_t index);
    // A pause that a stop request cuts short.
    void Pause(std::chrono::milliseconds duration);
    void ReportStopped();

    TLUMRAList& table_;
    ErrorBoxThread startFailureBox_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

bool StopExchange(TExchangeTHread& thread);

}  // namespace ormisto
