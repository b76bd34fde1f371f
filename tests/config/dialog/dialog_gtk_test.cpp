// The dialog as a GTK window in the host simulator's main window, on a real
// (virtual) X display: the menu item, the dialog opened from it, its controls
// at the layout's places, and a photograph of it in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/config_form.h"
#include "config/fuel_catalogue.h"
#include "config/gtk/gtk_config_form_view.h"
#include "config/gtk/gtk_host_menu.h"
#include "config/gtk/gtk_window_library.h"
#include "config/menu_hook.h"
#include "gtk_driver.h"
#include "gtk_host_fixture.h"
#include "main_window.h"
#include "plugin/plugin.h"
#include "station_sim_runner.h"
#include "temp_root.h"

namespace ormisto::test {
namespace {

// Drives the dialog through real GTK widgets and checks what they show and what reaches the model.
// Activating the menu item blocks in the dialog's modal loop, so the test first puts Drive on a
// timer; Drive waits for a drawn window, has LookAt measure, photograph and click, then closes the
// dialog. Everything seen goes into a Visit, which the test checks once the loop has returned. The
// remaining tests cover clipped captions, the conversion of menu captions, and starting and
// stopping the plug-in with and without a main window.
const std::string kItemLabel = "Связь с \"ЛУМРА\"";
const std::filesystem::path kScreenshot =
    std::filesystem::path(ORMISTO_SCREENSHOT_DIR) / "cnf_dialog.png";

// The items of the host's settings menu with their labels as GTK shows them.
std::vector<std::pair<GtkWidget*, std::string>> SettingsItems(GtkWidget* mainWindow) {
    std::vector<std::pair<GtkWidget*, std::string>> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(hostsim::SettingsMenu(mainWindow)));
    for (GList* l = children; l != nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        // A separator is a menu item too, so it is told apart first and listed as "-".
        const char* label =
            GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        items.emplace_back(item, label == nullptr ? "" : label);
    }
    // Frees the list alone; the widgets still belong to the menu, so the returned pointers hold
    // only while the menu keeps them.
    g_list_free(children);
    return items;
}

std::size_t CountItems(GtkWidget* mainWindow) {
    std::size_t n = 0;
    // Each match adds 1, so an item installed twice shows up as 2.
    for (const auto& [item, label] : SettingsItems(mainWindow)) n += label == kItemLabel;
    return n;
}

// The first item with our label, or null; callers that activate it check the count first.
GtkWidget* OurItem(GtkWidget* mainWindow) {
    for (const auto& [item, label] : SettingsItems(mainWindow))
        if (label == kItemLabel) return item;
    return nullptr;
}

// Field order is that of the expected layout table, and == compares all four numbers.
struct Box {
    int left, top, width, height;
    bool operator==(const Box&) const = default;
};

// Lets a failed comparison print the numbers of both boxes.
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << b.left << ", " << b.top << ", " << b.width << ", " << b.height;
}

// What the operator sees once the dialog has been drawn, then what one click
// on "+" does; closed with "Отменить" at the end.
struct Visit {
    const Plugin* plugin = nullptr;  // whose dialog it is
    GtkWidget* dialog = nullptr;
    bool drawn = false;
    // Stays false when the wait ran out, so the other fields were never filled.
    bool done = false;
    int ticks = 0;
    std::string title;
    int width = 0;
    int height = 0;
    std::map<std::string, Box> boxes;
    int rowsBefore = 0;
    int rowsAfterAdd = 0;
    // The starting values are the opposite of what the test expects, so a step that did not run
    // fails its check.
    bool okBefore = true;
    bool okAfterAdd = false;
    bool applyAfterClick = false;
    std::string storedFuel;
    bool storedQnp = false;
    bool savedPng = false;
};

// A null parent makes GTK count the top-level rows, one for each console in the list.
int Rows(GtkWidget* dialog) {
    GtkWidget* tree = FindNamed(dialog, "lvLUList");
    return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(tree)), nullptr);
}

// FALSE lets the drawing go on to any further handlers.
gboolean MarkDrawn(GtkWidget* /*widget*/, cairo_t* /*cr*/, gpointer data) {
    static_cast<Visit*>(data)->drawn = true;
    return FALSE;
}

