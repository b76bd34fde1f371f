// The operator at the dialog: clicks and keystrokes through the X server into
// the host simulator's main window and the dialog opened from its menu, with
// what the windows then show read from their widgets, and a photograph of the
// screen in the build folder for each case.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/text.h"
#include "config/config_form.h"
#include "config/fuel_catalogue.h"
#include "config/gtk/gtk_config_form_view.h"
#include "config/gtk/gtk_window_library.h"
#include "cursor_watch.h"
#include "dialog_fixture.h"
#include "gtk_driver.h"
#include "gtk_host_fixture.h"
#include "main_window.h"
#include "plugin/plugin.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto::test {
namespace {

using namespace std::chrono_literals;

const std::string kForm = gtkui::kConfigFormName;
const std::string kMain = hostsim::kMainWindowName;
const std::string kErrorBox = gtkui::kErrorBoxName;
// Where a click lands in an editor's text rather than on its spin buttons.
constexpr int kIntoText = 8;

std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

GtkWidget* Dialog() {
    GtkWidget* dialog = FindToplevel(kForm);
    return dialog != nullptr && gtk_widget_get_mapped(dialog) != FALSE ? dialog : nullptr;
}

bool Sensitive(const std::string& name) {
    GtkWidget* widget = FindMapped(kForm, name);
    return widget != nullptr && gtk_widget_get_sensitive(widget) != FALSE;
}

std::string EntryText(GtkWidget* entry) {
    return entry == nullptr ? std::string() : gtk_entry_get_text(GTK_ENTRY(entry));
}

GtkWidget* GridCell(int row, int column) {
    GtkWidget* frame = FindMapped(kForm, "sgLuPist");
    if (frame == nullptr) return nullptr;
    return gtk_grid_get_child_at(GTK_GRID(gtk_bin_get_child(GTK_BIN(frame))), column, row);
}

// The console list as it shows: one row of four texts per console.
std::vector<std::array<std::string, 4>> ListRows() {
    std::vector<std::array<std::string, 4>> rows;
    GtkWidget* tree = FindMapped(kForm, "lvLUList");
    if (tree == nullptr) return rows;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok != FALSE;
         ok = gtk_tree_model_iter_next(model, &it)) {
        std::array<std::string, 4> row;
        for (int c = 0; c < 4; ++c) {
            gchar* text = nullptr;
            gtk_tree_model_get(model, &it, c, &text, -1);
            row[static_cast<std::size_t>(c)] = text == nullptr ? "" : text;
            g_free(text);
        }
        rows.push_back(row);
    }
    return rows;
}

std::size_t RowCount() {
    return ListRows().size();
}

