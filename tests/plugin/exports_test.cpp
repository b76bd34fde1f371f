// The plug-in's lifecycle in-process, and the module's exports as the host
// reaches them: loaded with dlopen, called by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/version.h"
#include "cnf_ini.h"
#include "model/console_table.h"
#include "plugin/plugin.h"
#include "session/dialogue.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using namespace text_literals;

// A console on no port serving the dispenser with the nozzles, in slot order.
test::CnfConsole Console(int dispenser, const std::vector<int>& nozzles) {
    test::CnfConsole c{.com = 0, .dispenser = dispenser};
    // The fuel name must not be empty, or the slot would count as not configured.
    for (const int n : nozzles) c.nozzles.emplace_back(n, "A");
    return c;
}

// Console 0 serves dispenser 3 with nozzle 2, console 1 dispenser 3 with
// nozzles 2 and 1, console 2 dispenser 0 (a dispenser the host counts as 255).
const std::string kThreeConsoles =
    test::CnfIniBytes({.consoles = {Console(3, {2}), Console(3, {2, 1}), Console(0, {1})}});

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A host callback that records whether it was called.
struct Callback {
    // Stays false unless the plug-in calls back, which lets a test prove that a callback was left
    // alone.
    bool called = false;
    bool operator()(void* /*record*/) {
        called = true;
        return true;
    }
};

class LifecycleTest : public ::testing::Test {
  protected:
    // The plug-in is one object shared by all tests in the process, so each test has to leave it
    // stopped. The destructor body runs before the members go, so the folder, window and callbacks
    // given to Start still exist while it stops.
    ~LifecycleTest() override { ThePlugin().Stop(); }

    // The file has to be in place before Start, which loads the consoles from it.
    void Start(const std::string& ini) {
        root_.WriteFile("WINDOWS/cnf.INI", ini);
        ThePlugin().Start(&window_, BindHostMethod(dispenserStart_), BindHostMethod(spare_));
    }
    // Gives one flag per console in index order. Call it only while the plug-in runs, since
    // Consoles() is null after Stop.
    std::vector<bool> Pending() const {
        std::vector<bool> pending;
        for (const auto& c : ThePlugin().Consoles()->Table().Items)
            pending.push_back(c.EndPending.load());
        return pending;
    }

    test::TempRoot root_;
    // Only the address matters: it stands for the host's window and is compared, not read.
    int window_ = 0;
    Callback dispenserStart_;
    Callback spare_;
};

TEST_F(LifecycleTest, StartChecksTheServerBeforeLoadingAndKeepsRunningWithoutIt) {
    Start(kThreeConsoles);
    ASSERT_TRUE(ThePlugin().Running());
    EXPECT_EQ(ThePlugin().OwnerWindow(), &window_);
    EXPECT_EQ(ThePlugin().DispenserStart().object, &dispenserStart_);
    EXPECT_EQ(ThePlugin().Spare().object, &spare_);
    EXPECT_EQ(ThePlugin().Dialog(), nullptr);
    EXPECT_EQ(ThePlugin().Consoles()->Table().Items.size(), 3u);
    const std::string log = root_.LogUtf8();
    const auto failed = log.find(" - ошибка создания DCOM: ");
    const auto loaded = log.find(" - Загрузка успешна!\r\n");
    ASSERT_NE(failed, std::string::npos) << log;
    ASSERT_NE(loaded, std::string::npos) << log;
    // Both messages are in one log, so the smaller offset is the earlier event: the failed server
    // check comes before the load.
    EXPECT_LT(failed, loaded);
}

TEST_F(LifecycleTest, StartFindsARunningServerAndStopLeavesItRunning) {
    // Has to exist before Start, because the server check is made during the start.
    test::StationSim sim;
    Start(kThreeConsoles);
    EXPECT_EQ(Count(root_.LogUtf8(), "ошибка создания DCOM"), 0u);
    ThePlugin().Stop();
    EXPECT_TRUE(sim.Running());
}

TEST_F(LifecycleTest, StartWithoutConsoleSectionStillChecksTheServer) {
    Start("[OTHER]\r\nA=1\r\n");
    ASSERT_TRUE(ThePlugin().Running());
    // Without the console section the plug-in still runs, but with an empty table and no line in
    // use. The server check is logged as usual, while the message of a successful load is not.
    EXPECT_TRUE(ThePlugin().Consoles()->Table().Items.empty());
    for (const auto& ch : ThePlugin().Consoles()->Lines().All()) EXPECT_FALSE(ch.Used);
    EXPECT_EQ(Count(root_.LogUtf8(), "ошибка создания DCOM"), 1u);
    EXPECT_EQ(Count(root_.LogUtf8(), "Загрузка успешна!"), 0u);
}