// Needs a mapped, drawn dialog. Sizes and the photograph come first, because the clicks further
// down change the list and the buttons.
void LookAt(Visit& v) {
    v.title = gtk_window_get_title(GTK_WINDOW(v.dialog));
    GdkWindow* window = gtk_widget_get_window(v.dialog);
    v.width = gdk_window_get_width(window);
    v.height = gdk_window_get_height(window);
    for (const char* name : {"lvLUListScroller", "bbFvAdd", "bbLuDel", "btOk", "BitBtn4", "cbQNP",
                             "cbQCF", "cbLuCOM", "edLuN", "edLuKol", "sgLuPist", "btApply", "cbQPI",
                             "cbChanellSpeed", "cbVidOpl", "edVO"}) {
        GtkAllocation a;
        gtk_widget_get_allocation(FindNamed(v.dialog, name), &a);
        v.boxes[name] = {a.x, a.y, a.width, a.height};
    }
    // The pixbuf may be null, which leaves savedPng false; otherwise the reference is ours to
    // release.
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, v.width, v.height)) {
        v.savedPng = gdk_pixbuf_save(shot, kScreenshot.c_str(), "png", nullptr, nullptr) != FALSE;
        g_object_unref(shot);
    }
    v.rowsBefore = Rows(v.dialog);
    v.okBefore = gtk_widget_get_sensitive(FindNamed(v.dialog, "btOk")) != FALSE;
    // The click is handled before this call returns, so the row count and the OK button can be
    // read straight after it.
    gtk_button_clicked(GTK_BUTTON(FindNamed(v.dialog, "bbFvAdd")));
    v.rowsAfterAdd = Rows(v.dialog);
    v.okAfterAdd = gtk_widget_get_sensitive(FindNamed(v.dialog, "btOk")) != FALSE;

    // Typed text reaches the model in the system's encoding.
    GtkWidget* grid = gtk_bin_get_child(GTK_BIN(FindNamed(v.dialog, "sgLuPist")));
    // The arguments are column, then row; the text is looked for below in Nozzles[1] of the first
    // console.
    gtk_entry_set_text(GTK_ENTRY(gtk_grid_get_child_at(GTK_GRID(grid), 1, 1)), "ДТ");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindNamed(v.dialog, "cbQNP")), TRUE);
    GtkWidget* apply = FindNamed(v.dialog, "btApply");
    // Read after the check box has been switched on but before Apply is pressed, so it tells
    // whether editing enabled the button.
    v.applyAfterClick = gtk_widget_get_sensitive(apply) != FALSE;
    gtk_button_clicked(GTK_BUTTON(apply));
    // A missing dialog or another type gives null here; the stored values then keep their defaults
    // and the test fails without a crash.
    const auto* form = dynamic_cast<const ConfigForm*>(v.plugin->Dialog());
    if (form != nullptr && form->Settings && !form->Settings->Consoles.empty()) {
        v.storedFuel = form->Settings->Consoles[0].Nozzles[1].Fuel;
        v.storedQnp = form->Settings->Consoles[0].AskNozzle;
    }
}

// Runs inside the dialog's modal loop.
gboolean Drive(gpointer data) {
    auto& v = *static_cast<Visit*>(data);
    constexpr int kBoundTicks = 600;  // 30 s at 50 ms
    if (v.dialog == nullptr) {
        // Looked up on each tick until the window exists; the draw handler is therefore connected
        // once only.
        v.dialog = FindToplevel(gtkui::kConfigFormName);
        if (v.dialog != nullptr)
            g_signal_connect_after(v.dialog, "draw", G_CALLBACK(MarkDrawn), &v);
    }
    const bool ready = v.dialog != nullptr && gtk_widget_get_mapped(v.dialog) != FALSE && v.drawn;
    // The first 599 ticks without a drawn window keep the timer going. The 600th falls through, so
    // the dialog is still closed and the test fails instead of hanging.
    if (!ready && ++v.ticks < kBoundTicks) return G_SOURCE_CONTINUE;
    if (ready) LookAt(v);
    if (v.dialog != nullptr) {
        // The Visit lives on the test's stack while the dialog can outlive it, so the handler must
        // not keep its address.
        g_signal_handlers_disconnect_by_data(v.dialog, &v);
        // Closing ends the modal loop; without it the menu activation in the test would never
        // return.
        gtk_button_clicked(GTK_BUTTON(FindNamed(v.dialog, "BitBtn4")));
    }
    v.done = ready;
    return G_SOURCE_REMOVE;
}

