// Timing of the console link on the simulated line at 38400 baud:
//   - delay from the last echo byte of a frame to RTS off,
//   - one exchange against its wire time (request, turnaround, answer),
//   - the frame receiver's cost per byte.
// Not a test: it prints figures for a person to judge.
//
//   link_bench [--exchanges=N] [--raised-exchange-thread] [--raised-bus-thread]
//              [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/event_log.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "serial/com_port.h"
#include "serial/thread_priority.h"
#include "simbus/sim_bus.h"

namespace {

using namespace ormisto;

// --raised-exchange-thread: the exchanging thread at the writer's priority
// throughout, not only for its exchanges as a line's thread runs.
bool gRaiseExchangeThread = false;
// --raised-bus-thread: the simulator's bus thread, which stands for the line's
// hardware, at the writer's priority.
bool gRaiseBusThread = false;
using Micro = std::chrono::duration<double, std::micro>;

constexpr uint32_t kBaud = 38400;

struct Summary {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Summary Summarise(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    return {at(0.5), at(0.99), v.back()};
}

struct Sample {
    double rtsDelay = 0;     // last echo byte heard -> RTS off
    double exchange = 0;     // Exchange call
    double request = 0;      // the frame on the line
    double answer = 0;       // the answer on the line
    double wire = 0;         // request + turnaround + answer
    double start = 0;        // Exchange called -> first frame byte begins on the line
    double handBack = 0;     // last answer byte heard (estimated) -> Exchange returns
    std::size_t frames = 0;  // the console heard the frame this often
};

constexpr auto kTurnaround = std::chrono::milliseconds(2);

bool MeasureOne(simbus::SimBus& bus, simbus::SimConsole& console, LinkDriver& driver,
                std::deque<Console>& consoles, const std::string& text, Sample& s) {
    const Bytes frame =
        BuildTextFrame(consoles[0].Toggle, consoles[0].Num, kPollCommand, text, kNoCursor);
    bus.ClearRecords();
    const std::size_t heard = console.FrameCount();
    ExchangeResult result;
    std::chrono::steady_clock::time_point t0, t1;
    {
        // As the line's thread does for its exchange.
        const RaisedThreadPriority raised(ThreadPriority::kHighest);
        t0 = std::chrono::steady_clock::now();
        result = driver.Exchange(consoles[0].Num, consoles[0].Toggle, text, kNoCursor,
                                 {kPollCommand, consoles[0].EchoesToggle});
        NoteExchange(consoles[0], 0, result, driver.Log());
        t1 = std::chrono::steady_clock::now();
    }
    s.frames = console.FrameCount() - heard;
    if (result.status != kStatusOk) return false;

    const auto echoes = bus.Echoes();
    const auto edges = bus.RtsEdges();
    const auto off = std::find_if(edges.begin(), edges.end(), [](auto& e) { return !e.on; });
    if (echoes.size() < frame.size() || off == edges.end()) return false;
    s.rtsDelay = Micro(off->at - echoes[frame.size() - 1].at).count();
    s.exchange = Micro(t1 - t0).count();
    const double charTime = Micro(bus.CharTime()).count();
    s.request = static_cast<double>(frame.size()) * charTime;
    s.answer = static_cast<double>(result.answer.Len) * charTime;
    s.wire = s.request + Micro(kTurnaround).count() + s.answer;
    s.start = Micro(echoes[0].at - t0).count() - charTime;
    // The bus keeps no times of answer bytes; the console starts its answer a
    // turnaround after RTS off and sends it back to back.
    s.handBack = Micro(t1 - off->at).count() - Micro(kTurnaround).count() - s.answer;
    return true;
}

void RunBus(int exchanges, const char* label, const std::string& text, int keysPerAnswer) {
    // The bus's thread inherits the priority of the thread that makes it.
    std::optional<simbus::SimBus> line;
    std::thread([&] {
        if (gRaiseBusThread) RaiseCurrentThreadPriority(ThreadPriority::kHighest);
        line.emplace(kBaud);
    }).join();
    simbus::SimBus& bus = *line;
    simbus::SimPorts ports;
    ports.Add(1, bus);
    simbus::SimConsole console = bus.AttachConsole(1);
    console.SetTurnaround(kTurnaround);
    std::deque<Console> consoles;
    consoles.emplace_back().Num = 1;
    EventLog log(LogFilePath, LocalNow);
    LinkDriver driver(std::make_unique<SerialPort>(1, ports.Devices()), kBaud, log);

    std::vector<double> rts, exchange, overhead, ratio, start, handBack;
    Sample last;
    int failed = 0;
    std::size_t retransmissions = 0;
    // The exchanges run on a thread of their own, as the line's exchange
    // thread does; made after the bus, so that a raised priority is its alone.
    std::thread exchanging([&] {
        if (gRaiseExchangeThread) RaiseCurrentThreadPriority(ThreadPriority::kHighest);
        for (int i = 0; i < exchanges; ++i) {
            for (int k = 0; k < keysPerAnswer; ++k) console.PressKey(static_cast<uint8_t>(1 + k));
            Sample s;
            if (!MeasureOne(bus, console, driver, consoles, text, s)) {
                ++failed;
                continue;
            }
            last = s;
            retransmissions += s.frames - 1;
            rts.push_back(s.rtsDelay);
            exchange.push_back(s.exchange);
            overhead.push_back(s.exchange - s.wire);
            ratio.push_back(s.exchange / s.wire);
            start.push_back(s.start);
            handBack.push_back(s.handBack);
        }
    });
    exchanging.join();
    const double charTime = Micro(bus.CharTime()).count();
    const Summary r = Summarise(rts), e = Summarise(exchange), o = Summarise(overhead),
                  q = Summarise(ratio), st = Summarise(start), hb = Summarise(handBack);
    std::printf(
        "\n%s: %d exchanges, %d failed, %zu retransmissions; frame %zu bytes, answer %d bytes, "
        "char time %.1f us\n",
        label, exchanges, failed, retransmissions, text.size() + kDisplayOverhead,
        driver.GetPacket().Len, charTime);
    std::printf(
        "  RTS off after last echo byte: median %8.1f us (%.2f char), p99 %8.1f us (%.2f char), "
        "max %8.1f us\n",
        r.median, r.median / charTime, r.p99, r.p99 / charTime, r.max);
    std::printf("  exchange (Exchange):          median %8.1f us, p99 %8.1f us, max %8.1f us\n",
                e.median, e.p99, e.max);
    std::printf("  wire time: request %.1f + turnaround %.1f + answer %.1f = %.1f us\n",
                last.request, Micro(kTurnaround).count(), last.answer, last.wire);
    std::printf(
        "  exchange - wire:              median %8.1f us (%.2f char), p99 %8.1f us (%.2f char)\n",
        o.median, o.median / charTime, o.p99, o.p99 / charTime);
    std::printf("  exchange / wire:              median %8.3f, p99 %8.3f\n", q.median, q.p99);
    std::printf("  of which: call -> first byte on the line: median %8.1f us, p99 %8.1f us\n",
                st.median, st.p99);
    std::printf("            last answer byte -> return:     median %8.1f us, p99 %8.1f us\n",
                hb.median, hb.p99);
}

// The receiver fed one dialogue exchange: a 50-byte echo and a 25-byte answer.
std::vector<uint8_t> ExchangeBytes(int32_t& echo) {
    const Bytes frame = BuildTextFrame(1, 1, kPollCommand, std::string(41, 'x'), kNoCursor);
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    echo = static_cast<int32_t>(frame.size());
    std::vector<uint8_t> answer{
        kFrameStart, 1, 1, 18, kPollCommand, 1, 5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 3, 4,
        5,           6, 7, 8,  kFrameEnd};
    answer.push_back(CheckSum(answer.data(), answer.size() - 1));
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    return bytes;
}

void BM_ReceiverPerByte(benchmark::State& state) {
    int32_t echo = 0;
    const std::vector<uint8_t> bytes = ExchangeBytes(echo);
    FrameReceiver rx;
    for (auto _ : state) {
        rx.PrepareReceive(echo, 1);  // the answer below is device 1's
        for (uint8_t b : bytes) benchmark::DoNotOptimize(rx.RxByte(b));
    }
    if (rx.Status.load() != kStatusOk) state.SkipWithError("answer not taken");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReceiverPerByte);

// As the driver runs it: one uncontended lock around each byte.
void BM_ReceiverPerByteLocked(benchmark::State& state) {
    int32_t echo = 0;
    const std::vector<uint8_t> bytes = ExchangeBytes(echo);
    FrameReceiver rx;
    std::mutex lock;
    for (auto _ : state) {
        {
            std::lock_guard guard(lock);
            rx.PrepareReceive(echo, 1);  // the answer below is device 1's
        }
        for (uint8_t b : bytes) {
            std::lock_guard guard(lock);
            benchmark::DoNotOptimize(rx.RxByte(b));
        }
    }
    if (rx.Status.load() != kStatusOk) state.SkipWithError("answer not taken");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReceiverPerByteLocked);

}  // namespace

int main(int argc, char** argv) {
    int exchanges = 500;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exchanges=", 12) == 0)
            exchanges = std::atoi(argv[i] + 12);
        else if (std::strcmp(argv[i], "--raised-exchange-thread") == 0)
            gRaiseExchangeThread = true;
        else if (std::strcmp(argv[i], "--raised-bus-thread") == 0)
            gRaiseBusThread = true;
        else
            rest.push_back(argv[i]);
    }
    RunBus(exchanges, "Poll with dialogue text, empty answer", NormaliseDisplayText("A\rB"), 0);
    RunBus(exchanges, "Poll with dialogue text, one key block", NormaliseDisplayText("A\rB"), 1);
    std::printf("\n");
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
