/*
 * Shows a GTK 3 dialog in which the operator edits the consoles, their editors and nozzle cells,
 * and the common settings, and exposes every editor through small getters and setters. The
 * constructor builds the widgets and connects the signals last. From then on GTK signals pass
 * through static forwarders, most of them by way of Notify, to the handlers behind handlers_,
 * which read and write the editors through this view. Text crosses the border in Windows-1251 on
 * the program's side and UTF-8 on GTK's. ShowModal runs a nested main loop until Close ends it,
 * then hides the window, so one object can be shown repeatedly with its contents kept.
 */
#include "config/gtk/gtk_cnf_form_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <thread>

#include "base/text.h"
#include "config/cnf_form.h"

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace ormisto::gtkui {

using namespace text_literals;

namespace {

// With the editors placed at x = 305, this width ends them at 377, well before the panel's right
// edge at 193 + 250 = 443.
constexpr int kSpinEditorWidth = 72;

// The form's look: Tahoma of 11 pixels on the button face, the current list row
// dark blue with white text also while another control has the focus, and
// controls as compact as the form's pixel layout needs. Fonts missing on the
// machine fall back to the closest the font configuration offers.
constexpr const char* kStyle = R"(
#LumraCnfForm { background-color: #f0f0f0; }
#LumraCnfForm * { font-family: Tahoma, "DejaVu Sans Condensed", sans-serif; font-size: 11px; }
#LumraCnfForm button { min-height: 0; min-width: 0; padding: 0 4px; }
#LumraCnfForm entry { min-height: 0; padding: 0 3px; }
#LumraCnfForm spinbutton { min-height: 0; }
#LumraCnfForm spinbutton entry, #LumraCnfForm spinbutton text { min-width: 0; padding: 0 2px; }
#LumraCnfForm spinbutton button { min-height: 0; min-width: 0; padding: 0 1px; }
#LumraCnfForm combobox button { min-height: 0; padding: 0 2px; }
#LumraCnfForm combobox entry { min-width: 0; }
#LumraCnfForm checkbutton { padding: 0; min-height: 0; }
#LumraCnfForm checkbutton check { min-width: 12px; min-height: 12px; margin: 0 2px 0 0; }
#LumraCnfForm treeview.view { background-color: white; color: black; }
#LumraCnfForm treeview.view:selected,
#LumraCnfForm treeview.view:selected:focus,
#LumraCnfForm treeview.view:selected:backdrop { background-color: rgb(0, 0, 119); color: white; }
#LumraCnfForm treeview header button { padding: 0 2px; }
#sgLuPist grid { background-color: #a0a0a0; }
#sgLuPist entry { border: none; border-radius: 0; background-color: white; padding: 0 2px;
                  box-shadow: none; }
#LumraCnfForm .navy-note { color: #000080; font-family: "Small Fonts", "DejaVu Sans Condensed",
                           sans-serif; font-size: 9px; }
#LumraCnfForm .red-note { color: #ff0000; font-family: "Times New Roman", "Nimbus Roman", serif;
                          font-size: 11px; }
)";

// The rules match by widget name, so they take effect through the names given with
// gtk_widget_set_name in the constructor and in Place; renaming a widget there silently drops its
// style.
void InstallStyle(GtkWidget* window) {
    // One provider per screen serves every dialog; the rules name only the
    // dialog's own widgets, so the host's windows keep their look.
    GdkScreen* screen = gtk_widget_get_screen(window);
    // The data stored on the screen doubles as the "already installed" mark. Without this test
    // each new dialog would add another provider to the same screen.
    if (g_object_get_data(G_OBJECT(screen), "ormisto-cnf-style") != nullptr) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen takes over the reference from gtk_css_provider_new and releases it through
    // g_object_unref, so nothing is released here. The style context holds a reference of its own.
    g_object_set_data_full(G_OBJECT(screen), "ormisto-cnf-style", css, g_object_unref);
}

// The result is a temporary at most call sites: its c_str() lives until the end of the full
// expression, which is enough because the GTK calls used here copy the text.
std::string Utf8(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// A null pointer becomes an empty string, which lets callers pass on what GTK returns for "nothing
// chosen" without a test of their own.
std::string FromGtk(const char* utf8) {
    return utf8 == nullptr ? std::string() : Utf8ToCp1251(utf8);
}

}  // namespace

// ---- the console list ---------------------------------------------------

void GtkCnfFormView::List::Attach(GtkTreeView* view, GtkListStore* store) {
    // Both pointers are borrowed. The tree view holds the reference to the store, so they stay
    // valid as long as the view's widget lives.
    view_ = view;
    store_ = store;
}

void GtkCnfFormView::List::Clear() {
    // Removing the selected row can make GTK emit the selection's "changed" signal, so
    // ForwardSelection may run from inside this call.
    gtk_list_store_clear(store_);
}

