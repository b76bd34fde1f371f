// The host menu item: the rules of InstallMenu and AddMenuItem over a menu of
// plain nodes, and the item's life with the plug-in's start and stop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/menu_hook.h"
#include "config/window_library.h"
#include "dialog_fixture.h"
#include "plugin/plugin.h"

namespace ormisto::test {
namespace {

// A menu bar of nodes, with GTK's "_" as its mnemonic marker.
class FakeMenu : public HostMenu {
  public:
    struct Node {
        std::string caption;  // UTF-8 for readable failures
        std::function<void()> onClick;
        std::vector<std::unique_ptr<Node>> items;
    };

    Node& AddTop(const std::string& caption) {
        bar.items.push_back(std::make_unique<Node>(Node{caption, {}, {}}));
        return *bar.items.back();
    }

    MenuItemHandle FindTopItem(std::string_view caption) const override {
        return Find(bar, caption);
    }
    MenuItemHandle FindSubItem(MenuItemHandle parent, std::string_view caption) const override {
        const Node* node = Top(parent);
        return node == nullptr ? MenuItemHandle{} : Find(*node, caption);
    }
    bool RemoveSubItem(MenuItemHandle parent, MenuItemHandle item) override {
        Node* node = Top(parent);
        if (node == nullptr) return false;
        for (auto it = node->items.begin(); it != node->items.end(); ++it) {
            if (it->get() != item.native) continue;
            node->items.erase(it);
            return true;
        }
        return false;
    }
    MenuItemHandle AppendSubItem(MenuItemHandle parent, std::string_view caption,
                                 std::function<void()> onClick) override {
        Node* node = Top(parent);
        if (node == nullptr) return {};
        node->items.push_back(
            std::make_unique<Node>(Node{Cp1251ToUtf8(caption), std::move(onClick), {}}));
        return {node->items.back().get()};
    }

    // Captions of the top item's sub-items, in order.
    std::vector<std::string> Under(const std::string& top) const {
        std::vector<std::string> captions;
        for (const auto& t : bar.items)
            if (t->caption == top)
                for (const auto& item : t->items) captions.push_back(item->caption);
        return captions;
    }

    Node* Item(const std::string& top, const std::string& caption) {
        for (const auto& t : bar.items)
            if (t->caption == top)
                for (const auto& item : t->items)
                    if (item->caption == caption) return item.get();
        return nullptr;
    }

    Node bar;