class DialogGtkTest : public GtkHostTest {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp at once, so sim_ stays null and the test body is not run.
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        root_.WriteFile("WINDOWS/rqgsm.INI",
                        Utf8ToCp1251("[GSM]\r\nCount=2\r\nItem0=АИ-95\r\nItem1=ДТ\r\n"));
        // Consoles on no port: the dialog lists them, no line is opened.
        std::string ini = "[LUMRA]\r\nChanellSpeed=19200\r\nVidOpl=4\r\n";
        // Console i gets number and nozzle count i + 1: for i = 2 the keys are LU2_num=3 and
        // LU2_kol=3, with a fuel given for nozzle p0 alone.
        for (int i = 0; i < 3; ++i) {
            const std::string p = "LU" + std::to_string(i);
            ini += p + "_com=0\r\n" + p + "_num=" + std::to_string(i + 1) + "\r\n" + p +
                   "_kol=" + std::to_string(i + 1) + "\r\n" + p + "_QPI=1\r\n" + p +
                   "_p0_NUM=1\r\n" + p + "_p0_GSM=АИ-95\r\n";
        }
        root_.WriteFile("WINDOWS/cnf.INI", Utf8ToCp1251(ini));
        sim_ = std::make_unique<StationSim>(nlohmann::json::parse(R"({
            "fuels": [{"code": "1", "name": "АИ-95"}, {"code": "2", "name": "ДТ"}],
            "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]},
                           {"nozzles": [{"fuel": "2"}]}, {"nozzles": [{"fuel": "1"}]}],
            "paymentKinds": [{"category": 4, "id": 4, "name": "Ведомость"}]
        })"));
        ShowMainWindow();
    }
};

TEST_F(DialogGtkTest, TheMenuItemOpensTheDialogLaidOutAsTheForm) {
    plugin_.Start(main_, HostMethod{}, HostMethod{});
    ASSERT_NE(plugin_.Dialog(), nullptr);
    ASSERT_EQ(CountItems(main_), 1u);
    // The plug-in's item comes after the host's own ones.
    EXPECT_EQ(SettingsItems(main_).back().second, kItemLabel);

    // Installing again on the same bar finds the item there.
    gtkui::GtkHostMenu menu(gtkui::FindMenuBar(main_));
    EXPECT_FALSE(InstallMenu(menu, [] {}));
    EXPECT_EQ(CountItems(main_), 1u);

    Visit visit;
    visit.plugin = &plugin_;
    // Must be set before the activation below, which blocks; the timer then fires inside the
    // dialog's own loop.
    g_timeout_add(50, Drive, &visit);
    gtk_menu_item_activate(GTK_MENU_ITEM(OurItem(main_)));  // returns once the dialog closed

    // Stops here on a time-out, as the comparisons below would only report empty defaults.
    ASSERT_TRUE(visit.done) << "the dialog was not shown and drawn";
    EXPECT_EQ(visit.title, "Настройка связи с пультами  \"Лумра\"");
    EXPECT_EQ(visit.width, 448);
    EXPECT_EQ(visit.height, 384);
    const std::map<std::string, Box> layout = {
        {"lvLUListScroller", {8, 8, 179, 262}},
        {"bbFvAdd", {8, 271, 33, 25}},
        {"bbLuDel", {47, 271, 33, 25}},
        {"btOk", {227, 350, 100, 29}},
        {"BitBtn4", {344, 350, 101, 29}},
        {"cbQNP", {201, 223, 231, 17}},
        {"cbQCF", {201, 245, 231, 17}},
        {"cbLuCOM", {305, 14, 54, 21}},
        // The number editors are wider than the form's 54 pixels: GTK's spin
        // buttons would leave room for two digits only.
        {"edLuN", {305, 38, 72, 21}},
        {"edLuKol", {305, 63, 72, 21}},
        {"sgLuPist", {272, 106, 158, 80}},
        {"btApply", {344, 268, 96, 25}},
        {"cbQPI", {201, 201, 231, 17}},
        {"cbChanellSpeed", {98, 308, 79, 21}},
        {"cbVidOpl", {252, 308, 143, 21}},
        {"edVO", {412, 308, 31, 21}},
    };
    // A name that was not measured yields an all-zero box, which differs from the table and is
    // reported by name.
    for (const auto& [name, box] : layout) EXPECT_EQ(visit.boxes[name], box) << name;
    EXPECT_TRUE(visit.savedPng) << kScreenshot;
    // Three consoles come from cnf.INI, and "+" makes four; OK is disabled until that change.
    EXPECT_EQ(visit.rowsBefore, 3);
    EXPECT_FALSE(visit.okBefore);
    EXPECT_EQ(visit.rowsAfterAdd, 4);
    EXPECT_TRUE(visit.okAfterAdd);
    EXPECT_TRUE(visit.applyAfterClick);
    EXPECT_EQ(visit.storedFuel, Utf8ToCp1251("ДТ"));
    EXPECT_TRUE(visit.storedQnp);
    EXPECT_EQ(sim_->Calls("GetAZSConfig").size(), 1u);  // console 1 serves dispenser 1
}