void GtkCnfFormView::List::AddRow(const std::array<std::string, 4>& texts) {
    GtkTreeIter row;
    // The row is appended empty and then filled column by column, so the position in the array is
    // the model column, in the same order as the titles in BuildConsoleList.
    gtk_list_store_append(store_, &row);
    for (std::size_t c = 0; c < texts.size(); ++c)
        gtk_list_store_set(store_, &row, static_cast<gint>(c), Utf8(texts[c]).c_str(), -1);
}

int GtkCnfFormView::List::RowCount() const {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

// Gives the zero-based row, or -1 when nothing is selected. The list is flat, so the first number
// of the tree path is the row itself; the path is a copy that must be freed here.
int GtkCnfFormView::List::SelectedIndex() const {
    GtkTreeIter row;
    GtkTreeModel* model = nullptr;
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view_), &model, &row) == FALSE)
        return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &row);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

void GtkCnfFormView::List::SetSelectedIndex(int index) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view_);
    // Any index outside the list, -1 included, means "no row". RowCount is read at the moment of
    // the call, so rows have to be added before one of them is selected.
    if (index < 0 || index >= RowCount()) {
        gtk_tree_selection_unselect_all(selection);
        return;
    }
    // The cursor is the current row the list marks; it follows the selection.
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    // Moving the cursor changes the selection too, so the "changed" signal reaches
    // ForwardSelection for a selection made by the program just as for a click.
    gtk_tree_view_set_cursor(view_, path, nullptr, FALSE);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
}

// ---- the line speed, the payment kinds, the id box -----------------------

void GtkCnfFormView::Speed::SelectText(std::string_view text) {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(box_));
    const int count = gtk_tree_model_iter_n_children(model, nullptr);
    int found = -1;
    // The test on found ends the loop at the first match, so a duplicate further down is never
    // chosen.
    for (int i = 0; i < count && found < 0; ++i) {
        GtkTreeIter row;
        gtk_tree_model_iter_nth_child(model, &row, nullptr, i);
        gchar* entry = nullptr;
        gtk_tree_model_get(model, &row, 0, &entry, -1);
        if (FromGtk(entry) == text) found = i;
        // gtk_tree_model_get hands out a newly allocated copy of the string, so each pass has to
        // free its own.
        g_free(entry);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(box_), found);
}

void GtkCnfFormView::Speed::AddEntry(std::string_view text) {
    gtk_combo_box_text_append_text(box_, Utf8(text).c_str());
}

std::string GtkCnfFormView::Speed::SelectedText() const {
    // GTK returns null when no entry is active, which FromGtk turns into an empty string;
    // otherwise the text is a copy to be freed here.
    gchar* text = gtk_combo_box_text_get_active_text(box_);
    std::string result = FromGtk(text);
    g_free(text);
    return result;
}

void GtkCnfFormView::Kinds::Attach(GtkComboBox* box, GtkListStore* store) {
    box_ = box;
    store_ = store;
}

// Empties the whole list, the built-in "НЕТ" entry included, so a caller that refills the box has
// to add that entry again if it wants it.
void GtkCnfFormView::Kinds::Clear() {
    gtk_list_store_clear(store_);
}

void GtkCnfFormView::Kinds::AddEntry(std::string_view name, int32_t id) {
    GtkTreeIter row;
    gtk_list_store_append(store_, &row);
    // Column 0 is the text the box displays, column 1 the id, which is kept in the model only and
    // read back by EntryId.
    gtk_list_store_set(store_, &row, 0, Utf8(name).c_str(), 1, static_cast<gint>(id), -1);
}

int GtkCnfFormView::Kinds::EntryCount() const {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

// An index past the last entry yields 0, which is also the id of the "НЕТ" entry from
// BuildCommonSettings, so the id alone does not tell the two cases apart.
int32_t GtkCnfFormView::Kinds::EntryId(int index) const {
    GtkTreeIter row;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &row, nullptr, index) == FALSE)
        return 0;
    gint id = 0;
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &row, 1, &id, -1);
    return id;
}

void GtkCnfFormView::Kinds::SelectIndex(int index) {
    // An index outside the list clears the selection instead of reaching GTK; SelectedIndex then
    // returns -1.
    gtk_combo_box_set_active(box_, index >= 0 && index < EntryCount() ? index : -1);
}

int GtkCnfFormView::Kinds::SelectedIndex() const {
    return gtk_combo_box_get_active(box_);
}

std::string GtkCnfFormView::TextBox::Text() const {
    return FromGtk(gtk_entry_get_text(entry_));
}

void GtkCnfFormView::TextBox::SetText(std::string_view text) {
    // gtk_entry_set_text inserts through the same "insert-text" signal as typing does, so for the
    // id box KeepDigits filters this text as well.
    gtk_entry_set_text(entry_, Utf8(text).c_str());
}

// ---- building the form ---------------------------------------------------

