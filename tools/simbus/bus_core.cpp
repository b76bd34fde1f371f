/*
 * Simulates in real time a line shared by one host, several consoles and injected noise. Schedule
 * puts bytes into line_ with their start and end times; Run, meant for a thread of its own,
 * delivers them when due, lets the addressed console prepare an answer and schedules it, normally
 * after the host has dropped RTS. Collisions and a wrong host format change bytes on delivery. One
 * mutex guards the shared state, and helpers that do not lock it expect it held. busWake_ wakes
 * Run, hostWake_ a host waiting for input.
 */
#include "bus_core.h"

#include <algorithm>

namespace ormisto::simbus {

namespace {

// A start bit, 8 data bits, a parity bit and a stop bit: at 9600 baud a character takes 11 / 9600
// s, about 1.15 ms.
constexpr int kBitsPerChar = 11;
constexpr std::size_t kMaxRecords = 100000;
// Bytes stay on the line's books this long after they ended, for collision checks.
constexpr auto kLineMemory = std::chrono::seconds(1);
// A console's receiver gives up a frame after this many character times of silence.
constexpr int kGapChars = 5;
// The line format consoles use: 8 data bits, even parity, one stop bit.
constexpr Parity kBusParity = Parity::kEven;
constexpr uint8_t kBusDataBits = 8;
constexpr StopBits kBusStopBits = StopBits::kOne;

uint8_t Corrupt(uint8_t value) {
    return static_cast<uint8_t>(value ^ 0x5A);
}

template <class T>
void Record(std::vector<T>& records, T entry) {
    // At 100000 entries the older half goes at once, leaving 50000 before the new one, so
    // positions in a record list can shift.
    if (records.size() >= kMaxRecords)
        records.erase(records.begin(), records.begin() + kMaxRecords / 2);
    records.push_back(std::move(entry));
}

}  // namespace

Core::Core(uint32_t baud)
    : baudRate(baud),
      charTime(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(kBitsPerChar) / baud))) {}

void Core::Stop() {
    std::lock_guard lock(mutex);
    // Set under the mutex; otherwise Run could test the flag, miss the notification and go to
    // sleep.
    stopping_ = true;
    busWake_.notify_all();
}

void Core::Run() {
    std::unique_lock lock(mutex);
    while (!stopping_) {
        const auto now = Clock::now();
        // Delivery comes first because a byte that completes a frame can make an answer due in
        // this same pass. NextWake comes last so that it sees the bytes just scheduled.
        DeliverDue(now);
        StartDueAnswers(now);
        Prune(now);
        if (const auto next = NextWake())
            busWake_.wait_until(lock, *next);
        else
            busWake_.wait(lock);
    }
}

// --- the line ------------------------------------------------------------------

Clock::time_point Core::Schedule(Source source, std::size_t console, const uint8_t* data,
                                 std::size_t count, Clock::time_point from) {
    // A start time in the past becomes now; a later one queues the bytes behind earlier ones.
    // Callers keep the returned end of the last byte for their next call: two bytes starting at 0
    // at 9600 baud end at about 2.3 ms.
    auto start = std::max(from, Clock::now());
    for (std::size_t i = 0; i < count; ++i) {
        line_.push_back({source, console, data[i], start, start + charTime, false});
        start += charTime;
    }
    busWake_.notify_all();
    return start;
}

void Core::DeliverDue(Clock::time_point now) {
    for (;;) {
        LineByte* next = nullptr;
        // line_ is in order of scheduling, not of time, because sources can overlap. Searching for
        // the earliest end lets receivers hear the bytes in the order they finished.
        for (auto& byte : line_)
            if (!byte.delivered && byte.end <= now && (next == nullptr || byte.end < next->end))
                next = &byte;
        if (next == nullptr) return;
        next->delivered = true;
        Deliver(*next, now);
    }
}