  private:
    static MenuItemHandle Find(const Node& node, std::string_view caption) {
        for (const auto& item : node.items)
            if (SameCaption(caption, Utf8ToCp1251(item->caption), '_')) return {item.get()};
        return {};
    }
    Node* Top(MenuItemHandle handle) const {
        for (const auto& item : bar.items)
            if (item.get() == handle.native) return item.get();
        return nullptr;
    }
};

const std::string kSettings = "_Настройка";
const std::string kItem = "Связь с \"ЛУМРА\"";

TEST(MenuHookTest, CaptionsCompareWithoutMnemonicMarkersAndLetterCase) {
    struct Case {
        const char* ours;
        const char* theirs;
        char marker;
        bool same;
    };
    for (const Case& c : {
             Case{"&Настройка", "_Настройка", '_', true},
             Case{"&Настройка", "Настройка", '_', true},
             Case{"&Настройка", "НАСТ_РОЙКА", '_', true},
             Case{"&Настройка", "Настройки", '_', false},
             Case{"A&&B", "A&B", '_', true},
             Case{"A_B", "A__B", '_', true},
             Case{"A_B", "A_B", '_', false},
             Case{"&Настройка", "&Настройка", '&', true},
         }) {
        EXPECT_EQ(SameCaption(Utf8ToCp1251(c.ours), Utf8ToCp1251(c.theirs), c.marker), c.same)
            << c.ours << " / " << c.theirs;
    }
}

TEST(MenuHookTest, InstallingTwiceAddsTheItemOnce) {
    FakeMenu menu;
    menu.AddTop("_Файл");
    menu.AddTop(kSettings).items.push_back(
        std::make_unique<FakeMenu::Node>(FakeMenu::Node{"Параметры", {}, {}}));
    int clicks = 0;
    EXPECT_TRUE(InstallMenu(menu, [&] { ++clicks; }));
    EXPECT_FALSE(InstallMenu(menu, [&] { clicks += 100; }));
    ASSERT_EQ(menu.Under(kSettings), (std::vector<std::string>{"Параметры", kItem}));
    menu.Item(kSettings, kItem)->onClick();
    EXPECT_EQ(clicks, 1);  // still the first binding
}

TEST(MenuHookTest, WithoutTheSettingsMenuNothingChanges) {
    FakeMenu menu;
    menu.AddTop("_Файл");
    menu.AddTop("Настройки");
    EXPECT_FALSE(InstallMenu(menu, [] {}));
    EXPECT_TRUE(menu.Under("_Файл").empty());
    EXPECT_TRUE(menu.Under("Настройки").empty());
    EXPECT_EQ(menu.bar.items.size(), 2u);
}

TEST(MenuHookTest, AddMenuItemAppendsSeparatorsAndReplacesASameNamedItem) {
    FakeMenu menu;
    FakeMenu::Node& top = menu.AddTop(kSettings);
    const MenuItemHandle parent = menu.FindTopItem(Utf8ToCp1251("&Настройка"));
    ASSERT_TRUE(parent);
    AddMenuItem(menu, parent, "A", {});
    AddMenuItem(menu, parent, "-", {});
    AddMenuItem(menu, parent, "B", {});
    const FakeMenu::Node* firstSeparator = top.items[1].get();
    AddMenuItem(menu, parent, "-", {});
    EXPECT_EQ(menu.Under(kSettings), (std::vector<std::string>{"A", "-", "B", "-"}));
    EXPECT_EQ(top.items[1].get(), firstSeparator);

    int second = 0;
    const MenuItemHandle a = AddMenuItem(menu, parent, "A", [&] { ++second; });
    EXPECT_EQ(menu.Under(kSettings), (std::vector<std::string>{"-", "B", "-", "A"}));
    EXPECT_EQ(a.native, top.items[3].get());

    EXPECT_FALSE(AddMenuItem(menu, MenuItemHandle{}, "C", {}));
}

TEST(MenuHookTest, UninstallTakesOutOnlyTheDialogsItem) {
    FakeMenu menu;
    menu.AddTop(kSettings);
    const MenuItemHandle item = InstallMenu(menu, [] {});
    UninstallMenu(menu, item);
    EXPECT_TRUE(menu.Under(kSettings).empty());

    // The host took the item down itself and put one of its own there: a
    // handle that happens to name that one again is not the dialog's item.
    const MenuItemHandle again = InstallMenu(menu, [] {});
    const MenuItemHandle settings = menu.FindTopItem(Utf8ToCp1251("&Настройка"));
    menu.RemoveSubItem(settings, again);
    const MenuItemHandle hosts = menu.AppendSubItem(settings, Utf8ToCp1251("Другое"), {});
    UninstallMenu(menu, again);
    UninstallMenu(menu, hosts);
    EXPECT_EQ(menu.Under(kSettings), (std::vector<std::string>{"Другое"}));
}

// The host's windows as plain objects: a main menu and fake dialog windows.
class FakeWindowLibrary : public WindowLibrary {
  public:
    std::string Unavailable() const override { return unavailable; }
    std::unique_ptr<HostMenu> MainMenu() override {
        if (!hasMenu) return nullptr;
        // The menu outlives the adapters the dialog asks for.
        struct Borrowed : HostMenu {
            explicit Borrowed(FakeMenu& m) : menu(m) {}
            MenuItemHandle FindTopItem(std::string_view c) const override {
                return menu.FindTopItem(c);
            }
            MenuItemHandle FindSubItem(MenuItemHandle p, std::string_view c) const override {
                return menu.FindSubItem(p, c);
            }
            bool RemoveSubItem(MenuItemHandle p, MenuItemHandle i) override {
                return menu.RemoveSubItem(p, i);
            }
            MenuItemHandle AppendSubItem(MenuItemHandle p, std::string_view c,
                                         std::function<void()> f) override {
                return menu.AppendSubItem(p, c, std::move(f));
            }
            FakeMenu& menu;
        };
        return std::make_unique<Borrowed>(menu);
    }
    std::unique_ptr<ConfigFormView> CreateConfigFormView(void* /*owner*/) override {
        auto view = std::make_unique<FakeConfigFormView>();
        views.push_back(view.get());
        return view;
    }

    FakeMenu menu;
    bool hasMenu = true;
    std::string unavailable;
    std::vector<FakeConfigFormView*> views;  // owned by the dialogs
};

class MenuLifecycleTest : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        library_.menu.AddTop(kSettings);
    }
    void TearDown() override {
        plugin_.Stop();
        DialogFixture::TearDown();
    }

    FakeMenu::Node* Item() { return library_.menu.Item(kSettings, kItem); }

    FakeWindowLibrary library_;
    // The plug-in as the module would have it, with this test's windows.
    Plugin plugin_{&library_};
};

TEST_F(MenuLifecycleTest, TheItemOpensTheDialogWhileRunningAndIsGoneAfterStop) {
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    ASSERT_NE(plugin_.Dialog(), nullptr);
    ASSERT_EQ(library_.menu.Under(kSettings), (std::vector<std::string>{kItem}));
    ASSERT_EQ(library_.views.size(), 1u);
    EXPECT_EQ(library_.views[0]->showings, 0);  // created hidden

    Item()->onClick();
    EXPECT_EQ(library_.views[0]->showings, 1);

    plugin_.Stop();
    EXPECT_EQ(plugin_.Dialog(), nullptr);
    EXPECT_TRUE(library_.menu.Under(kSettings).empty());

    // A new start has one item again, bound to the new dialog.
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    ASSERT_EQ(library_.menu.Under(kSettings), (std::vector<std::string>{kItem}));
    ASSERT_EQ(library_.views.size(), 2u);
    Item()->onClick();
    EXPECT_EQ(library_.views[1]->showings, 1);
}