// The text of the error box on the screen; empty while there is none.
std::string ErrorShown() {
    GtkWidget* text = FindMapped(kErrorBox, gtkui::kErrorTextName);
    return text == nullptr ? std::string() : gtk_label_get_text(GTK_LABEL(text));
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

class DialogInputTest : public GtkHostTest {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        if (XdoTool({"version"}) != 0) GTEST_SKIP() << "no xdotool (scripts/deps.sh installs it)";
        root_.WriteFile("WINDOWS/rqgsm.INI", Utf8ToCp1251(kCatalogue));
        sim_ = std::make_unique<StationSim>(DialogStation());
        ShowMainWindow();
    }

    void WriteCnf(const std::vector<ConsoleKeys>& consoles) {
        root_.WriteFile("WINDOWS/cnf.INI", CnfIniOf(consoles));
    }

    // The operator's whole visit, from opening the settings menu on. Whatever
    // the script leaves open is closed afterwards, so that the test ends.
    void Visit(const std::function<void(Person&)>& script) {
        plugin_.Start(main_, HostMethod{}, HostMethod{});
        ASSERT_NE(Form(), nullptr);
        RunScript([&] {
            Person person;
            script(person);
            Photograph();
            CloseWhatIsOpen();
        });
    }

    static void OpenDialog(Person& person) {
        OpenMenuItem(person);
        ASSERT_TRUE(WaitOnUi([] { return Dialog() != nullptr; })) << "the dialog did not open";
    }

    static void OpenMenuItem(Person& person) {
        person.ClickWidget(
            [] {
                GtkWidget* main = FindToplevel(kMain);
                GtkWidget* settings =
                    main == nullptr
                        ? nullptr
                        : gtk_menu_get_attach_widget(GTK_MENU(hostsim::SettingsMenu(main)));
                return settings;
            },
            "the settings menu");
        person.ClickWidget(
            [] {
                GtkWidget* main = FindToplevel(kMain);
                GtkWidget* found = nullptr;
                GList* items =
                    gtk_container_get_children(GTK_CONTAINER(hostsim::SettingsMenu(main)));
                for (GList* l = items; l != nullptr; l = l->next) {
                    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
                    if (label != nullptr && std::string(label) == "Связь с \"ЛУМРА\"")
                        found = GTK_WIDGET(l->data);
                }
                g_list_free(items);
                return found;
            },
            "the dialog's menu item");
    }

    // Clicks into the editor, selects what it holds and types over it.
    static void TypeInto(Person& person, const std::string& widget, const std::string& text) {
        person.Click(kForm, widget, kIntoText);
        person.Press("ctrl+a");
        person.Type(text);
    }

    // The screen at the end of the visit, or at a named moment of it.
    static void Photograph(const std::string& moment = "end") {
        const auto file = std::filesystem::path(ORMISTO_SCREENSHOT_DIR) /
                          ("cnf_input_" + TestName() + "_" + moment + ".png");
        EXPECT_TRUE(OnUi([file] { return SaveScreen(file); })) << file;
    }

    // Clicks the dialog's widget, which answers with the error box: its
    // text, photographed, read and closed with "OK".
    static std::string ClickForErrorBox(Person& person, const std::string& widget) {
        person.Click(kForm, widget);
        if (!WaitOnUi([] { return !ErrorShown().empty(); })) {
            ADD_FAILURE() << "no error box after " << widget;
            return {};
        }
        const std::string text = OnUi(ErrorShown);
        Photograph("error");
        person.Click(kErrorBox, gtkui::kErrorOkName);
        EXPECT_TRUE(WaitOnUi([] { return ErrorShown().empty(); }));
        return text;
    }

    static void CloseWhatIsOpen() {
        OnUi([] {
            if (GtkWidget* box = FindToplevel(kErrorBox))
                gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        });
        OnUi([] {
            if (GtkWidget* dialog = Dialog())
                gtk_button_clicked(GTK_BUTTON(FindNamed(dialog, "BitBtn4")));
        });
    }

    std::string CnfValue(const std::string& key) const {
        const IniFile ini(root_.WindowsDir() / "cnf.INI");
        return Cp1251ToUtf8(ini.ReadString("LUMRA", key, ""));
    }
};

TEST_F(DialogInputTest, TypedDigitsEnableStoreAndThreeDigitDeviceNumbersFitAndStayInAByte) {
    WriteCnf({{.com = 0, .device = 5, .dispenser = 1}, {.com = 0, .device = 6, .dispenser = 1}});
    Visit([&](Person& person) {
        OpenDialog(person);
        ASSERT_FALSE(OnUi([] { return Sensitive("btApply"); }));

        // Each keystroke counts, before Tab or Enter commits the number.
        TypeInto(person, "edLuN", "300");
        EXPECT_TRUE(WaitOnUi([] { return EntryText(FindMapped(kForm, "edLuN")) == "300"; }));
        EXPECT_TRUE(OnUi([] { return Sensitive("btApply"); }));
        // All three digits in view: the text is not scrolled.
        EXPECT_EQ(OnUi([] {
                      gint offset = -1;
                      g_object_get(FindMapped(kForm, "edLuN"), "scroll-offset", &offset, nullptr);
                      return offset;
                  }),
                  0);

        // The dispenser editor likewise.
        person.Click(kForm, "cbQPI");  // leaves edLuN: the editor keeps to its range
        EXPECT_TRUE(WaitOnUi([] { return EntryText(FindMapped(kForm, "edLuN")) == "255"; }));
        person.Click(kForm, "btApply");
        EXPECT_TRUE(WaitOnUi([] { return !Sensitive("btApply"); }));
        TypeInto(person, "edLuKol", "2");
        EXPECT_TRUE(WaitOnUi([] { return Sensitive("btApply"); }));
        EXPECT_EQ(OnUi([] { return ListRows().at(0)[2]; }), "255");
        EXPECT_EQ(OnUi([this] { return static_cast<int>(Form()->Settings->Consoles[0].Num); }),
                  255);
    });
}