void Core::Deliver(const LineByte& byte, Clock::time_point now) {
    if (byte.source == Source::kHost && !RtsAt(byte.start)) return;  // transceiver off
    const uint8_t value = Garbled(byte) ? Corrupt(byte.value) : byte.value;
    const bool formatOk = HostFormatMatches();
    if (hostAttached_) {
        // The host sends and hears its echo with the same settings, so a wrong format spoils only
        // what it hears from others.
        const bool own = byte.source == Source::kHost;
        const uint8_t heard = own || formatOk ? value : Corrupt(value);
        hostInput_.push_back(heard);
        Record(hostHeard, heard);
        if (own) Record(echoes, EchoByte{heard, now});
        ++arrivals_;
        hostWake_.notify_all();
    }
    const uint8_t toConsoles = byte.source != Source::kHost || formatOk ? value : Corrupt(value);
    for (std::size_t i = 0; i < consoles.size(); ++i)
        if (byte.source != Source::kConsole || byte.console != i)
            Hear(consoles[i], toConsoles, byte.end);
}

// Someone else drove the line during the byte: the host with its RTS up, or
// another console or noise with a byte of its own.
bool Core::Garbled(const LineByte& byte) const {
    // Raised RTS spoils the byte even when the host sends nothing, since its transceiver drives
    // the line.
    if (byte.source != Source::kHost && RtsOnDuring(byte.start, byte.end)) return true;
    for (const auto& other : line_) {
        // The RTS check above already stands for the host's bytes, and those sent with RTS down do
        // not reach the line.
        if (other.source == Source::kHost) continue;
        if (other.source == byte.source && other.console == byte.console) continue;
        // Bytes that merely touch do not collide: one may start at the very moment another ends.
        if (other.start < byte.end && other.end > byte.start) return true;
    }
    return false;
}

bool Core::HostFormatMatches() const {
    return hostSettings_ == LineSettings{baudRate, kBusParity, kBusDataBits, kBusStopBits};
}

bool Core::RtsAt(Clock::time_point t) const {
    // Edges are in time order, so the newest one at or before t gives the state. Before the first
    // edge RTS counts as down.
    for (auto it = rtsHistory_.rbegin(); it != rtsHistory_.rend(); ++it)
        if (it->at <= t) return it->on;
    return false;
}

bool Core::RtsOnDuring(Clock::time_point from, Clock::time_point to) const {
    if (RtsAt(from)) return true;
    // Finds a rise within the byte, so a pulse that is over before the byte ends counts too.
    for (auto it = rtsHistory_.rbegin(); it != rtsHistory_.rend() && it->at > from; ++it)
        if (it->on && it->at <= to) return true;
    return false;
}

void Core::Prune(Clock::time_point now) {
    while (!line_.empty() && line_.front().delivered && line_.front().end + kLineMemory < now)
        line_.pop_front();
    // The newest edge before the memory window still tells the state then.
    while (rtsHistory_.size() > 1 && rtsHistory_[1].at + kLineMemory < now) rtsHistory_.pop_front();
}

std::optional<Clock::time_point> Core::NextWake() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& byte : line_)
        if (!byte.delivered) consider(byte.end);
    // A console waiting for RTS to drop gives no time here; the notification in RecordRts wakes
    // Run for it.
    for (const auto& console : consoles)
        if (const auto start = AnswerStart(console)) consider(*start);
    return next;
}

// --- consoles ------------------------------------------------------------------

// A console hears a byte when its last bit arrives: its line time, which the
// bus thread may reach a little late.
void Core::Hear(Console& console, uint8_t value, Clock::time_point at) {
    auto frame = console.assembler.Push(value, at);
    // The third byte of a frame is the device number. A frame for another console is not even
    // recorded here, while one with a bad checksum is recorded but gets no answer.
    if (!frame || (*frame)[2] != console.logic.Number()) return;
    const bool good = FrameChecksum(*frame) == frame->back();
    Record(console.frames, HeardFrame{*frame, good, at});
    if (good) OnGoodFrame(console, *frame, at);
}