GtkCnfFormView::GtkCnfFormView(GtkWindow* owner) {
    if (owner != nullptr) {
        owner_ = GTK_WIDGET(owner);
        // The owner may be destroyed before this object. The weak pointer then sets owner_ to
        // null, which is why the users of the owner test it before touching it.
        g_object_add_weak_pointer(G_OBJECT(owner_), reinterpret_cast<gpointer*>(&owner_));
    }
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, kCnfFormName);
    gtk_window_set_title(GTK_WINDOW(window_),
                         Utf8("Настройка связи с пультами  \"Лумра\""_cp).c_str());
    // A window that cannot be resized takes the size its content asks for, so the size request on
    // fixed_ below fixes the client area.
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    if (owner != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    InstallStyle(window_);

    fixed_ = gtk_fixed_new();
    gtk_widget_set_size_request(fixed_, kFormClientWidth, kFormClientHeight);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);

    // Frames and rules first: GtkFixed draws its children in the order added.
    Place(gtk_frame_new(nullptr), "Panel", 193, 8, 250, 289);
    Place(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), "Bevel1", 4, 300, 439, 2);
    Place(gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), "Bevel2", 4, 343, 439, 2);

    BuildConsoleList();
    BuildConsoleEditors();
    BuildNozzleGrid();
    BuildCommonSettings();
    BuildButtons();
    // Connected after the builders have set their initial values, so choosing "НЕТ", 9600 or id 4
    // above calls no handler.
    ConnectSignals();
    // Shows the contents only. The window itself stays hidden until ShowModal.
    gtk_widget_show_all(fixed_);
}

GtkCnfFormView::~GtkCnfFormView() {
    // A non-null owner_ means the owner still lives and still knows the address of this member.
    // Left registered, it would write null into freed memory when it dies later.
    if (owner_ != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(owner_), reinterpret_cast<gpointer*>(&owner_));
    // Cleared before the widgets go, because destroying them can still emit signals; with no
    // handlers set, Notify and ForwardSelection drop them.
    handlers_ = nullptr;
    if (modalLoop_ != nullptr) g_main_loop_quit(modalLoop_);
    gtk_widget_destroy(window_);
}

void GtkCnfFormView::Place(GtkWidget* widget, const char* name, int left, int top, int width,
                           int height) {
    gtk_widget_set_name(widget, name);
    // A size request is a minimum: a widget whose content needs more grows past it. That is why
    // the editors also get small width-chars values and the style sheet cuts paddings and minimum
    // sizes.
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(fixed_), widget, left, top);
}

// Labels get no size request and take their natural size, so the given point is the upper left
// corner of the text. styleClass may be null for a label with the form's ordinary font.
void GtkCnfFormView::AddLabel(std::string_view text, int left, int top, const char* styleClass) {
    GtkWidget* label = gtk_label_new(Utf8(text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    if (styleClass != nullptr)
        gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    gtk_fixed_put(GTK_FIXED(fixed_), label, left, top);
}

void GtkCnfFormView::BuildConsoleList() {
    GtkListStore* store =
        gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The tree view has taken its own reference, so dropping this one leaves the view as the owner
    // and the store is freed together with it.
    g_object_unref(store);
    gtk_widget_set_name(tree, "lvLUList");
    const std::array<std::string_view, 4> titles = {"№"_cp, "Порт"_cp, "Уст №"_cp, "колонка"_cp};
    for (std::size_t c = 0; c < titles.size(); ++c) {
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_set(text, "ypad", 0, nullptr);
        // The attribute ties view column c to model column c, which is what lets AddRow fill the
        // cells by plain index.
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            Utf8(titles[c]).c_str(), text, "text", static_cast<gint>(c), nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        // The widths count only in the fixed sizing mode set just before; in the other modes GTK
        // measures the cell contents.
        gtk_tree_view_column_set_fixed_width(column, kListColumnWidths[c]);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    }
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)),
                                GTK_SELECTION_SINGLE);
    list_.Attach(GTK_TREE_VIEW(tree), store);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), tree);
    Place(scroller, "lvLUListScroller", 8, 8, 179, 262);
}