// With the server there, a start writes what it loaded and nothing else; a
// station without cnf.INI is told where the file was looked for.
TEST_F(LifecycleTest, StartSaysWhichPlugInRunsAndWhatItLoaded) {
    // Keeps the failed server check out of the log, which is compared line by line below.
    test::StationSim sim;
    const std::string version = std::string("Ormisto ") + kVersion;
    struct Case {
        const char* name;
        // No value means that the case runs without the file.
        std::optional<std::string> ini;
        std::vector<std::string> lines;
    };
    const std::string path = (root_.WindowsDir() / "cnf.INI").string();
    const Case cases[] = {
        {"three consoles",
         kThreeConsoles,
         {"Загрузка успешна!", version + ": пультов 3, линий 0, скорость 9600"}},
        {"no cnf.INI",
         std::nullopt,
         {"Файл " + path + ": не найден, пульты не опрашиваются",
          version + ": пультов 0, линий 0, скорость 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root, so the log and the configuration of the case before must go.
        // Otherwise the second case would find the file of the first and see its messages.
        std::filesystem::remove(root_.LogPath());
        std::filesystem::remove(root_.WindowsDir() / "cnf.INI");
        if (c.ini) root_.WriteFile("WINDOWS/cnf.INI", *c.ini);
        ThePlugin().Start(&window_, BindHostMethod(dispenserStart_), BindHostMethod(spare_));
        // Stopping here also matters for the next case, since a Start while the plug-in runs is
        // ignored.
        ThePlugin().Stop();
        // This build has no window library, which the start says first.
        auto messages = root_.LogMessages();
        std::erase_if(messages,
                      [](const std::string& m) { return m.starts_with("Окно настройки"); });
        EXPECT_EQ(messages, c.lines);
    }
}

TEST_F(LifecycleTest, SecondStartIsIgnored) {
    Start(kThreeConsoles);
    const LiveConsoles* table = ThePlugin().Consoles().get();
    // The arguments differ from those of the first start on purpose: had they been taken, the
    // owner window would now be null and the table another object.
    ThePlugin().Start(nullptr, HostMethod{}, HostMethod{});
    EXPECT_EQ(ThePlugin().Consoles().get(), table);
    EXPECT_EQ(ThePlugin().OwnerWindow(), &window_);
    EXPECT_EQ(Count(root_.LogUtf8(), "Загрузка успешна!"), 1u);
}

// The end goes to the console whose sale is on the dispenser (the host's
// number plus one, as a byte) and the nozzle (as the station numbers it, like
// the slots); a start still unanswered, another nozzle or no sale: nothing.
TEST_F(LifecycleTest, EndOfTransactionIsPostedToTheConsoleWhoseSaleItEnds) {
    Start(kThreeConsoles);
    const struct Sale {
        int32_t console;
        uint8_t dispenser;
        uint8_t nozzle;
        bool ordered = true;
    } none{-1, 0, 0};
    const struct {
        Sale sale;
        uint32_t dispenser;
        uint32_t nozzle;
        std::vector<bool> pending;
    } cases[] = {
        {{1, 3, 1}, 2, 1, {false, true, false}},
        // Two consoles carry nozzle 2 of dispenser 3: the one with the sale.
        {{1, 3, 2}, 2, 2, {false, true, false}},
        {{0, 3, 2}, 2, 2, {true, false, false}},
        {{2, 0, 1}, 255, 1, {false, false, true}},         // 255 + 1 wraps to dispenser 0
        {{1, 3, 1}, 0x1402, 0x301, {false, true, false}},  // only the low bytes count
        {{0, 3, 2}, 2, 1, {false, false, false}},          // another nozzle
        {{0, 3, 2}, 2, 0, {false, false, false}},          // no nozzle, an empty slot
        {{1, 3, 1, false}, 2, 1, {false, false, false}},   // the start still unanswered
        {none, 6, 1, {false, false, false}},
        {none, 2, 3, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dispenser) + "/" + std::to_string(c.nozzle) + " sale " +
                     std::to_string(c.sale.console));
        ConsoleTable& table = ThePlugin().Consoles()->Table();
        if (c.sale.console >= 0) {
            ASSERT_EQ(table.Sales().Claim(c.sale.dispenser, c.sale.console, c.sale.nozzle),
                      c.sale.console);
            if (c.sale.ordered) table.Sales().Ordered(c.sale.dispenser, c.sale.console);
        }
        ThePlugin().EndTransaction(c.dispenser, c.nozzle);
        EXPECT_EQ(Pending(), c.pending);
        // Each case with only its own sale.
        table.Sales().Release(c.sale.dispenser, c.sale.console);
        for (auto& console : table.Items) console.EndPending = false;
    }
}

// A sale's end is taken once; the next end on the same nozzle meets no sale,
// and each unmatched end is one line of the log.
TEST_F(LifecycleTest, AnEndThatEndsNoSaleIsLoggedOnceAndChangesNothing) {
    Start(kThreeConsoles);
    ConsoleTable& table = ThePlugin().Consoles()->Table();
    table.Sales().Claim(3, 1, 1);
    table.Sales().Ordered(3, 1);
    ThePlugin().EndTransaction(2, 1);
    EXPECT_EQ(Pending(), (std::vector<bool>{false, true, false}));
    const std::string unmatched =
        "завершение отпуска колонка 3 пистолет 1: на пультах нет продажи на этом пистолете, "
        "пульты не изменены";
    EXPECT_EQ(Count(root_.LogUtf8(), unmatched), 0u);
    ThePlugin().EndTransaction(2, 1);
    EXPECT_EQ(Count(root_.LogUtf8(), unmatched), 1u);
    table.Items[1].EndPending = false;
    ThePlugin().EndTransaction(2, 1);
    EXPECT_EQ(Pending(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Count(root_.LogUtf8(), unmatched), 2u);
}

TEST_F(LifecycleTest, PostedEndIsShownOnTheNextExchange) {
    Start(kThreeConsoles);
    ormisto::ConsoleTable& table = ThePlugin().Consoles()->Table();
    ormisto::Console& console = table.Items[1];
    table.Sales().Claim(3, 1, 1);
    table.Sales().Ordered(3, 1);
    ThePlugin().EndTransaction(2, 1);
    // The host's call only posts the end; the console's dialogue, which alone
    // writes the session, takes it over when its next exchange begins.
    EXPECT_TRUE(console.EndPending.load());
    ormisto::Dialogue dialogue(table);
    const ormisto::ExchangeStart start = dialogue.BeginExchange(1, ormisto::SessionTime{});
    EXPECT_EQ(dialogue.Session(1).State, ormisto::ssMessage);
    EXPECT_EQ(start.frame.text, "   ОТПУСК ЗАВЕРШЕН  \r  Счастливого пути! "_cp);
    EXPECT_FALSE(console.EndPending.load());
}

TEST_F(LifecycleTest, StopReleasesEverythingAndLaterCallsDoNothing) {
    Start(kThreeConsoles);
    ThePlugin().Stop();
    EXPECT_FALSE(ThePlugin().Running());
    EXPECT_EQ(ThePlugin().Consoles(), nullptr);
    EXPECT_EQ(ThePlugin().Dialog(), nullptr);
    EXPECT_EQ(ThePlugin().OwnerWindow(), nullptr);
    EXPECT_EQ(ThePlugin().DispenserStart().code, nullptr);
    // No thread was held up in a callback, so the table is released at once and none is left
    // waiting.
    EXPECT_EQ(ThePlugin().RetiredTablesWaiting(), 0u);
    // Taken after the first Stop, so that any line written by the two calls below would show as a
    // difference.
    const std::string log = root_.LogUtf8();
    ThePlugin().EndTransaction(2, 1);
    ThePlugin().Stop();
    EXPECT_EQ(root_.LogUtf8(), log);
    EXPECT_FALSE(spare_.called);
    EXPECT_FALSE(dispenserStart_.called);
}

TEST(LifecycleWithoutStart, EndAndStopDoNothing) {
    test::TempRoot root;
    ThePlugin().EndTransaction(2, 1);
    ThePlugin().Stop();
    EXPECT_FALSE(ThePlugin().Running());
    // The file would exist if either call had logged something.
    EXPECT_FALSE(std::filesystem::exists(root.LogPath()));
}

// The module as the host loads it.
class Module {
  public:
    // RTLD_NOW resolves the module's symbols while loading, so a missing one fails here and not in
    // the middle of a test. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    Module() : handle_(dlopen(ORMISTO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would hold the same handle and close it a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    template <typename F>
    F* Export(const char* name) const {
        // Gives null for an unknown name. The cast is unchecked, so F has to match the exported
        // function's real signature. Check Loaded() first: on Linux dlsym takes a null handle as
        // the default search through the whole process.
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

using StartFn = void(void*, int32_t, void*, void*, void*, void*);
using StopFn = void();
using EndFn = void(uint32_t, uint32_t, const char*, const char*, uint32_t, uint32_t, uint32_t,
                   uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, int32_t);

class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can call the
        // three pointers without checking them. dlerror still holds the message of the failed
        // dlopen, as no other dl call came between.
        ASSERT_TRUE(module_.Loaded()) << dlerror();
        start_ = module_.Export<StartFn>("StartAutoTerm");
        stop_ = module_.Export<StopFn>("StopAutoTerm");
        end_ = module_.Export<EndFn>("EndTransEx");
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(stop_, nullptr);
        ASSERT_NE(end_, nullptr);
    }
    void End(uint32_t dispenser, uint32_t nozzle) {
        const uint8_t bytes[1] = {0};
        // Only the dispenser and nozzle vary between calls; the other arguments are fixed fillers.
        end_(dispenser, nozzle, "s3", "s4", 5, 6, 7, 8, 9, 10, 11, 12, bytes, 0);
    }

    test::TempRoot root_;
    // Declared after root_, so the module is loaded once the folder exists and unloaded before it
    // goes.
    Module module_;
    StartFn* start_ = nullptr;
    StopFn* stop_ = nullptr;
    EndFn* end_ = nullptr;
    int window_ = 0;
};

TEST_F(ExportsTest, StartEndStopThroughTheExports) {
    root_.WriteFile("WINDOWS/cnf.INI", kThreeConsoles);
    Callback dispenserStart;
    Callback spare;
    const HostMethod m1 = BindHostMethod(dispenserStart);
    const HostMethod m2 = BindHostMethod(spare);
    // Each host method crosses the interface as two pointers, code first and then object.
    start_(&window_, 0, m1.code, m1.object, m2.code, m2.object);
    End(2, 1);
    // Dispenser 41 is not in the configuration, so this call finds no console and must simply
    // return.
    End(40, 9);
    // No destructor of this fixture stops the module, so the test has to do it, and before the two
    // local callbacks go out of scope.
    stop_();
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Count(log, " - Загрузка успешна!\r\n"), 1u) << log;
    EXPECT_EQ(Count(log, " - ошибка создания DCOM: "), 1u) << log;
    EXPECT_FALSE(spare.called);
}

// No console of the table has a sale: each end through the export is one line
// of the log, an end on nozzle 0 too, and the host is not held up.
TEST_F(ExportsTest, AnEndThatEndsNoSaleIsLoggedThroughTheExport) {
    root_.WriteFile("WINDOWS/cnf.INI", kThreeConsoles);
    start_(&window_, 0, nullptr, nullptr, nullptr, nullptr);
    End(2, 1);
    End(2, 0);
    End(255, 1);
    stop_();
    const std::string log = root_.LogUtf8();
    const std::string tail = ": на пультах нет продажи на этом пистолете, пульты не изменены";
    EXPECT_EQ(Count(log, "завершение отпуска колонка 3 пистолет 1" + tail), 1u) << log;
    EXPECT_EQ(Count(log, "завершение отпуска колонка 3 пистолет 0" + tail), 1u) << log;
    EXPECT_EQ(Count(log, "завершение отпуска колонка 0 пистолет 1" + tail), 1u) << log;
}

TEST_F(ExportsTest, StartAndStopWithTheStationServerRunning) {
    test::StationSim sim;
    root_.WriteFile("WINDOWS/cnf.INI", kThreeConsoles);
    // Both host methods are null here: start, end and stop must work without callbacks.
    start_(&window_, 0, nullptr, nullptr, nullptr, nullptr);
    End(2, 1);
    stop_();
    const std::string log = root_.LogUtf8();
    EXPECT_EQ(Count(log, " - Загрузка успешна!\r\n"), 1u) << log;
    EXPECT_EQ(Count(log, "ошибка создания DCOM"), 0u) << log;
    // Stopping the plug-in must not take the station server down with it.
    EXPECT_TRUE(sim.Running());
}

TEST_F(ExportsTest, CallsWithoutStartDoNothing) {
    End(2, 1);
    stop_();
    EXPECT_FALSE(std::filesystem::exists(root_.LogPath()));
}

}  // namespace
}  // namespace ormisto