TEST_F(DialogInputTest, LettersInTheIdBoxNeverLockTheDialogAndAreNeverSaved) {
    // No console section: the id box keeps its text from one showing to the next.
    Visit([&](Person& person) {
        OpenDialog(person);
        TypeInto(person, "edVO", "abc");
        EXPECT_TRUE(WaitOnUi([] { return Sensitive("btOk"); }));
        EXPECT_EQ(OnUi([] { return EntryText(FindMapped(kForm, "edVO")); }), "");
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return !ErrorShown().empty(); }));
        EXPECT_TRUE(StartsWith(OnUi(ErrorShown), "ID вида оплаты должен быть числом"))
            << OnUi(ErrorShown);
        Photograph("error");
        person.Click(kErrorBox, gtkui::kErrorOkName);
        ASSERT_TRUE(WaitOnUi([] { return ErrorShown().empty(); }));
        EXPECT_TRUE(OnUi([] { return Dialog() != nullptr; }));

        // A valid id chooses its payment kind in the list, as a choice sets the id.
        person.Click(kForm, "edVO", kIntoText);
        person.Type("7");
        EXPECT_TRUE(WaitOnUi([] {
            GtkWidget* kinds = FindMapped(kForm, "cbVidOpl");
            return kinds != nullptr && gtk_combo_box_get_active(GTK_COMBO_BOX(kinds)) == 1;
        }));
        person.Click(kForm, "BitBtn4");
        ASSERT_TRUE(WaitOnUi([] { return Dialog() == nullptr; }));

        // The menu item opens the dialog again, with what the box held.
        OpenDialog(person);
        EXPECT_EQ(OnUi([] { return EntryText(FindMapped(kForm, "edVO")); }), "7");
    });
    EXPECT_FALSE(std::filesystem::exists(root_.WindowsDir() / "cnf.INI"));
}

TEST_F(DialogInputTest, PlusStopsAt21Consoles) {
    WriteCnf(std::vector<ConsoleKeys>(20, ConsoleKeys{.com = 0}));
    Visit([&](Person& person) {
        OpenDialog(person);
        ASSERT_EQ(OnUi(RowCount), 20u);
        EXPECT_TRUE(OnUi([] { return Sensitive("bbFvAdd"); }));
        person.Click(kForm, "bbFvAdd");
        ASSERT_TRUE(WaitOnUi([] { return RowCount() == 21; }));
        EXPECT_FALSE(OnUi([] { return Sensitive("bbFvAdd"); }));
        const std::string hint = OnUi([] {
            gchar* text = gtk_widget_get_tooltip_text(FindMapped(kForm, "bbFvAdd"));
            std::string shown = text == nullptr ? "" : text;
            g_free(text);
            return shown;
        });
        EXPECT_NE(hint.find("21"), std::string::npos) << hint;
        person.Click(kForm, "bbFvAdd");  // a disabled button takes no click
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return Dialog() == nullptr; }));
    });
    EXPECT_EQ(CnfValue("LU20_com"), "1");
    const IniFile ini(root_.WindowsDir() / "cnf.INI");
    EXPECT_FALSE(ini.ValueExists("LUMRA", "LU21_com"));
}