void GtkCnfFormView::BuildConsoleEditors() {
    AddLabel("COM порт"_cp, 201, 17);
    AddLabel("№ устройства"_cp, 201, 41);
    AddLabel("Колонка"_cp, 201, 66);
    AddLabel("Пистолеты"_cp, 201, 90);

    port_ = gtk_combo_box_text_new_with_entry();
    // "НЕТ" takes index 0, so for the fixed entries the index equals the port number: index 3
    // shows "3". SetExtraPorts relies on this layout of kFixedPortEntries + 1 leading rows.
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(port_), Utf8("НЕТ"_cp).c_str());
    for (int n = 1; n <= kFixedPortEntries; ++n)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(port_), std::to_string(n).c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(port_), 0);
    GtkWidget* portEntry = gtk_bin_get_child(GTK_BIN(port_));
    // Keeps the entry's own minimum width small, so that the 54 pixels requested below decide the
    // width of the box.
    gtk_entry_set_width_chars(GTK_ENTRY(portEntry), 3);
    // Enter in this entry presses the window's default button, which BuildButtons sets to
    // "Установить".
    gtk_entry_set_activates_default(GTK_ENTRY(portEntry), TRUE);
    Place(port_, "cbLuCOM", 305, 14, 54, 21);

    // The device number is one byte on the line; the dispenser number runs
    // from 1 to 100 until the first import says how many there are.
    device_ = gtk_spin_button_new_with_range(0, kMaxDeviceNumber, 1);
    dispenser_ = gtk_spin_button_new_with_range(1, kInitialDispenserMax, 1);
    for (GtkWidget* spin : {device_, dispenser_}) {
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
        gtk_entry_set_width_chars(GTK_ENTRY(spin), 1);
        gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    }
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(device_), 0);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(dispenser_), 1);
    // GTK's spin buttons sit side by side and take 32 of the form's 54 pixels,
    // which left room for two digits of a device number up to 255: the two
    // number editors are wider than the form's, within the panel.
    Place(device_, "edLuN", 305, 38, kSpinEditorWidth, 21);
    Place(dispenser_, "edLuKol", 305, 63, kSpinEditorWidth, 21);

    // Each prompt text is paired with its top coordinate; the boxes follow at a step of 22 pixels.
    const std::array<std::pair<std::string_view, int>, 3> prompts = {{
        {"Выводить запрос на ввод пинкода"_cp, 201},
        {"Выводить запрос выбора ГСМ/пистолета"_cp, 223},
        {"Выводить запрос на подтверждение"_cp, 245},
    }};
    // The order of the texts, of these names and of prompts_ has to agree with PromptIndex, since
    // CheckOf finds a check box by that index alone.
    const std::array<const char*, 3> names = {"cbQPI", "cbQNP", "cbQCF"};
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        prompts_[i] = gtk_check_button_new_with_label(Utf8(prompts[i].first).c_str());
        Place(prompts_[i], names[i], 201, prompts[i].second, 231, 17);
    }
}

void GtkCnfFormView::BuildNozzleGrid() {
    AddLabel("№              Имя ГСМ    "_cp, 284, 90);
    // A framed grid of entries: the string grid's cells with its lines between.
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget* grid = gtk_grid_new();
    // The grid's background shows through the one-pixel gaps between the white entries, and that
    // is all the cell lines are: a spacing of 0 would remove them.
    gtk_grid_set_row_spacing(GTK_GRID(grid), 1);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 1);
    // Start alignment keeps the grid at the size of its cells; by default it would fill the frame
    // and might stretch them.
    gtk_widget_set_halign(grid, GTK_ALIGN_START);
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            GtkWidget* cell = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(cell), 1);
            gtk_entry_set_activates_default(GTK_ENTRY(cell), TRUE);
            gtk_widget_set_size_request(cell, kGridColumnWidths[static_cast<std::size_t>(column)],
                                        kGridRowHeight);
            // GTK takes the column before the row, while cells_ is indexed by row first. Swapping
            // either one would transpose the grid.
            gtk_grid_attach(GTK_GRID(grid), cell, column, row, 1, 1);
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = cell;
        }
    }
    Place(frame, "sgLuPist", 272, 106, 158, 80);
}

void GtkCnfFormView::BuildCommonSettings() {
    AddLabel("скорость обмена"_cp, 8, 311);
    AddLabel("Вид оплаты"_cp, 191, 311);
    AddLabel("ID", 399, 311);

    speedBox_ = gtk_combo_box_text_new();
    for (const char* speed : {"9600", "19200", "38400", "57600", "115200"})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(speedBox_), speed);
    gtk_combo_box_set_active(GTK_COMBO_BOX(speedBox_), 0);
    speed_.Attach(GTK_COMBO_BOX_TEXT(speedBox_));
    Place(speedBox_, "cbChanellSpeed", 98, 308, 79, 21);

    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    kindsBox_ = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(kindsBox_), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(kindsBox_), text, "text", 0);
    // Attach has to come before AddEntry and SelectIndex, which work on the pointers it stores.
    kinds_.Attach(GTK_COMBO_BOX(kindsBox_), store);
    kinds_.AddEntry("НЕТ"_cp, 0);
    kinds_.SelectIndex(0);
    Place(kindsBox_, "cbVidOpl", 252, 308, 143, 21);

    vidOplBox_ = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(vidOplBox_), 2);
    // The input purpose is only a hint for on-screen keyboards and input methods; what actually
    // refuses other characters is KeepDigits.
    gtk_entry_set_input_purpose(GTK_ENTRY(vidOplBox_), GTK_INPUT_PURPOSE_DIGITS);
    gtk_entry_set_text(GTK_ENTRY(vidOplBox_), "4");
    gtk_entry_set_activates_default(GTK_ENTRY(vidOplBox_), TRUE);
    vidOplId_.Attach(GTK_ENTRY(vidOplBox_));
    Place(vidOplBox_, "edVO", 412, 308, 31, 21);

    GtkWidget* navy = gtk_label_new(
        Utf8("Примените настроеки текущего\nустаройства нажав кнопку     ->"_cp).c_str());
    gtk_label_set_xalign(GTK_LABEL(navy), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(navy), "navy-note");
    Place(navy, "Label9", 200, 269, 138, 22);

    GtkWidget* red = gtk_label_new(
        Utf8("Для полноценного применения измененных настроек необходимо перезапусть ВЕЛОН"_cp)
            .c_str());
    gtk_label_set_xalign(GTK_LABEL(red), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(red), "red-note");
    Place(red, "Label10", 8, 329, 431, 14);
}

