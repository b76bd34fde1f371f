// Many exchanges on a noisy line with misbehaving consoles: the exchange
// thread, the port's event and writer threads, the bus and a noise source all
// run at once. Checks only outcomes, never timing; its worth is under the
// thread sanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "link/link_driver.h"
#include "link/send_to_console.h"
#include "model/console_table.h"
#include "model/frame.h"
#include "serial/com_port.h"
#include "serial/device_factory.h"
#include "simbus/sim_bus.h"
#include "temp_root.h"

namespace ormisto {
namespace {

constexpr uint32_t kBaud = 38400;
constexpr int kExchanges = 60;

bool WellFormed(const FramePacket& p) {
    if (p.Len == 0) return p.Data.empty();
    const auto n = static_cast<std::size_t>(p.Len);
    return p.Data.size() == n && n == p.Data[3] + kFrameOverhead && p.Data[0] == kFrameStart &&
           p.Data.back() == CheckSum(p.Data.data(), n - 2);
}

TEST(LinkStress, ManyExchangesWithNoiseAndFaults) {
    test::TempRoot root;
    simbus::SimBus bus(kBaud);
    simbus::SimPorts ports;
    ports.Add(1, bus);

    std::deque<Console> consoles;
    std::vector<simbus::SimConsole> sims;
    for (uint8_t num = 1; num <= 4; ++num) {
        Console& c = consoles.emplace_back();
        c.Com = 1;
        c.Num = num;
        sims.push_back(bus.AttachConsole(num));
    }

    // Now and then a driver whose wait is shorter than the exchange, so that
    // answers come late; drivers are also torn down and made anew mid-line.
    const auto makeDriver = [&](int round) {
        const LinkTiming timing{std::chrono::milliseconds(round % 3 == 1 ? 8 : 40)};
        return std::make_unique<LinkDriver>(std::make_unique<SerialPort>(1, ports.Devices()),
                                            static_cast<int32_t>(kBaud), root.Log(), timing);
    };
    std::unique_ptr<LinkDriver> driver;
    // One exchange, errors passing through; the console's record learns from it.
    const auto send = [&](uint16_t index, std::string_view text, uint8_t cursor) {
        Console& c = consoles[index];
        const ExchangeResult result =
            driver->Exchange(c.Num, c.Toggle, text, cursor, {kPollCommand, c.EchoesToggle});
        EXPECT_TRUE(WellFormed(result.answer));
        NoteExchange(c, index, result, driver->Log());
        return result.status;
    };
    driver = makeDriver(0);

    std::atomic<bool> noisy{true};
    std::thread noise([&] {
        std::mt19937 rng(7);
        while (noisy) {
            std::vector<uint8_t> burst(1 + rng() % 6);
            for (auto& b : burst) b = static_cast<uint8_t>(rng() % 4 == 0 ? kFrameStart : rng());
            bus.InjectNoise(burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 30));
        }
    });

    const std::set<uint16_t> results{kStatusOk, kStatusBadChecksum, kStatusSilent,
                                     kStatusPutFailed};
    std::mt19937 rng(11);
    const simbus::Fault faults[] = {simbus::Fault::kNone, simbus::Fault::kSilent,
                                    simbus::Fault::kBadChecksum, simbus::Fault::kTruncated,
                                    simbus::Fault::kEarlyAnswer};
    int answered = 0;
    for (int i = 0; i < kExchanges; ++i) {
        const auto index = static_cast<uint16_t>(rng() % consoles.size());
        if (rng() % 5 == 0) sims[index].SetFault(faults[rng() % 5], 1);
        if (i % 10 == 9) {
            driver.reset();
            driver = makeDriver(i / 10);
        }
        if (rng() % 3 == 0) sims[index].PressKey(static_cast<uint8_t>(1 + rng() % 16));
        const uint16_t status = send(index, "   Stress   \r   test   ", kNoCursor);
        EXPECT_TRUE(results.count(status)) << status;
        if (status == kStatusOk) ++answered;
        EXPECT_TRUE(WellFormed(driver->GetPacket()));
        if (i % 10 == 0)
            SendToConsole(driver.get(), consoles, index, kPollCommand, "A\r\nB", kNoCursor);
    }
    noisy = false;
    noise.join();
    EXPECT_GT(answered, 0);

    // Quiet again: once the last burst has passed, every console answers.
    std::size_t heard = 0;
    ASSERT_TRUE(test::WaitFor([&] {
        const std::size_t now = bus.HostHeard().size();
        return std::exchange(heard, now) == now;
    }));
    for (auto& sim : sims) sim.SetFault(simbus::Fault::kNone);
    for (uint8_t index = 0; index < consoles.size(); ++index)
        EXPECT_EQ(send(index, "end", 0), kStatusOk);

    // Torn down while bytes may still arrive.
    bus.InjectNoise(std::vector<uint8_t>(40, kFrameStart));
    driver.reset();
    // Input flushed while the receiver takes bytes is no parse error. (Late
    // answers met while polling a neighbour are logged as strangers; that is all.)
    EXPECT_EQ(root.LogUtf8().find("ошибка разбора буфера"), std::string::npos);
}

}  // namespace
}  // namespace ormisto