// The host may stop the plug-in from inside the dialog's showing, since its
// message loop runs in the dialog's: the showing ends as by "Отменить", and the
// dialog lives on until it has returned, opening nothing more.
TEST_F(MenuLifecycleTest, AStopFromInsideTheShowingEndsItAndFreesTheDialogAfterIt) {
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    ASSERT_EQ(library_.views.size(), 1u);
    FakeConfigFormView& view = *library_.views[0];
    std::vector<ModalResult> closedByStop;
    view.operate = [&](FakeConfigFormView& shown) {
        plugin_.Stop();
        closedByStop = shown.closedWith;
        Item()->onClick();  // the old item, still there, opens nothing now
    };
    Item()->onClick();
    EXPECT_EQ(closedByStop, (std::vector<ModalResult>{ModalResult::Cancel}));
    EXPECT_EQ(view.showings, 1);
    EXPECT_EQ(plugin_.Dialog(), nullptr);
    EXPECT_FALSE(plugin_.Running());

    // The next start frees the old dialog with its item and has one of its own.
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    ASSERT_EQ(library_.menu.Under(kSettings), (std::vector<std::string>{kItem}));
    ASSERT_EQ(library_.views.size(), 2u);
    Item()->onClick();
    EXPECT_EQ(library_.views[1]->showings, 1);
}

TEST_F(MenuLifecycleTest, AnErrorWhileShowingReachesTheErrorDisplay) {
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    auto station = DialogStation();
    station["faults"] = {{"error", {{"GetAZSConfig", "сервер не готов"}}}};
    sim_.Configure(station);
    testing::internal::CaptureStderr();
    Item()->onClick();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(root_.LogUtf8().find("Ошибка окна настройки: "), std::string::npos);
    EXPECT_EQ(library_.views[0]->showings, 0);
    // The operator reads it in one error box, the dialog's, in his words; the
    // platform's own error display does not show it a second time.
    EXPECT_EQ(said.find("сервер не готов"), std::string::npos) << said;
    ASSERT_EQ(library_.views[0]->errors.size(), 1u);
    EXPECT_EQ(library_.views[0]->errors[0],
              "Ошибка получения конфигурации АЗС: сервер АЗС ответил ошибкой: сервер не готов");
}

TEST_F(MenuLifecycleTest, WithoutWindowsThePluginRunsWithoutDialogAndSaysSoOnce) {
    library_.unavailable = Utf8ToCp1251("нет главного окна");
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    EXPECT_TRUE(plugin_.Running());
    EXPECT_EQ(plugin_.Dialog(), nullptr);
    EXPECT_TRUE(library_.menu.Under(kSettings).empty());
    const std::string log = root_.LogUtf8();
    const std::string said = "Окно настройки пультов и пункт меню не созданы: нет главного окна";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos);
}

TEST_F(MenuLifecycleTest, WithoutAWindowLibraryThePluginRunsWithoutDialogAndSaysSoOnce) {
    Plugin plugin;
    plugin.Start(nullptr, HostMethod{}, HostMethod{});
    EXPECT_TRUE(plugin.Running());
    EXPECT_EQ(plugin.Dialog(), nullptr);
    plugin.Stop();
    const std::string log = root_.LogUtf8();
    const std::string said =
        "Окно настройки пультов и пункт меню не созданы: модуль собран без оконной библиотеки";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos);
}

// The host's changes to its fuel catalogue reach the plug-in only when the
// module is loaded anew: a later start's dialog imports with the prices read
// first.
TEST_F(MenuLifecycleTest, AFilledCatalogueIsKeptFromStartToStart) {
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    Item()->onClick();
    ASSERT_EQ(library_.views.size(), 1u);
    ASSERT_EQ(library_.views[0]->showings, 1);
    plugin_.Stop();

    root_.WriteFile("WINDOWS/rqgsm.INI", "[GSM]\r\nCount=1\r\nItem0=X\r\n");
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    Item()->onClick();
    ASSERT_EQ(library_.views.size(), 2u);
    EXPECT_EQ(library_.views[1]->showings, 1);
    EXPECT_TRUE(library_.views[1]->errors.empty());

    // A plug-in of its own reads the file as it is now, and misses the fuels.
    FakeWindowLibrary otherWindows;
    otherWindows.menu.AddTop(kSettings);
    Plugin other(&otherWindows);
    plugin_.Stop();
    other.Start(nullptr, HostMethod{}, HostMethod{});
    otherWindows.menu.Item(kSettings, kItem)->onClick();
    ASSERT_EQ(otherWindows.views.size(), 1u);
    EXPECT_EQ(otherWindows.views[0]->showings, 0);
    EXPECT_EQ(otherWindows.views[0]->errors.size(), 1u);
    other.Stop();
}

TEST_F(MenuLifecycleTest, WithoutAMenuBarTheDialogIsThereWithoutItem) {
    library_.hasMenu = false;
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    EXPECT_NE(plugin_.Dialog(), nullptr);
    EXPECT_TRUE(library_.menu.Under(kSettings).empty());
    plugin_.Stop();  // nothing to take out
    EXPECT_EQ(plugin_.Dialog(), nullptr);
}

}  // namespace
}  // namespace ormisto::test