void GtkCnfFormView::BuildButtons() {
    add_ = gtk_button_new_with_label("+");
    gtk_widget_set_tooltip_text(add_, Utf8("Добавить пульт"_cp).c_str());
    Place(add_, "bbFvAdd", 8, 271, 33, 25);
    delete_ = gtk_button_new_with_label("-");
    gtk_widget_set_tooltip_text(delete_, Utf8("Удалить пульт"_cp).c_str());
    Place(delete_, "bbLuDel", 47, 271, 33, 25);

    // "Установить" is the default button: Enter in an editor presses it. Its
    // picture greys out with it.
    apply_ = gtk_button_new_with_label(Utf8("Установить"_cp).c_str());
    gtk_button_set_image(GTK_BUTTON(apply_), gtk_image_new_from_icon_name("object-select-symbolic",
                                                                          GTK_ICON_SIZE_MENU));
    gtk_button_set_always_show_image(GTK_BUTTON(apply_), TRUE);
    // GTK accepts a widget as the window's default only if it can be one, so this has to precede
    // gtk_window_set_default. The editors marked "activates default" depend on both.
    gtk_widget_set_can_default(apply_, TRUE);
    Place(apply_, "btApply", 344, 268, 96, 25);
    gtk_window_set_default(GTK_WINDOW(window_), apply_);

    ok_ = gtk_button_new_with_label(Utf8("Применить"_cp).c_str());
    Place(ok_, "btOk", 227, 350, 100, 29);
    cancel_ = gtk_button_new_with_label(Utf8("Отменить"_cp).c_str());
    Place(cancel_, "BitBtn4", 344, 350, 101, 29);
}

// ---- the operator's actions ----------------------------------------------

template <void (CnfFormHandlers::*Handler)()>
void GtkCnfFormView::Forward(GtkWidget* /*widget*/, gpointer self) {
    // The handler is a template argument, so every handler gets its own plain function of the
    // shape a GTK callback needs, and the user data stays free for the view.
    static_cast<GtkCnfFormView*>(self)->Notify(Handler);
}

void GtkCnfFormView::ForwardSelection(GtkTreeSelection* /*selection*/, gpointer self) {
    auto* view = static_cast<GtkCnfFormView*>(self);
    // This path bypasses Notify because its handler takes the row, so it repeats the null test
    // itself and does not look at quiet_.
    if (view->handlers_ == nullptr) return;
    // Read at the time of the signal; it is -1 when the selection has just become empty, and the
    // handler is called then too.
    const int selected = view->list_.SelectedIndex();
    CallSelectionHandler(*view, *view->handlers_, selected);
}

void GtkCnfFormView::ForwardPrompt(GtkToggleButton* /*button*/, gpointer self) {
    // The three check boxes report through the same handler as the port and the device number; the
    // handler is not told which of them changed.
    static_cast<GtkCnfFormView*>(self)->Notify(&CnfFormHandlers::cbLuCOMChange);
}

void GtkCnfFormView::ForwardCancel(GtkWidget* /*button*/, gpointer self) {
    static_cast<GtkCnfFormView*>(self)->Close(ModalResult::Cancel);
}

void GtkCnfFormView::ForwardOk(GtkWidget* /*button*/, gpointer self) {
    auto* view = static_cast<GtkCnfFormView*>(self);
    // With handlers attached, the button does not close the dialog by itself: whether Close
    // follows is left to btOkClick. Without handlers it closes at once with Ok.
    if (view->handlers_ != nullptr)
        view->Notify(&CnfFormHandlers::btOkClick);
    else
        view->Close(ModalResult::Ok);
}

gboolean GtkCnfFormView::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    // Closing the window is "Отменить"; the window itself stays for the next showing.
    static_cast<GtkCnfFormView*>(self)->Close(ModalResult::Cancel);
    // TRUE stops GTK's default reaction to the close button, which would destroy window_ and leave
    // the widget pointers of this object dangling.
    return TRUE;
}

gboolean GtkCnfFormView::OnKey(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
    // FALSE passes every other key on to the focused widget. Escape is consumed, and is seen here
    // before the focused editor gets it.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkCnfFormView*>(self)->Close(ModalResult::Cancel);
    return TRUE;
}