// Two consoles at one address would share one keypad: "Установить" refuses
// such a pair in one box naming both, and "+" proposes a free device number.
TEST_F(DialogInputTest, AConsoleIsNeverPutAtTheAddressOfAnotherAndPlusProposesAFreeNumber) {
    WriteCnf({{.com = 1, .device = 1, .dispenser = 1}, {.com = 1, .device = 2, .dispenser = 1}});
    Visit([&](Person& person) {
        OpenDialog(person);
        TypeInto(person, "edLuN", "2");
        EXPECT_TRUE(WaitOnUi([] { return Sensitive("btApply"); }));
        EXPECT_EQ(ClickForErrorBox(person, "btApply"),
                  "У пультов 1 и 2 одни и те же порт COM1 и № устройства 2: задайте одному из "
                  "них другой № устройства");
        EXPECT_EQ(OnUi([] { return ListRows().at(0)[2]; }), "1") << "nothing stored";
        EXPECT_FALSE(OnUi([] { return Sensitive("btOk"); }));

        person.Click(kForm, "bbFvAdd");
        ASSERT_TRUE(WaitOnUi([] { return RowCount() == 3; }));
        EXPECT_EQ(OnUi([] { return ListRows().at(2); }),
                  (std::array<std::string, 4>{"3", "1", "3", "0"}));
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return Dialog() == nullptr; }));
    });
    EXPECT_EQ(CnfValue("LU0_num"), "1");
    EXPECT_EQ(CnfValue("LU2_com"), "1");
    EXPECT_EQ(CnfValue("LU2_num"), "3");
}

// A file written by hand may hold such a pair: "Применить" refuses to save it.
TEST_F(DialogInputTest, APairAtOneAddressFromTheFileIsNotSaved) {
    WriteCnf({{.com = 3, .device = 4, .dispenser = 1}, {.com = 3, .device = 4, .dispenser = 1}});
    const std::string before = CnfValue("LU1_num");
    Visit([&](Person& person) {
        OpenDialog(person);
        person.Click(kForm, "bbFvAdd");
        ASSERT_TRUE(WaitOnUi([] { return RowCount() == 3; }));
        EXPECT_EQ(ClickForErrorBox(person, "btOk"),
                  "У пультов 1 и 2 одни и те же порт COM3 и № устройства 4: задайте одному из "
                  "них другой № устройства");
        EXPECT_TRUE(OnUi([] { return Dialog() != nullptr; })) << "open for the correction";
    });
    EXPECT_EQ(CnfValue("LU1_num"), before);
    EXPECT_EQ(CnfValue("LU2_com"), "") << "nothing saved";
}

TEST_F(DialogInputTest, APastedLineBreakNeverReachesTheFile) {
    WriteCnf({{.com = 0, .device = 1, .dispenser = 1, .nozzles = {{1, "АИ-95"}}}});
    Visit([&](Person& person) {
        OpenDialog(person);
        OnUi([] {
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "Аи-92\nLU0_com=9",
                                   -1);
        });
        person.ClickWidget([] { return GridCell(0, 1); }, "the first fuel name");
        person.Press("ctrl+a");
        person.Press("ctrl+v");
        ASSERT_TRUE(
            WaitOnUi([] { return EntryText(GridCell(0, 1)).find("LU0") != std::string::npos; }));
        person.Click(kForm, "cbQCF");  // "Установить" comes with a console setting
        person.Click(kForm, "btApply");
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return Dialog() == nullptr; }));
        EXPECT_TRUE(OnUi(ErrorShown).empty());
    });
    EXPECT_EQ(CnfValue("LU0_p0_GSM"), "Аи-92LU0_com=9");
    EXPECT_EQ(CnfValue("LU0_com"), "0");
    EXPECT_EQ(CnfValue("LU0_QCF"), "1");
}

