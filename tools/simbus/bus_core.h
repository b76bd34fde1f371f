#pragma once
// The state of one simulated line, shared by the bus thread, the host device and
// the console handles. Every member is guarded by mutex.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "simbus/console_logic.h"
#include "simbus/sim_bus.h"

namespace ormisto::simbus {

class Core {
  public:
    explicit Core(uint32_t baudRate);

    // The bus thread's body; returns after Stop().
    void Run();
    void Stop();

    // --- host side (HostDevice) ---
    bool AttachHost();
    void DetachHost();
    LineSettings HostSettings();
    bool ApplyHostSettings(const LineSettings& settings);
    WaitResult WaitHostEvent();
    void CancelHost();
    std::size_t ReadHost(uint8_t* buffer, std::size_t max);
    std::size_t WriteHost(const uint8_t* data, std::size_t count);
    std::size_t HostWaiting();
    void PurgeHost();
    void SetRts(bool on);

    // --- consoles and injection ---
    std::size_t AttachConsole(uint8_t deviceNumber);
    void InjectNoise(const std::vector<uint8_t>& bytes);

    struct Console {
        Console(uint8_t number, Clock::duration maxGap) : logic(number), assembler(maxGap) {}
        ConsoleLogic logic;
        FrameAssembler assembler;
        Clock::duration turnaround = std::chrono::milliseconds(2);
        Fault fault = Fault::kNone;
        int faultFrames = SimConsole::kForever;
        std::optional<Clock::duration> copyAfter;
        int dropoutAnswered = 0;
        int dropoutIgnored = 0;
        int dropoutPhase = 0;  // good frames into the current cycle
        std::vector<HeardFrame> frames;
        std::vector<std::vector<uint8_t>> answers;
        // The answer waiting for its turn on the line.
        std::vector<uint8_t> pending;
        bool answerPending = false;
        bool early = false;
        Clock::time_point frameEnd;
        uint64_t rtsRisesAtFrame = 0;
    };

    // This and charTime are const, so they may be read without the lock.
    const uint32_t baudRate;
    const Clock::duration charTime;
    mutable std::mutex mutex;
    std::deque<Console> consoles;  // a deque keeps references stable
    bool rts = false;
    std::vector<RtsEdge> rtsEdges;
    std::vector<EchoByte> echoes;
    // Everything delivered to the host, its own echo included; unlike hostInput_, reads and purges
    // do not shorten it.
    std::vector<uint8_t> hostHeard;

  private:
    enum class Source : uint8_t { kHost, kConsole, kNoise };
    struct LineByte {
        Source source;
        std::size_t console;
        uint8_t value;
        Clock::time_point start;
        Clock::time_point end;
        bool delivered;
    };

    Clock::time_point Schedule(Source source, std::size_t console, const uint8_t* data,
                               std::size_t count, Clock::time_point from);
    void DeliverDue(Clock::time_point now);
    void Deliver(const LineByte& byte, Clock::time_point now);
    void Hear(Console& console, uint8_t value, Clock::time_point at);
    void OnGoodFrame(Console& console, const std::vector<uint8_t>& frame, Clock::time_point now);
    static bool DroppedOut(Console& console);
    void StartDueAnswers(Clock::time_point now);
    std::optional<Clock::time_point> AnswerStart(const Console& console) const;
    std::optional<Clock::time_point> NextWake() const;
    void Prune(Clock::time_point now);
    bool RtsAt(Clock::time_point t) const;
    bool RtsOnDuring(Clock::time_point from, Clock::time_point to) const;
    bool Garbled(const LineByte& byte) const;
    bool HostFormatMatches() const;
    void RecordRts(bool on, Clock::time_point at);

    std::condition_variable busWake_;
    std::condition_variable hostWake_;
    bool stopping_ = false;
    std::deque<LineByte> line_;
    // End of the last byte this sender queued. Each sender has its own time, so its bytes follow
    // one another while those of different senders can overlap and collide.
    Clock::time_point hostFree_{};
    Clock::time_point noiseFree_{};
    std::vector<Clock::time_point> consoleFree_;
    std::deque<RtsEdge> rtsHistory_;  // for collision checks, beyond ClearRecords
    uint64_t rtsRises_ = 0;
    Clock::time_point rtsDropped_{};

    bool hostAttached_ = false;
    bool hostCancelled_ = false;
    std::deque<uint8_t> hostInput_;
    uint64_t arrivals_ = 0;
    uint64_t seenArrivals_ = 0;
    LineSettings hostSettings_;
};

}  // namespace ormisto::simbus