// GTK emits these signals for changes made by the program as well. The setters of this class do
// not raise quiet_, so a value they really change calls the handlers just as an operator's edit
// does.
void GtkCnfFormView::ConnectSignals() {
    g_signal_connect(gtk_tree_view_get_selection(list_.View()), "changed",
                     G_CALLBACK(ForwardSelection), this);
    // The combo box emits "changed" both when an entry is picked and when text is typed into its
    // entry.
    g_signal_connect(port_, "changed", G_CALLBACK(Forward<&CnfFormHandlers::cbLuCOMChange>), this);
    // The device editor is connected to "value-changed" here and to "changed" below, so one step
    // of its arrows can call cbLuCOMChange more than once; the handler has to bear repeated calls.
    g_signal_connect(device_, "value-changed", G_CALLBACK(Forward<&CnfFormHandlers::cbLuCOMChange>),
                     this);
    // Every keystroke in a number editor counts, not only the committed value.
    for (GtkWidget* spin : {device_, dispenser_})
        g_signal_connect(spin, "changed", G_CALLBACK(Forward<&CnfFormHandlers::cbLuCOMChange>),
                         this);
    g_signal_connect(vidOplBox_, "insert-text", G_CALLBACK(KeepDigits), this);
    // The dispenser editor has two paths: its text changes go to cbLuCOMChange, while a change of
    // its committed value goes to edLuKolChange.
    g_signal_connect(dispenser_, "value-changed",
                     G_CALLBACK(Forward<&CnfFormHandlers::edLuKolChange>), this);
    for (GtkWidget* prompt : prompts_)
        g_signal_connect(prompt, "toggled", G_CALLBACK(ForwardPrompt), this);
    g_signal_connect(speedBox_, "changed",
                     G_CALLBACK(Forward<&CnfFormHandlers::cbChanellSpeedChange>), this);
    g_signal_connect(kindsBox_, "changed", G_CALLBACK(Forward<&CnfFormHandlers::cbVidOplChange>),
                     this);
    g_signal_connect(vidOplBox_, "changed", G_CALLBACK(Forward<&CnfFormHandlers::edVOChange>),
                     this);
    g_signal_connect(add_, "clicked", G_CALLBACK(Forward<&CnfFormHandlers::bbFvAddClick>), this);
    g_signal_connect(delete_, "clicked", G_CALLBACK(Forward<&CnfFormHandlers::bbLuDelClick>), this);
    g_signal_connect(apply_, "clicked", G_CALLBACK(Forward<&CnfFormHandlers::btApplyClick>), this);
    g_signal_connect(ok_, "clicked", G_CALLBACK(ForwardOk), this);
    g_signal_connect(cancel_, "clicked", G_CALLBACK(ForwardCancel), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
}

void GtkCnfFormView::KeepDigits(GtkEditable* editable, const gchar* text, gint length,
                                gint* position, gpointer self) {
    // A negative length means the text is null-terminated; otherwise it need not be, and length
    // counts bytes, not characters.
    const std::string typed = length < 0 ? std::string(text) : std::string(text, length);
    std::string digits;
    // Testing single bytes is enough, because the bytes of a multi-byte UTF-8 character never fall
    // into the range of the ASCII digits. Pasting "12a3" leaves "123".
    std::copy_if(typed.begin(), typed.end(), std::back_inserter(digits),
                 [](char c) { return c >= '0' && c <= '9'; });
    if (digits == typed) return;
    // Inserting the digits alone runs this handler again, which lets them through.
    g_signal_stop_emission_by_name(editable, "insert-text");
    // When nothing is left, as with "abc", the bell sounds and the entry stays as it was, so no
    // "changed" signal follows.
    if (digits.empty()) {
        gtk_widget_error_bell(static_cast<GtkCnfFormView*>(self)->vidOplBox_);
        return;
    }
    // The caller's position is handed on, so the nested insertion moves it and the text cursor
    // ends behind the digits that went in.
    gtk_editable_insert_text(editable, digits.c_str(), static_cast<gint>(digits.size()), position);
}

void GtkCnfFormView::Notify(void (CnfFormHandlers::*handler)()) {
    // The one gate for handlers without arguments: nothing is delivered while no handlers are
    // attached or while SpinValue is committing typed digits.
    if (handlers_ == nullptr || quiet_) return;
    CallHandler(*this, *handlers_, handler);
}

// ---- the editors -----------------------------------------------------------

int GtkCnfFormView::PortEntry() const {
    // Gives -1 when the text was typed rather than picked from the list; PortText returns what is
    // shown in both cases.
    return gtk_combo_box_get_active(GTK_COMBO_BOX(port_));
}

std::string GtkCnfFormView::PortText() const {
    return FromGtk(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(port_)))));
}

void GtkCnfFormView::SetPortEntry(int index) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(port_), index);
}

void GtkCnfFormView::SetPortText(const std::string& text) {
    // Dropping the active entry first makes the text count as free text: after SetPortText("5")
    // the box shows 5, yet PortEntry returns -1 although the list has such an entry.
    gtk_combo_box_set_active(GTK_COMBO_BOX(port_), -1);
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(port_))), Utf8(text).c_str());
}