// Every text of the form shows whole: each label (a button's and a check
// box's caption among them) has room for its lines in the faces the machine has.
void CollectLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
    if (GTK_IS_LABEL(widget)) labels.push_back(widget);
    // The recursion ends at widgets that hold no others.
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr; l = l->next) CollectLabels(GTK_WIDGET(l->data), labels);
    g_list_free(children);
}

TEST(GtkFormTexts, NoCaptionOfTheFormIsCut) {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    gtkui::GtkConfigFormView view(nullptr);
    gtk_widget_show(view.Window());
    // Labels get their final room only once the window is laid out, so events are pumped until it
    // is mapped.
    ASSERT_TRUE(WaitFor([&] {
        Pump();
        return gtk_widget_get_mapped(view.Window()) != FALSE;
    }));
    std::vector<GtkWidget*> labels;
    CollectLabels(view.Window(), labels);
    EXPECT_GE(labels.size(), 18u) << "ten texts, three check boxes, five buttons";
    for (GtkWidget* label : labels) {
        // A label that is not on screen has no meaningful room to compare.
        if (gtk_widget_get_mapped(label) == FALSE) continue;
        int width = 0;
        int height = 0;
        // The size the laid-out text needs, in pixels; if it exceeds the allocation in either
        // direction, the caption is cut.
        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &width, &height);
        GtkAllocation room;
        gtk_widget_get_allocation(label, &room);
        EXPECT_LE(width, room.width) << gtk_label_get_text(GTK_LABEL(label));
        EXPECT_LE(height, room.height) << gtk_label_get_text(GTK_LABEL(label));
    }
    gtk_widget_hide(view.Window());
    Pump();
}

TEST(GtkHostMenuTest, HostCaptionsBecomeGtkLabels) {
    EXPECT_EQ(gtkui::MnemonicLabel(Utf8ToCp1251("&Настройка")), "_Настройка");
    // A doubled "&" is a literal one, and "_" is doubled because GTK would take a single one as
    // the mnemonic mark.
    EXPECT_EQ(gtkui::MnemonicLabel(Utf8ToCp1251("A&&B_C")), "A&B__C");
    EXPECT_EQ(gtkui::MnemonicLabel(Utf8ToCp1251(kItemLabel)), kItemLabel);
}

TEST_F(DialogGtkTest, StopTakesTheItemAndTheDialogAwayAndANewStartAddsItOnce) {
    plugin_.Start(main_, HostMethod{}, HostMethod{});
    ASSERT_EQ(CountItems(main_), 1u);
    // Start already builds the dialog window, before anyone opens it from the menu.
    ASSERT_NE(FindToplevel(gtkui::kConfigFormName), nullptr);
    plugin_.Stop();
    Pump();
    EXPECT_EQ(CountItems(main_), 0u);
    EXPECT_EQ(FindToplevel(gtkui::kConfigFormName), nullptr);
    plugin_.Start(main_, HostMethod{}, HostMethod{});
    EXPECT_EQ(CountItems(main_), 1u);
}

TEST_F(DialogGtkTest, WithoutTheMainWindowThereIsNoDialog) {
    gtk_widget_destroy(main_);
    // The widget is gone, so the fixture must not keep pointing at it.
    main_ = nullptr;
    Pump();
    plugin_.Start(nullptr, HostMethod{}, HostMethod{});
    // The plug-in still runs without a main window; it only goes without the dialog and logs the
    // reason.
    EXPECT_TRUE(plugin_.Running());
    EXPECT_EQ(plugin_.Dialog(), nullptr);
    EXPECT_NE(root_.LogUtf8().find("нет главного окна \"MainFrm\""), std::string::npos);
}

}  // namespace
}  // namespace ormisto::test
