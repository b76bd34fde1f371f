// The line beside a slow station server: while one console's request is out,
// the line goes on visiting every console, a "Стоп" goes out at once, the
// keys typed meanwhile are kept, and a stop gives the port back.
#include <future>

#include "session_fixture.h"

namespace ormisto::test {
namespace {

using namespace std::chrono_literals;

constexpr int kStopCommand = 10;

class WorkerTest : public StationFixture {
  protected:
    // The station's key check from now on is never answered, or answered late.
    void HoldKeyChecks() {
        sim_->Configure(StationConfigWith({{"faults", {{"hang", {"GetVedomiButton"}}}}}));
    }
    void DelayKeyChecks(int ms) {
        sim_->Configure(StationConfigWith({{"faults", {{"delayMs", {{"GetVedomiButton", ms}}}}}}));
    }
    // Key and PIN at console i; returns once the key check reached the server.
    void SubmitPin(std::size_t i) {
        const std::size_t before = Calls("GetVedomiButton").size();
        Present(kKey1, i);
        ASSERT_TRUE(Shows("Введите ПИН-код", i));
        Type("1234", i);
        ASSERT_TRUE(sim_->WaitForCalls("GetVedomiButton", before + 1));
    }
    int StopOrders() {
        int n = 0;
        for (const auto& call : Calls("CommandTrkEx2"))
            if (call["args"][3] == kStopCommand) ++n;
        return n;
    }
    // A call the server never answers ends when the server goes; the stopped
    // table's lines then end too.
    void EndHeldCalls() {
        sim_.reset();
        EXPECT_TRUE(WaitFor([this] { return plugin_.RetiredTablesWaiting() == 0; }));
    }

    const ConsoleSetup asksAll_{.device = 1, .dispenser = 3};
    // Straight to the dose, no confirmation: dispensing after one Enter.
    const ConsoleSetup quick_{
        .device = 2, .dispenser = 2, .qpi = false, .qnp = false, .qcf = false};
};

TEST_F(WorkerTest, ANeighbourKeepsGettingFramesDuringASlowCall) {
    StartStation();
    StartPluginWith({asksAll_, quick_});
    ASSERT_TRUE(Shows("Здравствуйте!", 1));
    HoldKeyChecks();
    ASSERT_NO_FATAL_FAILURE(SubmitPin(0));
    const std::size_t neighbour = Console(1).FrameCount();
    const std::size_t asking = Console(0).FrameCount();
    ASSERT_TRUE(WaitFor([&] { return Console(1).FrameCount() >= neighbour + 20; }));
    // The console that asked is visited too, in turn with its neighbour (not
    // out of turn: nothing changes on its screen), and still shows what it
    // showed.
    const std::size_t neighbourGot = Console(1).FrameCount() - neighbour;
    const std::size_t askingGot = Console(0).FrameCount() - asking;
    EXPECT_GE(askingGot + 2, neighbourGot);
    EXPECT_LE(askingGot, neighbourGot + 2);
    EXPECT_TRUE(KeepsShowing("Введите ПИН-код", 5, 0));
    EndHeldCalls();
}

TEST_F(WorkerTest, AStopGoesOutWhileTheNeighboursCallIsOut) {
    StartStation();
    StartPluginWith({asksAll_, quick_});
    Present(kKey1, 1);
    ASSERT_TRUE(Shows("Ваш лимит", 1));
    Type("10", 1);
    ASSERT_TRUE(Shows("ДОЗУ 10", 1));
    Press({kEnter}, 1);
    ASSERT_TRUE(Shows("Произведите отпуск", 1));
    HoldKeyChecks();
    ASSERT_NO_FATAL_FAILURE(SubmitPin(0));
    Press({kStop}, 1);
    EXPECT_TRUE(WaitFor([&] { return StopOrders() == 1; }));
    EXPECT_TRUE(Shows("ОСТАНОВКА ОТЛИВА!", 1));
    EXPECT_TRUE(Shows("Введите ПИН-код", 0));
    EndHeldCalls();
}

// The keys go in while the check is out and the PIN screen stays; once the
// answer is in they act, as keys pressed under the PIN screen do: the first
// "Отмена" leaves the nozzle choice for the PIN, the second the session.
TEST_F(WorkerTest, KeysTypedDuringASlowCallAreKept) {
    StartStation();
    StartPluginWith({asksAll_});
    DelayKeyChecks(8000);
    ASSERT_NO_FATAL_FAILURE(SubmitPin(0));
    Press({kCancel, kCancel});
    ASSERT_TRUE(WaitFor([&] { return Console().PendingEvents() == 0; }));
    EXPECT_TRUE(Calls("GetVedomLimit").empty());
    EXPECT_TRUE(KeepsShowing("Введите ПИН-код", 3));
    EXPECT_TRUE(Shows("Отменено!"));
}

TEST_F(WorkerTest, ARestartWhileACallIsOutGetsItsPortBack) {
    StartStation();
    StartPluginWith({asksAll_});
    HoldKeyChecks();
    ASSERT_NO_FATAL_FAILURE(SubmitPin(0));
    auto stopped = std::async(std::launch::async, [this] { plugin_.Stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    stopped.get();
    EXPECT_NE(bus_.OpenHostDevice(), nullptr);
    const std::size_t before = Console().FrameCount();
    plugin_.Start(nullptr, BindHostMethod(callback_), HostMethod{});
    EXPECT_TRUE(WaitFor([&] { return Console().FrameCount() >= before + 5; }));
    EXPECT_TRUE(Shows("Здравствуйте!"));
    EXPECT_EQ(root_.LogUtf8().find("Ошибка создания канала"), std::string::npos) << root_.LogUtf8();
    plugin_.Stop();
    EndHeldCalls();
}

}  // namespace
}  // namespace ormisto::test