void GtkCnfFormView::SetExtraPorts(const std::vector<uint8_t>& ports) {
    // The choice is noted before any row goes, because removing the active row also removes the
    // index that told which port was chosen.
    const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(port_));
    const std::string shown = PortText();
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(port_);
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(port_));
    // Rows 0 to kFixedPortEntries stay. The removal index does not move, since each removal shifts
    // the next extra port into that place.
    while (gtk_tree_model_iter_n_children(model, nullptr) > kFixedPortEntries + 1)
        gtk_combo_box_text_remove(box, kFixedPortEntries + 1);
    for (const uint8_t port : ports)
        gtk_combo_box_text_append_text(box, std::to_string(port).c_str());
    // A chosen extra port has lost its row, so its number is put back as free text, whether or not
    // the new ports contain it. A choice among the fixed entries keeps its index and needs
    // nothing.
    if (active > kFixedPortEntries) SetPortText(shown);
}

// Reading has a side effect: the update parses the typed text, brings it into the editor's range
// and rewrites the display. A number typed above the maximum therefore comes back as the maximum.
int32_t GtkCnfFormView::SpinValue(GtkWidget* spin) const {
    // Typed digits count once committed; committing is not the operator's change.
    quiet_ = true;
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    // The flag is a plain switch, not a counter: a read inside a longer quiet stretch would end
    // that stretch here.
    quiet_ = false;
    // GTK keeps the value as a double; rounding rather than truncating keeps a value just below a
    // whole number from losing one.
    return static_cast<int32_t>(std::lround(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin))));
}

void GtkCnfFormView::SetSpinValue(GtkWidget* spin, int32_t value) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

int32_t GtkCnfFormView::DeviceNumber() const {
    return SpinValue(device_);
}

void GtkCnfFormView::SetDeviceNumber(int32_t value) {
    SetSpinValue(device_, value);
}

int32_t GtkCnfFormView::Dispenser() const {
    return SpinValue(dispenser_);
}

void GtkCnfFormView::SetDispenser(int32_t value) {
    SetSpinValue(dispenser_, value);
}

void GtkCnfFormView::SetDispenserRange(int32_t min, int32_t max) {
    // A current value outside the new range is moved to the nearest limit: with 7 shown, a range
    // of 1 to 4 makes it 4, and the "value-changed" signal then calls edLuKolChange.
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(dispenser_), min, max);
}

GtkWidget* GtkCnfFormView::CheckOf(PromptBox box) const {
    return prompts_[PromptIndex(box)];
}

bool GtkCnfFormView::Prompt(PromptBox box) const {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(CheckOf(box))) != FALSE;
}

void GtkCnfFormView::SetPrompt(PromptBox box, bool checked) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(CheckOf(box)), checked ? TRUE : FALSE);
}

std::string GtkCnfFormView::Cell(int row, int column) const {
    // A position outside the grid reads as an empty text, the same result as a blank cell.
    if (!IsGridCell(row, column)) return {};
    GtkWidget* cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return FromGtk(gtk_entry_get_text(GTK_ENTRY(cell)));
}

void GtkCnfFormView::SetCell(int row, int column, std::string_view text) {
    // Writes outside the grid are dropped without a report. No signal of the cells is connected,
    // so filling them calls no handler.
    if (!IsGridCell(row, column)) return;
    GtkWidget* cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    gtk_entry_set_text(GTK_ENTRY(cell), Utf8(text).c_str());
}

GtkWidget* GtkCnfFormView::ButtonOf(FormButton button) const {
    switch (button) {
        case FormButton::Apply:
            return apply_;
        case FormButton::Ok:
            return ok_;
        case FormButton::Add:
            // Add leaves the switch and shares the final return, which also gives the function a
            // result for a value that has no case.
            break;
    }
    return add_;
}

void GtkCnfFormView::SetButtonHint(FormButton button, std::string_view text) {
    gtk_widget_set_tooltip_text(ButtonOf(button), Utf8(text).c_str());
}

// ---- the host's error display and the wait cursor ------------------------

void GtkCnfFormView::ShowError(std::string_view text) {
    // The box belongs to the dialog while that is visible and to the host's window otherwise. With
    // neither, it has no parent and is placed by the window manager.
    GtkWidget* parent = gtk_widget_get_visible(window_) != FALSE ? window_ : Owner();
    GtkWidget* box = gtk_dialog_new_with_buttons(
        "Ormisto", parent == nullptr ? nullptr : GTK_WINDOW(parent),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "OK",
        GTK_RESPONSE_OK, nullptr);
    gtk_widget_set_name(box, kErrorBoxName);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    if (parent != nullptr) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_widget_set_name(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK),
                        kErrorOkName);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    gtk_box_pack_start(GTK_BOX(row),
                       gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG), FALSE,
                       FALSE, 0);
    GtkWidget* label = gtk_label_new(Utf8(text).c_str());
    gtk_widget_set_name(label, kErrorTextName);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
    // Only the added row needs showing; gtk_dialog_run shows the dialog itself.
    gtk_widget_show_all(row);
    // A selectable label takes the focus with all its text selected; the
    // button has it, so that Enter closes the box.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK));
    // Runs a nested main loop and returns once the operator has answered or closed the box, so the
    // caller continues only after the message was seen. The answer is not used.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// GTK's loop goes on while the work runs; a grab on a widget that takes no
