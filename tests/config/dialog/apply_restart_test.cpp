// "Применить" on a running plug-in: the consoles polling on the simulated line
// are stopped, the table is rebuilt from the file just written and the new
// consoles are polled with the new settings.
#include <gtest/gtest.h>

#include <memory>

#include "base/ini_file.h"
#include "config/config_form.h"
#include "config/fuel_catalogue.h"
#include "fake_config_form_view.h"
#include "plugin/plugin.h"
#include "session_fixture.h"

namespace ormisto::test {
namespace {

class ApplyRestartTest : public StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        root_.WriteFile("WINDOWS/rqgsm.INI",
                        Utf8ToCp1251("[GSM]\r\nCount=2\r\nItem0=АИ-95\r\nItem1=ДТ\r\n"));
    }
    void TearDown() override {
        form_.reset();
        StationFixture::TearDown();
    }

    void Show(FakeConfigFormView::Script script) {
        view_->operate = std::move(script);
        form_->ShowDialog();
    }

    HostFuelCatalogue fuels_{root_.Log()};
    StationLinkWatch link_{root_.Log()};
    FakeConfigFormView* view_ = new FakeConfigFormView;
    std::unique_ptr<ConfigForm> form_ = std::make_unique<ConfigForm>(
        std::unique_ptr<ConfigFormView>(view_), plugin_, fuels_, link_, root_.Log());
};

TEST_F(ApplyRestartTest, ApplyRebuildsTheLiveTableWithTheNewSettings) {
    StartStation();
    StartPluginWith({{.device = 1, .dispenser = 1}});
    simbus::SimConsole second = bus_.AttachConsole(2);
    ASSERT_TRUE(WaitFor([&] { return Console(0).FrameCount() >= 3; }));
    ASSERT_EQ(second.FrameCount(), 0u);

    Show([&](FakeConfigFormView& v) {
        ASSERT_EQ(v.Rows().size(), 1u);
        EXPECT_EQ(v.SpeedText(), "115200");
        v.TypeDevice(2);
        ASSERT_TRUE(v.ClickApply());
        ASSERT_TRUE(v.ClickOk());
    });

    // Every exchange with the old console ended before the old table went.
    const std::size_t oldFrames = Console(0).FrameCount();
    ASSERT_NE(plugin_.Consoles(), nullptr);
    ASSERT_EQ(plugin_.Consoles()->Table().Items.size(), 1u);
    EXPECT_EQ(plugin_.Consoles()->Table().Items[0].Num, 2);
    EXPECT_TRUE(plugin_.Consoles()->Lines().Line(1).Used);
    const IniFile ini(root_.WindowsDir() / "cnf.INI");
    EXPECT_EQ(ini.ReadInteger("LUMRA", "LU0_num", 0), 2);
    EXPECT_EQ(ini.ReadString("LUMRA", "ChanellSpeed", ""), "115200");

    EXPECT_TRUE(WaitFor([&] { return second.FrameCount() >= 5; }));
    EXPECT_EQ(Console(0).FrameCount(), oldFrames);
    const std::string log = root_.LogUtf8();
    std::size_t loads = 0;
    for (auto at = log.find("Загрузка успешна!"); at != std::string::npos;
         at = log.find("Загрузка успешна!", at + 1))
        ++loads;
    EXPECT_EQ(loads, 2u) << log;
}

TEST_F(ApplyRestartTest, ApplyWithTheConsoleRemovedLeavesTheLineSilent) {
    StartStation();
    StartPluginWith({{.device = 1, .dispenser = 1}});
    ASSERT_TRUE(WaitFor([&] { return Console(0).FrameCount() >= 3; }));

    Show([&](FakeConfigFormView& v) {
        v.ClickDelete();
        ASSERT_TRUE(v.ClickOk());
    });

    ASSERT_NE(plugin_.Consoles(), nullptr);
    EXPECT_TRUE(plugin_.Consoles()->Table().Items.empty());
    for (const auto& chanel : plugin_.Consoles()->Lines().All()) EXPECT_FALSE(chanel.Used);
    const std::size_t frames = Console(0).FrameCount();
    // The line's port is free again: the bus lets only one host end open.
    EXPECT_NE(bus_.OpenHostDevice(), nullptr);
    EXPECT_EQ(Console(0).FrameCount(), frames);
}

// A console in the middle of its tries does not hold the restart up: the old
// line has ended, and its port is the new table's, when "Применить" returns.
TEST_F(ApplyRestartTest, ApplyDoesNotWaitOutASilentConsolesTries) {
    StartStation();
    bus_.AttachConsole(1).SetFault(simbus::Fault::kSilent);
    StartPluginWith({{.device = 1, .dispenser = 1}});
    simbus::SimConsole second = bus_.AttachConsole(2);
    ASSERT_TRUE(WaitFor([&] { return Console(0).FrameCount() >= 2; }));

    Show([&](FakeConfigFormView& v) {
        v.TypeDevice(2);
        ASSERT_TRUE(v.ClickApply());
        EXPECT_EQ(plugin_.RetiredTablesWaiting(), 0u);
        ASSERT_TRUE(v.ClickOk());
    });

    const std::size_t oldFrames = Console(0).FrameCount();
    EXPECT_TRUE(WaitFor([&] { return second.FrameCount() >= 5; }));
    EXPECT_EQ(Console(0).FrameCount(), oldFrames);
}

}  // namespace
}  // namespace ormisto::test