// Whether the loose connector lets this frame's answer through.
bool Core::DroppedOut(Console& console) {
    if (console.dropoutIgnored <= 0) return false;
    // With 2 answered and 1 ignored the cycle is 3: phases 0 and 1 let the answer through, phase 2
    // drops it, and the count starts again at 0.
    const int cycle = console.dropoutAnswered + console.dropoutIgnored;
    const int phase = console.dropoutPhase;
    console.dropoutPhase = (phase + 1) % cycle;
    return phase >= console.dropoutAnswered;
}

void Core::OnGoodFrame(Console& console, const std::vector<uint8_t>& frame, Clock::time_point now) {
    // Copied before the countdown, so the last counted frame still shows the fault: with
    // faultFrames 2, two frames are faulty and the third is normal. A count of 0 leaves the fault
    // on.
    const Fault fault = console.fault;
    if (console.faultFrames > 0 && --console.faultFrames == 0) console.fault = Fault::kNone;
    // A silent console does not reach DroppedOut, so its dropout phase stands still meanwhile.
    if (fault == Fault::kSilent || DroppedOut(console)) return;
    auto answer = console.logic.Answer(frame);
    if (fault == Fault::kBadChecksum) answer.back() = static_cast<uint8_t>(answer.back() + 1);
    if (fault == Fault::kTruncated) answer.resize(answer.size() - 2);
    console.pending = std::move(answer);
    console.answerPending = true;
    console.early = fault == Fault::kEarlyAnswer;
    console.frameEnd = now;
    // Remembers the number of RTS rises so far; a different number later means that the host took
    // the line again after this frame.
    console.rtsRisesAtFrame = rtsRises_;
}

// When the console's answer may start: at once for an early answer, else a
// turnaround after the host dropped RTS. nullopt while it must wait for RTS.
std::optional<Clock::time_point> Core::AnswerStart(const Console& console) const {
    if (!console.answerPending) return std::nullopt;
    if (console.early) return console.frameEnd;
    if (rts || rtsRises_ != console.rtsRisesAtFrame) return std::nullopt;
    // The turnaround counts from the later event: frame end at 10 ms, RTS drop at 12 ms and a
    // turnaround of 3 ms give 15 ms.
    return std::max(console.frameEnd, rtsDropped_) + console.turnaround;
}

void Core::StartDueAnswers(Clock::time_point now) {
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        Console& console = consoles[i];
        if (!console.answerPending) continue;
        if (!console.early && rtsRises_ != console.rtsRisesAtFrame) {
            console.answerPending = false;  // the host took the line back first
            continue;
        }
        const auto start = AnswerStart(console);
        if (!start || *start > now) continue;
        console.answerPending = false;
        // The whole answer is scheduled at once, behind anything this console still sends. RTS
        // rising after this no longer withdraws it but garbles the bytes it overlaps.
        consoleFree_[i] = Schedule(Source::kConsole, i, console.pending.data(),
                                   console.pending.size(), std::max(*start, consoleFree_[i]));
        if (console.copyAfter)
            consoleFree_[i] =
                Schedule(Source::kConsole, i, console.pending.data(), console.pending.size(),
                         consoleFree_[i] + *console.copyAfter);
        // Recorded once, even with a copy, and only after both Schedule calls, because the move
        // gives the bytes away.
        Record(console.answers, std::move(console.pending));
        console.pending.clear();
    }
}

std::size_t Core::AttachConsole(uint8_t deviceNumber) {
    std::lock_guard lock(mutex);
    // A device number already present gives back its existing index, so attaching twice adds no
    // second console.
    for (std::size_t i = 0; i < consoles.size(); ++i)
        if (consoles[i].logic.Number() == deviceNumber) return i;
    consoles.emplace_back(deviceNumber, charTime * kGapChars);
    // Must grow together with consoles, as both are read with the same index. The zero time means
    // free at once.
    consoleFree_.push_back(Clock::time_point{});
    return consoles.size() - 1;
}