// input holds off the input to every other window of the program.
void GtkCnfFormView::RunAside(const std::function<void()>& work) {
    GMainContext* const context = g_main_context_default();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception that left the thread function would end the program, so it is carried
            // over and thrown again in the caller's thread.
            failure = std::current_exception();
        }
        // Set after failure has been written, so the waiting thread cannot leave its loop before
        // the outcome is stored.
        done = true;
        // The loop below may be asleep waiting for an event. Without this wake-up it would notice
        // the finished work only when some other event happened to arrive.
        g_main_context_wakeup(context);
    });
    GtkWidget* const shield = gtk_invisible_new();
    gtk_grab_add(shield);
    while (!done) g_main_context_iteration(context, TRUE);
    // The grab is lifted before an exception can be thrown again; otherwise the program's windows
    // would stay without input after a failed work.
    gtk_grab_remove(shield);
    gtk_widget_destroy(shield);
    // Joining is required before the thread object goes out of scope, and after it failure can be
    // read without any race.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void GtkCnfFormView::SetBusy(bool busy) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    // A null cursor stays null when busy is false, which makes gdk_window_set_cursor return to the
    // inherited cursor.
    GdkCursor* cursor = nullptr;
    if (busy) {
        cursor = gdk_cursor_new_from_name(display, "wait");
        // A cursor theme may lack the name "wait"; the built-in watch shape stands in for it.
        if (cursor == nullptr) cursor = gdk_cursor_new_for_display(display, GDK_WATCH);
    }
    for (GtkWidget* widget : {Owner(), window_}) {
        // A widget has its GDK window only once it is realized, so a dialog that was never shown
        // is skipped, as is an absent owner.
        if (widget == nullptr || gtk_widget_get_realized(widget) == FALSE) continue;
        GdkWindow* window = gtk_widget_get_window(widget);
        gdk_window_set_cursor(window, cursor);
#ifdef GDK_WINDOWING_X11
        // GDK changes the X cursor only where it last saw the pointer; after a
        // menu click that is the menu's own window, and no event will tell it
        // otherwise while the thread waits. The X server shows the cursor of
        // the toplevel wherever the pointer is over it.
        if (GDK_IS_X11_DISPLAY(display)) {
            Display* x = GDK_DISPLAY_XDISPLAY(display);
            const ::Window xid = GDK_WINDOW_XID(window);
            if (cursor != nullptr)
                XDefineCursor(x, xid, gdk_x11_cursor_get_xcursor(cursor));
            else
                XUndefineCursor(x, xid);
        }
#endif
    }
    // The GDK windows keep their own references, so this one can go as soon as the cursor has been
    // set.
    if (cursor != nullptr) g_object_unref(cursor);
    // The wait begins right after this, when nothing is drawn or sent any more.
    gdk_display_flush(display);
}

bool GtkCnfFormView::ButtonEnabled(FormButton button) const {
    return gtk_widget_get_sensitive(ButtonOf(button)) != FALSE;
}

void GtkCnfFormView::SetButtonEnabled(FormButton button, bool enabled) {
    gtk_widget_set_sensitive(ButtonOf(button), enabled ? TRUE : FALSE);
}

// ---- showing -----------------------------------------------------------------

ModalResult GtkCnfFormView::ShowModal() {
    // A non-null modalLoop_ means the dialog is already being shown. A second call from inside
    // that loop returns at once and leaves the running showing and its result_ untouched.
    if (modalLoop_ != nullptr) return ModalResult::Cancel;
    result_ = ModalResult::Cancel;
    // Before the first showing there is no stored position, and the window is centred on its owner
    // if it has one.
    if (position_) gtk_window_move(GTK_WINDOW(window_), position_->first, position_->second);
    // The console list has the focus, as the first control of the form.
    gtk_window_set_focus(GTK_WINDOW(window_), GTK_WIDGET(list_.View()));
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
    // Close works only from here on, since it does nothing while modalLoop_ is null.
    modalLoop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(modalLoop_);
    g_main_loop_unref(modalLoop_);
    // Reset at once, so that Close is without effect again and the next ShowModal can start.
    modalLoop_ = nullptr;
    int x = 0;
    int y = 0;
    // The position is taken while the window is still on the screen, so the next showing opens
    // where the operator left it.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    position_ = std::make_pair(x, y);
    gtk_widget_hide(window_);
    return result_;
}

void GtkCnfFormView::Close(ModalResult result) {
    // Outside a showing there is no loop to end, so a late or repeated call changes neither the
    // window nor result_.
    if (modalLoop_ == nullptr) return;
    result_ = result;
    // The loop ends only after the running callback has returned, so a handler may call Close and
    // carry on. If it is called twice before then, the later result counts.
    g_main_loop_quit(modalLoop_);
}

}  // namespace ormisto::gtkui