TEST_F(DialogInputTest, AnUnwritableFileShowsTheErrorAndKeepsTheEditsForASecondApply) {
    WriteCnf({{.com = 0, .device = 5, .dispenser = 1}});
    const auto cnf = root_.WindowsDir() / "cnf.INI";
    Visit([&](Person& person) {
        OpenDialog(person);
        person.Click(kForm, "bbFvAdd");
        ASSERT_TRUE(WaitOnUi([] { return RowCount() == 2; }));
        // A folder where the file should be: as root, a read-only file would not stop it.
        std::filesystem::remove(cnf);
        std::filesystem::create_directory(cnf);
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return !ErrorShown().empty(); }));
        EXPECT_TRUE(StartsWith(OnUi(ErrorShown), "Ошибка записи настроек: ")) << OnUi(ErrorShown);
        Photograph("error");
        person.Click(kErrorBox, gtkui::kErrorOkName);
        ASSERT_TRUE(WaitOnUi([] { return ErrorShown().empty(); }));
        EXPECT_TRUE(OnUi([] { return Dialog() != nullptr && RowCount() == 2; }));

        std::filesystem::remove(cnf);
        person.Click(kForm, "btOk");
        ASSERT_TRUE(WaitOnUi([] { return Dialog() == nullptr; }));
    });
    EXPECT_EQ(CnfValue("LU1_com"), "1");
    EXPECT_EQ(CnfValue("LU0_num"), "5");
}

TEST_F(DialogInputTest, AServerThatDoesNotAnswerShowsTheWaitCursorThenTheError) {
    auto station = DialogStation();
    station["faults"] = {{"hang", {"GetAZSConfig"}}};
    sim_->Configure(station);
    Visit([&](Person& person) {
        // Long enough for the looks at the cursor and the host's loop, short
        // for the test.
        OnUi([this] { Form()->StationServerConnection().SetCallTimeout(15s); });
        CursorWatch cursor;
        person.Hover([] { return FindMapped(kMain, kMain); }, "the main window");
        const CursorWatch::Shown before = cursor.Now();
        OpenMenuItem(person);
        ASSERT_TRUE(sim_->WaitForCalls("GetAZSConfig", 1));
        const CursorWatch::Shown waiting = cursor.Now();
        EXPECT_NE(waiting.serial, before.serial) << "cursor " << waiting.name;
        RecordProperty("waitCursor", waiting.name);
        if (!waiting.name.empty()) {
            EXPECT_TRUE(waiting.name == "wait" || waiting.name == "watch") << waiting.name;
        }
        // The host's window stays alive while the server is silent: its loop
        // runs a task of ours well before the call's bound, and the wait
        // cursor is still there.
        auto pumped = std::async(std::launch::async, [] { OnUi([] {}); });
        EXPECT_EQ(pumped.wait_for(10s), std::future_status::ready)
            << "the host's loop stood still while the station server was asked";
        pumped.wait();
        // The same cursor by its name: GTK may make the wait cursor anew (a new
        // serial) while it stays what the person sees.
        const CursorWatch::Shown still = cursor.Now();
        if (!waiting.name.empty())
            EXPECT_EQ(still.name, waiting.name) << "the wait cursor went";
        else
            EXPECT_NE(still.serial, before.serial) << "the cursor from before is back";

        ASSERT_TRUE(WaitOnUi([] { return !ErrorShown().empty(); }, 60s));
        EXPECT_TRUE(StartsWith(OnUi(ErrorShown),
                               "Ошибка получения конфигурации АЗС: нет связи с сервером АЗС"))
            << OnUi(ErrorShown);
        EXPECT_TRUE(OnUi([] { return Dialog() == nullptr; }));
        Photograph("error");
        person.Click(kErrorBox, gtkui::kErrorOkName);
        ASSERT_TRUE(WaitOnUi([] { return ErrorShown().empty(); }));
        // The main window's own cursor again.
        EXPECT_TRUE(OnUi([] {
            return gdk_window_get_cursor(gtk_widget_get_window(FindToplevel(kMain))) == nullptr;
        }));
    });
}

}  // namespace
}  // namespace ormisto::test