void Core::InjectNoise(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex);
    // Noise queues only behind earlier noise, so it can collide with the host and the consoles.
    noiseFree_ = Schedule(Source::kNoise, 0, bytes.data(), bytes.size(), noiseFree_);
}

// --- host ----------------------------------------------------------------------

bool Core::AttachHost() {
    std::lock_guard lock(mutex);
    if (hostAttached_) return false;
    hostAttached_ = true;
    hostCancelled_ = false;
    hostInput_.clear();
    arrivals_ = seenArrivals_ = 0;
    // No parity differs from the consoles' even parity, so the two sides garble each other until
    // ApplyHostSettings sets the bus format.
    hostSettings_ = LineSettings{9600, Parity::kNone, 8, StopBits::kOne};
    return true;
}

// A closed port lets go of the line.
void Core::DetachHost() {
    std::lock_guard lock(mutex);
    hostAttached_ = false;
    hostInput_.clear();
    // Recorded as a real edge, so that a console waiting for the drop can start its answer.
    if (rts) RecordRts(false, Clock::now());
}

LineSettings Core::HostSettings() {
    std::lock_guard lock(mutex);
    return hostSettings_;
}

bool Core::ApplyHostSettings(const LineSettings& settings) {
    const bool valid = settings.baudRate > 0 && settings.dataBits >= 5 && settings.dataBits <= 8;
    if (!valid) return false;
    std::lock_guard lock(mutex);
    // Bytes are judged by the settings in force when they are delivered, so a change also affects
    // bytes already on the line.
    hostSettings_ = settings;
    return true;
}

WaitResult Core::WaitHostEvent() {
    std::unique_lock lock(mutex);
    // Counting arrivals catches bytes that came before the wait began. Several bytes can share one
    // event, and if they have been read or purged meanwhile, the event finds no input.
    hostWake_.wait(lock, [this] { return hostCancelled_ || arrivals_ != seenArrivals_; });
    if (hostCancelled_) return {WaitStatus::kCancelled, 0};
    seenArrivals_ = arrivals_;
    return {WaitStatus::kEvents, kEventRxChar};
}

void Core::CancelHost() {
    std::lock_guard lock(mutex);
    // Stays set until the next AttachHost; until then waits return cancelled and writes accept
    // nothing.
    hostCancelled_ = true;
    hostWake_.notify_all();
}

std::size_t Core::ReadHost(uint8_t* buffer, std::size_t max) {
    std::lock_guard lock(mutex);
    const std::size_t n = std::min(max, hostInput_.size());
    std::copy_n(hostInput_.begin(), n, buffer);
    hostInput_.erase(hostInput_.begin(), hostInput_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t Core::WriteHost(const uint8_t* data, std::size_t count) {
    std::lock_guard lock(mutex);
    if (hostCancelled_) return 0;
    // Returns without waiting for the line time. Bytes are accepted with RTS down too, but Deliver
    // drops those that start while it is down.
    hostFree_ = Schedule(Source::kHost, 0, data, count, hostFree_);
    return count;
}

std::size_t Core::HostWaiting() {
    std::lock_guard lock(mutex);
    return hostInput_.size();
}

void Core::PurgeHost() {
    std::lock_guard lock(mutex);
    hostInput_.clear();
}

void Core::SetRts(bool on) {
    std::lock_guard lock(mutex);
    // Repeating the current state must not count as an edge: a second "on" would raise rtsRises_
    // and cancel pending answers.
    if (on != rts) RecordRts(on, Clock::now());
}

// The time stamp is taken under the lock, so the bus thread, which reads the
// clock under the lock too, never misses an edge that happened before its now.
void Core::RecordRts(bool on, Clock::time_point at) {
    rts = on;
    if (on)
        ++rtsRises_;
    else
        rtsDropped_ = at;
    // rtsHistory_ serves the collision checks and is pruned by age; rtsEdges is the longer record,
    // limited only by its size.
    rtsHistory_.push_back({on, at});
    Record(rtsEdges, RtsEdge{on, at});
    busWake_.notify_all();
}

}  // namespace ormisto::simbus
