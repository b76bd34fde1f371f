/*
 * Builds the configuration dialog from the shared layout table as a GTK 3 window and puts the
 * form's view interface over its widgets. The constructor makes the widgets layer by layer,
 * attaches the small list and box views to them and connects the signals last, so that setting
 * initial values reports nothing. An operator's action travels from a GTK signal through its
 * Binding to Route, which passes it to the form's handlers unless quiet_ is set. Text is
 * Windows-1251 on the program's side and UTF-8 on GTK's, converted at each crossing. The window is
 * hidden between showings and destroyed with the view, and the widget pointers kept here are
 * borrowed from it.
 */
#include "config/gtk/gtk_config_form_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "base/text.h"
#include "config/aside_work.h"
#include "config/config_form.h"

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace ormisto::gtkui {

using namespace text_literals;

namespace {

// Placed at 305, an editor of this width ends at 377; the panel around it runs from 193 to 443.
constexpr int kSpinEditorWidth = 72;
// The style classes of the notes.
constexpr const char* kNavyNote = "navy-note";
constexpr const char* kRedNote = "red-note";

// Fonts missing on the machine fall back to the closest the font
// configuration offers.
std::string FontFamily(std::string_view face) {
    // Times New Roman falls back to a serif face, and any other name to a condensed sans-serif
    // one.
    const std::string_view fallback = face == "Times New Roman"
                                          ? R"("Nimbus Roman", serif)"
                                          : R"("DejaVu Sans Condensed", sans-serif)";
    // The face stays in quotes because names such as Small Fonts contain spaces.
    return "font-family: \"" + std::string(face) + "\", " + std::string(fallback) + ";";
}

// For kFormText this gives font-family: "Tahoma", "DejaVu Sans Condensed", sans-serif; font-size:
// 11px;
std::string Font(const TextLook& look) {
    return FontFamily(look.face) + " font-size: " + std::to_string(look.pixels) + "px;";
}

std::string Colour(uint32_t rgb) {
    // Eight characters hold the #, six digits and the terminating null. The mask keeps the number
    // to six digits, so nothing is cut off; 0x000080 becomes #000080.
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%06x", static_cast<unsigned>(rgb & 0xffffffu));
    return text.data();
}

// An id with a class outranks the id with * that sets the form's font, so the note's own font and
// colour win whatever the order of the rules.
std::string NoteRule(const char* styleClass, NoteLook note) {
    const TextLook look = TextLookOf(note);
    return std::string("#LumraCnfForm .") + styleClass + " { color: " + Colour(look.colour) + "; " +
           Font(look) + " }\n";
}

// The form's look: its font on the button face, the current list row dark
// blue with white text also while another control has the focus, and
// controls as compact as the form's pixel layout needs.
std::string Style() {
    // The selectors find widgets by name: #LumraCnfForm has to match kConfigFormName, which the
    // constructor gives the window, and #sgLuPist the nozzle grid's name in the layout table.
    // Renaming either without this text silently loses the styling.
    return "#LumraCnfForm { background-color: #f0f0f0; }\n"
           "#LumraCnfForm * { " +
           Font(kFormText) +
           " }\n"
           R"(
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
#LumraCnfForm treeview.view:selected:backdrop { background-color: )" +
           Colour(kCurrentRowColour) + R"(; color: white; }
#LumraCnfForm treeview header button { padding: 0 2px; }
#sgLuPist grid { background-color: #a0a0a0; }
#sgLuPist entry { border: none; border-radius: 0; background-color: white; padding: 0 2px;
                  box-shadow: none; }
)" + NoteRule(kNavyNote, NoteLook::Navy) +
           NoteRule(kRedNote, NoteLook::Red);
}

void InstallStyle(GtkWidget* window) {
    // One provider per screen serves every dialog; the rules name only the
    // dialog's own widgets, so the host's windows keep their look.
    GdkScreen* screen = gtk_widget_get_screen(window);
    // The data set on the screen at the end marks it as styled; a second dialog on the same screen
    // stops here instead of adding the same rules again.
    if (g_object_get_data(G_OBJECT(screen), "ormisto-cnf-style") != nullptr) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, Style().c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style machinery holds its own reference to the provider. The one from its creation goes
    // to the screen, which drops it through g_object_unref, so the style outlasts this dialog.
    g_object_set_data_full(G_OBJECT(screen), "ormisto-cnf-style", css, g_object_unref);
}

// Callers pass c_str() of the returned temporary straight to GTK. It lives until the end of that
// call, and the GTK setters used here copy the text.
std::string Utf8(std::string_view cp1251) {
    return Cp1251ToUtf8(cp1251);
}

// GTK returns null for the text of a combo box with nothing chosen; that becomes an empty string.
std::string FromGtk(const char* utf8) {
    return utf8 == nullptr ? std::string() : Utf8ToCp1251(utf8);
}

}  // namespace

// ---- the console list ---------------------------------------------------

void GtkConfigFormView::List::Attach(GtkTreeView* view, GtkListStore* store) {
    // Neither pointer takes a reference: the tree view keeps the store alive and the window keeps
    // the tree view.
    view_ = view;
    store_ = store;
}

void GtkConfigFormView::List::Clear() {
    gtk_list_store_clear(store_);
}

void GtkConfigFormView::List::AddRow(const std::array<std::string, 4>& texts) {
    GtkTreeIter row;
    gtk_list_store_append(store_, &row);
    // The column number is cast to gint because the call takes variable arguments and reads an int
    // there; a size_t would be read wrongly. The closing -1 ends the list of column and value
    // pairs.
    for (std::size_t c = 0; c < texts.size(); ++c)
        gtk_list_store_set(store_, &row, static_cast<gint>(c), Utf8(texts[c]).c_str(), -1);
}

int GtkConfigFormView::List::RowCount() const {
    // A null parent asks for the top-level rows, which in a flat list store are all the rows.
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

int GtkConfigFormView::List::SelectedIndex() const {
    GtkTreeIter row;
    GtkTreeModel* model = nullptr;
    // This call works only in a selection mode that allows at most one row, which MakeConsoleList
    // sets.
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view_), &model, &row) == FALSE)
        return -1;
    // In a flat list the path holds a single number, the row's position. The array of indices
    // belongs to the path, so the number is read before the path is freed.
    GtkTreePath* path = gtk_tree_model_get_path(model, &row);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

void GtkConfigFormView::List::SetSelectedIndex(int index) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view_);
    // An index past the end clears the selection just as -1 does: with three rows, 3 selects
    // nothing.
    if (index < 0 || index >= RowCount()) {
        gtk_tree_selection_unselect_all(selection);
        return;
    }
    // The cursor is the current row the list marks; it follows the selection.
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_view_set_cursor(view_, path, nullptr, FALSE);
    // The cursor and the selection are separate in GTK; selecting explicitly makes SelectedIndex
    // report this row.
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
}

// ---- the line speed, the payment kinds, the id box -----------------------

void GtkConfigFormView::Speed::SelectText(std::string_view text) {
    // Compares the entries as Windows-1251 text and by exact equality, so "9600" is not found by
    // "09600" or by "9600 ".
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(box_));
    const int count = gtk_tree_model_iter_n_children(model, nullptr);
    int found = -1;
    // The loop ends at the first match, so of two equal entries the upper one is selected.
    for (int i = 0; i < count && found < 0; ++i) {
        GtkTreeIter row;
        gtk_tree_model_iter_nth_child(model, &row, nullptr, i);
        gchar* entry = nullptr;
        // For a string column GTK hands out a fresh copy, which has to be freed on each pass,
        // whether it matched or not.
        gtk_tree_model_get(model, &row, 0, &entry, -1);
        if (FromGtk(entry) == text) found = i;
        g_free(entry);
    }
    // With no match found is still -1, which leaves the box without a chosen entry; SelectedText
    // then returns an empty string.
    gtk_combo_box_set_active(GTK_COMBO_BOX(box_), found);
}

void GtkConfigFormView::Speed::AddEntry(std::string_view text) {
    // Appending does not choose the entry; the caller still has to select it by its text.
    gtk_combo_box_text_append_text(box_, Utf8(text).c_str());
}

std::string GtkConfigFormView::Speed::SelectedText() const {
    // The text is a copy that the caller owns. It is null when nothing is chosen, which both
    // FromGtk and g_free accept.
    gchar* text = gtk_combo_box_text_get_active_text(box_);
    std::string result = FromGtk(text);
    g_free(text);
    return result;
}

void GtkConfigFormView::Kinds::Attach(GtkComboBox* box, GtkListStore* store) {
    // Borrowed pointers, as in the console list: the box keeps the store and the window keeps the
    // box.
    box_ = box;
    store_ = store;
}

void GtkConfigFormView::Kinds::Clear() {
    gtk_list_store_clear(store_);
}

void GtkConfigFormView::Kinds::AddEntry(std::string_view name, int32_t id) {
    GtkTreeIter row;
    gtk_list_store_append(store_, &row);
    // Column 0 is the name the box shows and column 1 the id, in the order and types MakeKindList
    // gave the store.
    gtk_list_store_set(store_, &row, 0, Utf8(name).c_str(), 1, static_cast<gint>(id), -1);
}

int GtkConfigFormView::Kinds::EntryCount() const {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

int32_t GtkConfigFormView::Kinds::EntryId(int index) const {
    GtkTreeIter row;
    // An index past the last entry gives 0. The placeholder entry from the layout table carries
    // the same id, so 0 alone does not tell the two cases apart; check against EntryCount where it
    // matters.
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &row, nullptr, index) == FALSE)
        return 0;
    gint id = 0;
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &row, 1, &id, -1);
    return id;
}

void GtkConfigFormView::Kinds::SelectIndex(int index) {
    // An index outside the list is turned into -1, the one negative value gtk_combo_box_set_active
    // accepts.
    gtk_combo_box_set_active(box_, index >= 0 && index < EntryCount() ? index : -1);
}

int GtkConfigFormView::Kinds::SelectedIndex() const {
    return gtk_combo_box_get_active(box_);
}

std::string GtkConfigFormView::TextBox::Text() const {
    // The entry keeps ownership of the text it returns; the conversion makes the copy that is
    // handed out.
    return FromGtk(gtk_entry_get_text(entry_));
}

void GtkConfigFormView::TextBox::SetText(std::string_view text) {
    // Setting the text also emits "insert-text", so once the signals are connected the id box
    // passes this text through KeepDigits: "12a" would show as "12".
    gtk_entry_set_text(entry_, Utf8(text).c_str());
}

// ---- building the form ---------------------------------------------------

GtkConfigFormView::GtkConfigFormView(GtkWindow* owner) {
    // The owner may be destroyed before this dialog. The weak pointer makes GLib set owner_ to
    // null at that moment, so later uses can test it instead of reaching a dead widget.
    if (owner != nullptr) {
        owner_ = GTK_WIDGET(owner);
        g_object_add_weak_pointer(G_OBJECT(owner_), reinterpret_cast<gpointer*>(&owner_));
    }
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, kConfigFormName);
    gtk_window_set_title(GTK_WINDOW(window_), Utf8(kFormTitle).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    // Without an owner there is nothing to centre on, and the window manager chooses the place.
    if (owner != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    InstallStyle(window_);

    fixed_ = gtk_fixed_new();
    // As the window is not resizable, it takes the size its contents ask for; this request
    // therefore fixes the client area.
    gtk_widget_set_size_request(fixed_, kFormClientWidth, kFormClientHeight);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);

    // GtkFixed draws its children in the order added: the panel and the rules
    // first, the labels over them, the controls and notes over the labels. Tab
    // goes through the controls by their places.
    for (int layer = 0; layer < kLayers; ++layer)
        for (const ControlLayout& layout : FormLayout())
            if (LayerOf(layout.kind) == layer) Build(layout);
    // Needs every widget built, and has to come before ConnectSignals, which gets the list's
    // selection through list_.
    AttachViews();
    // Connected after the widgets have their first entries, numbers and texts, so filling them in
    // does not look like the operator's work.
    ConnectSignals();
    // Shows the contents but not the window itself, which stays hidden until Open.
    gtk_widget_show_all(fixed_);
}

GtkConfigFormView::~GtkConfigFormView() {
    // A living owner would otherwise keep the address of owner_ and write null into freed memory
    // when it dies later.
    if (owner_ != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(owner_), reinterpret_cast<gpointer*>(&owner_));
    // Widgets can emit signals while they are being destroyed; from here on Route has no handlers
    // to pass them to.
    handlers_ = nullptr;
    if (modalLoop_ != nullptr) g_main_loop_quit(modalLoop_);
    // Destroys the children as well, so the pointers in widgets_, cells_ and the small views are
    // dead after this line.
    gtk_widget_destroy(window_);
}

// The constructor builds one layer per pass, from 0 up to kLayers - 1. A kind given a layer
// outside that range would never be built and its slot in widgets_ would stay unfilled.
int GtkConfigFormView::LayerOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Panel:
        case ControlKind::Rule:
            return 0;
        case ControlKind::Label:
            return 1;
        default:
            return 2;
    }
}

void GtkConfigFormView::Place(GtkWidget* widget, std::string_view name, const FormPlace& place) {
    // The name is copied into a std::string because GTK expects a terminating null, which a
    // string_view does not promise.
    if (!name.empty()) gtk_widget_set_name(widget, std::string(name).c_str());
    // A place of 0 x 0 sets no request, so the widget keeps its natural size; the labels rely on
    // this to be as large as their captions.
    if (place.width > 0 || place.height > 0)
        gtk_widget_set_size_request(widget, place.width, place.height);
    gtk_fixed_put(GTK_FIXED(fixed_), widget, place.left, place.top);
}

// Makes the widget, records it and then puts it in its place. Later code reaches it through
// Widget, by control and not by name.
void GtkConfigFormView::Build(const ControlLayout& layout) {
    GtkWidget* widget = Make(layout);
    widgets_[IndexOf(layout.control)] = widget;
    if (!layout.hint.empty()) gtk_widget_set_tooltip_text(widget, Utf8(layout.hint).c_str());
    switch (layout.kind) {
        case ControlKind::ConsoleList:
            // The list scrolls inside the list's place.
            gtk_widget_set_name(widget, std::string(layout.name).c_str());
            // The scroller takes the list's place of 179 x 262 under the name "lvLUListScroller".
            // The list inside keeps the plain name and is what widgets_ holds, so AttachViews
            // finds the tree view there.
            Place(ScrollerOf(widget), std::string(layout.name) + "Scroller", layout.place);
            return;
        case ControlKind::NumberEditor: {
            // GTK's spin buttons sit side by side and take 32 of the form's 54
            // pixels, which left room for two digits of a device number up to
            // 255: the number editors are wider than the form's, within the panel.
            FormPlace wider = layout.place;
            wider.width = kSpinEditorWidth;
            Place(widget, layout.name, wider);
            return;
        }
        case ControlKind::DefaultButton:
            Place(widget, layout.name, layout.place);
            // GTK accepts only a widget that can be the default, which MakeDefaultButton allows.
            // Placing comes first, so the button is already inside the window.
            gtk_window_set_default(GTK_WINDOW(window_), widget);
            return;
        default:
            Place(widget, layout.name, layout.place);
            return;
    }
}

// Returns a new widget that is not yet in any container; Build has to place it, because the
// container then takes over its floating reference. The switch has no default branch, so a
// compiler that warns about unhandled enumerators points out a new kind.
GtkWidget* GtkConfigFormView::Make(const ControlLayout& layout) {
    switch (layout.kind) {
        case ControlKind::ConsoleList:
            return MakeConsoleList(layout);
        case ControlKind::Button:
            return gtk_button_new_with_label(Utf8(layout.caption).c_str());
        case ControlKind::DefaultButton:
            return MakeDefaultButton(layout);
        case ControlKind::CheckBox:
            return gtk_check_button_new_with_label(Utf8(layout.caption).c_str());
        case ControlKind::EditableCombo:
        case ControlKind::DropDownList:
            return MakeComboBox(layout);
        case ControlKind::KindList:
            return MakeKindList(layout);
        case ControlKind::NumberEditor:
            return MakeNumberEditor(layout.range);
        case ControlKind::NozzleGrid:
            return MakeNozzleGrid();
        case ControlKind::DigitBox:
            return MakeDigitBox(layout);
        case ControlKind::Label:
            return MakeLabel(layout);
        case ControlKind::Note:
            return MakeNote(layout);
        case ControlKind::Panel:
            return gtk_frame_new(nullptr);
        case ControlKind::Rule:
            break;
    }
    return gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
}

GtkWidget* GtkConfigFormView::MakeConsoleList(const ControlLayout& layout) {
    GtkListStore* store =
        gtk_list_store_new(4, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The tree view has taken its own reference; dropping this one leaves the view as the store's
    // owner.
    g_object_unref(store);
    // Bounded by both tables: a title without a width, or a width without a title, makes no
    // column.
    for (std::size_t c = 0; c < layout.entries.size() && c < kListColumnWidths.size(); ++c) {
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        g_object_set(text, "ypad", 0, nullptr);
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            Utf8(layout.entries[c]).c_str(), text, "text", static_cast<gint>(c), nullptr);
        // With fixed sizing the columns keep the widths from the table however long the cell texts
        // are.
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, kListColumnWidths[c]);
        gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    }
    // This mode also allows no selected row, which SetSelectedIndex(-1) needs.
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)),
                                GTK_SELECTION_SINGLE);
    return tree;
}

// Wraps the list in a frame with scroll bars that appear only when the rows or columns do not fit.
GtkWidget* GtkConfigFormView::ScrollerOf(GtkWidget* list) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), list);
    return scroller;
}

GtkWidget* GtkConfigFormView::MakeDefaultButton(const ControlLayout& layout) {
    // Enter in an editor presses it. Its picture greys out with it.
    GtkWidget* button = gtk_button_new_with_label(Utf8(layout.caption).c_str());
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("object-select-symbolic",
                                                                          GTK_ICON_SIZE_MENU));
    // Otherwise the desktop's setting for pictures on buttons decides whether the tick is shown.
    gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    // Required before Build can make this the window's default button.
    gtk_widget_set_can_default(button, TRUE);
    return button;
}

GtkWidget* GtkConfigFormView::MakeComboBox(const ControlLayout& layout) {
    const bool typed = layout.kind == ControlKind::EditableCombo;
    GtkWidget* box = typed ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
    for (const std::string_view entry : layout.entries)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(box), Utf8(entry).c_str());
    // The first entry is chosen at the start: "НЕТ" for the port and 9600 for the speed.
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), 0);
    if (typed) {
        GtkWidget* text = gtk_bin_get_child(GTK_BIN(box));
        // An entry asks for far more room than the 54 pixels the port box has; a width of three
        // characters lets it shrink and still covers a port of up to 255.
        gtk_entry_set_width_chars(GTK_ENTRY(text), 3);
        // Enter in the field presses the window's default button, "Установить".
        gtk_entry_set_activates_default(GTK_ENTRY(text), TRUE);
    }
    return box;
}

GtkWidget* GtkConfigFormView::MakeKindList(const ControlLayout& layout) {
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    GtkWidget* box = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    // A combo box made from a plain model draws no text by itself; the renderer and its link to
    // column 0 supply it.
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(box), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(box), text, "text", 0);
    for (const std::string_view entry : layout.entries) {
        GtkTreeIter row;
        gtk_list_store_append(store, &row);
        // Column 1 gets the id 0 and the -1 ends the argument list.
        gtk_list_store_set(store, &row, 0, Utf8(entry).c_str(), 1, 0, -1);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), 0);
    return box;
}

GtkWidget* GtkConfigFormView::MakeNumberEditor(const NumberRange& range) {
    GtkWidget* spin = gtk_spin_button_new_with_range(range.min, range.max, 1);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    // Refuses typed characters that cannot belong to a number, while the range is applied when the
    // text is committed.
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    // Keeps the text field's own request small, so that the width set in Build decides.
    gtk_entry_set_width_chars(GTK_ENTRY(spin), 1);
    gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    // Set after the range, since GTK forces the value into it. The device starts at 0 and the
    // dispenser at 1, both the lower ends of their ranges.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), range.initial);
    return spin;
}

GtkWidget* GtkConfigFormView::MakeNozzleGrid() {
    // A framed grid of entries: the string grid's cells with its lines between.
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 1);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 1);
    // Aligned to the start, the cells keep their requested sizes instead of stretching to fill the
    // frame.
    gtk_widget_set_halign(grid, GTK_ALIGN_START);
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            GtkWidget* cell = gtk_entry_new();
            gtk_entry_set_width_chars(GTK_ENTRY(cell), 1);
            gtk_entry_set_activates_default(GTK_ENTRY(cell), TRUE);
            // The requested size includes the cell's padding, which the style sheet keeps to 2
            // pixels on each side.
            gtk_widget_set_size_request(cell, kGridColumnWidths[static_cast<std::size_t>(column)],
                                        kGridRowHeight);
            gtk_grid_attach(GTK_GRID(grid), cell, column, row, 1, 1);
            // GTK attaches by column and then row, while cells_ is indexed by row and then column,
            // as in Cell and SetCell.
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = cell;
        }
    }
    return frame;
}

GtkWidget* GtkConfigFormView::MakeDigitBox(const ControlLayout& layout) {
    GtkWidget* box = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(box), 2);
    // A hint for on-screen keyboards and input methods; it rejects nothing. KeepDigits does the
    // filtering.
    gtk_entry_set_input_purpose(GTK_ENTRY(box), GTK_INPUT_PURPOSE_DIGITS);
    // The caption of a box is its first text, "4" in the table. KeepDigits is not connected yet at
    // this point.
    gtk_entry_set_text(GTK_ENTRY(box), Utf8(layout.caption).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(box), TRUE);
    return box;
}

GtkWidget* GtkConfigFormView::MakeLabel(const ControlLayout& layout) {
    GtkWidget* label = gtk_label_new(Utf8(layout.caption).c_str());
    // Aligned to the left and top, so the text starts at the coordinates from the table.
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    return label;
}

GtkWidget* GtkConfigFormView::MakeNote(const ControlLayout& layout) {
    GtkWidget* note = gtk_label_new(Utf8(layout.caption).c_str());
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    // The class selects the rule NoteRule wrote for that look. Any look other than Red gets the
    // navy style, so a further look needs a class, a rule and a branch here.
    gtk_style_context_add_class(gtk_widget_get_style_context(note),
                                layout.look == NoteLook::Red ? kRedNote : kNavyNote);
    return note;
}

void GtkConfigFormView::AttachViews() {
    // The stores are not kept by the Make methods but fetched back from the widgets. The casts
    // hold as long as MakeConsoleList and MakeKindList use list stores as their models.
    GtkWidget* tree = Widget(FormControl::ConsoleList);
    list_.Attach(GTK_TREE_VIEW(tree), GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(tree))));
    speed_.Attach(GTK_COMBO_BOX_TEXT(Widget(FormControl::Speed)));
    GtkWidget* kinds = Widget(FormControl::PaymentKinds);
    kinds_.Attach(GTK_COMBO_BOX(kinds),
                  GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(kinds))));
    paymentKindId_.Attach(GTK_ENTRY(Widget(FormControl::PaymentKindId)));
}

// ---- the operator's actions ----------------------------------------------

// The GTK signal that reports the event of a control of that kind.
const char* GtkConfigFormView::SignalOf(ControlKind kind, ControlEvent event) {
    // A check box counts as clicked when its state flips, so "toggled" also fires when SetPrompt
    // changes it. The list's selection, the combo boxes and the port's text field all report
    // "changed", which is why Chosen and Typed share one name.
    switch (event) {
        case ControlEvent::Clicked:
            return kind == ControlKind::CheckBox ? "toggled" : "clicked";
        case ControlEvent::Committed:
            return "value-changed";
        case ControlEvent::Chosen:
        case ControlEvent::Typed:
            break;
    }
    return "changed";
}

// Where GTK reports it: the list's selection, the text field of the port box
// for typed text, else the widget itself.
gpointer GtkConfigFormView::SourceOf(FormControl control, ControlEvent event) const {
    GtkWidget* widget = Widget(control);
    // The selection is an object of its own and not a widget, hence the untyped return value.
    if (control == FormControl::ConsoleList) return gtk_tree_view_get_selection(list_.View());
    // Choosing from the port box is reported by the box and typing by the field inside it, so the
    // one control has two sources.
    if (LayoutOf(control).kind == ControlKind::EditableCombo && event == ControlEvent::Typed)
        return gtk_bin_get_child(GTK_BIN(widget));
    return widget;
}

void GtkConfigFormView::OnControlEvent(gpointer /*source*/, gpointer binding) {
    // One callback fits all the routed signals because "clicked", "toggled", "value-changed" and
    // "changed" carry no arguments beyond the source and the user data.
    const auto& b = *static_cast<const Binding*>(binding);
    b.view->Route(b.control, b.event);
}

void GtkConfigFormView::Route(FormControl control, ControlEvent event) {
    // Drops signals caused by the view itself, such as those from SpinValue committing typed
    // digits.
    if (quiet_) return;
    RouteEvent(control, event, handlers_, *this);
}

gboolean GtkConfigFormView::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    // The window itself stays for the next showing.
    static_cast<GtkConfigFormView*>(self)->Route(kCloseBoxPresses, ControlEvent::Clicked);
    // TRUE tells GTK the event is handled; its default answer would destroy the window.
    return TRUE;
}

gboolean GtkConfigFormView::OnKey(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
    // FALSE passes other keys on, so typing, Tab and Enter work as usual.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkConfigFormView*>(self)->Route(kEscapePresses, ControlEvent::Clicked);
    return TRUE;
}

void GtkConfigFormView::ConnectSignals() {
    for (const EventRoute& route : EventRoutes()) {
        // GTK keeps the address of the binding as user data, so bindings_ must not move its
        // elements while it grows and must last as long as the signals can fire.
        const Binding& binding = bindings_.emplace_back(Binding{this, route.control, route.event});
        g_signal_connect(SourceOf(route.control, route.event),
                         SignalOf(LayoutOf(route.control).kind, route.event),
                         G_CALLBACK(OnControlEvent), const_cast<Binding*>(&binding));
    }
    // Connected to run before the entry's own handler, so it can stop the insertion before the
    // text changes.
    g_signal_connect(Widget(FormControl::PaymentKindId), "insert-text", G_CALLBACK(KeepDigits),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
}

void GtkConfigFormView::KeepDigits(GtkEditable* editable, const gchar* text, gint length,
                                   gint* position, gpointer self) {
    // A negative length means the text ends with a null; otherwise only length bytes belong to the
    // insertion.
    const std::string typed = length < 0 ? std::string(text) : std::string(text, length);
    std::string digits;
    // Works byte by byte on UTF-8, which is sound here because the bytes of a multi-byte character
    // all lie outside the ASCII digits.
    std::copy_if(typed.begin(), typed.end(), std::back_inserter(digits),
                 [](char c) { return c >= '0' && c <= '9'; });
    // Pure digits go on to the entry's own handler. For a pasted "1a2" the digits are "12", so the
    // original insertion is stopped and "12" inserted instead.
    if (digits == typed) return;
    // Inserting the digits alone runs this handler again, which lets them through.
    g_signal_stop_emission_by_name(editable, "insert-text");
    // Nothing usable was typed, as with "abc": the bell sounds and the text stays as it was.
    if (digits.empty()) {
        gtk_widget_error_bell(
            static_cast<GtkConfigFormView*>(self)->Widget(FormControl::PaymentKindId));
        return;
    }
    // Passing position on lets the inner insertion advance it, so the cursor ends up behind the
    // digits that were really inserted.
    gtk_editable_insert_text(editable, digits.c_str(), static_cast<gint>(digits.size()), position);
}

// ---- the editors -----------------------------------------------------------

int GtkConfigFormView::PortEntry() const {
    // -1 when the field holds typed text instead of a chosen entry; PortText then tells what it
    // is.
    return gtk_combo_box_get_active(GTK_COMBO_BOX(Widget(FormControl::Port)));
}

std::string GtkConfigFormView::PortText() const {
    // Reads the field inside the box, which shows a chosen entry as well as typed text.
    return FromGtk(
        gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(Widget(FormControl::Port))))));
}

void GtkConfigFormView::SetPortEntry(int index) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(FormControl::Port)), index);
}

void GtkConfigFormView::SetPortText(const std::string& text) {
    // With no entry active, PortEntry gives -1 and the text counts as typed, even when it equals a
    // listed port.
    gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(FormControl::Port)), -1);
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(Widget(FormControl::Port)))),
                       Utf8(text).c_str());
}

void GtkConfigFormView::SetExtraPorts(const std::vector<uint8_t>& ports) {
    // Both are read before the list changes, because removing the active entry loses the choice.
    const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(Widget(FormControl::Port)));
    const std::string shown = PortText();
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(Widget(FormControl::Port));
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(Widget(FormControl::Port)));
    // Entries 0 to kFixedPortEntries stay. The first one after them is removed repeatedly, since
    // those behind it move up each time.
    while (gtk_tree_model_iter_n_children(model, nullptr) > kFixedPortEntries + 1)
        gtk_combo_box_text_remove(box, kFixedPortEntries + 1);
    for (const uint8_t port : ports)
        gtk_combo_box_text_append_text(box, std::to_string(port).c_str());
    // If a removed entry was the chosen one, its text is put back as typed text, so the operator
    // still sees the same port. PortEntry then gives -1, even when the new list offers that port
    // again. A choice among the fixed entries needs no repair.
    if (active > kFixedPortEntries) SetPortText(shown);
}

int32_t GtkConfigFormView::SpinValue(GtkWidget* spin) const {
    // Typed digits count once committed; committing is not the operator's change.
    quiet_ = true;
    // Parses the typed text and forces it into the range, which can emit "value-changed"; quiet_
    // makes Route ignore that.
    gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    quiet_ = false;
    // GTK keeps the value as a double; rounding avoids losing one to truncation.
    return static_cast<int32_t>(std::lround(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin))));
}

void GtkConfigFormView::SetSpinValue(GtkWidget* spin, int32_t value) {
    // A value outside the range is brought to its nearer end. A real change emits "value-changed",
    // and as quiet_ is not set here it reaches Route like an operator's change.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

int32_t GtkConfigFormView::DeviceNumber() const {
    return SpinValue(Widget(FormControl::Device));
}

void GtkConfigFormView::SetDeviceNumber(int32_t value) {
    SetSpinValue(Widget(FormControl::Device), value);
}

int32_t GtkConfigFormView::Dispenser() const {
    return SpinValue(Widget(FormControl::Dispenser));
}

void GtkConfigFormView::SetDispenser(int32_t value) {
    SetSpinValue(Widget(FormControl::Dispenser), value);
}

void GtkConfigFormView::SetDispenserRange(int32_t min, int32_t max) {
    // GTK adjusts the present value to the new range: with 12 shown, a range of 1 to 8 leaves 8.
    // When both change, set the range before the value, or the old range limits the new number.
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(Widget(FormControl::Dispenser)), min, max);
}

GtkWidget* GtkConfigFormView::CheckOf(PromptBox box) const {
    return Widget(ControlOf(box));
}

bool GtkConfigFormView::Prompt(PromptBox box) const {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(CheckOf(box))) != FALSE;
}

void GtkConfigFormView::SetPrompt(PromptBox box, bool checked) {
    // Changing the state emits "toggled", which a connected route reports; setting the state it
    // already has emits nothing.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(CheckOf(box)), checked ? TRUE : FALSE);
}

std::string GtkConfigFormView::Cell(int row, int column) const {
    // Positions outside the grid read as empty text, and SetCell ignores them, so callers may run
    // past the last row without a check of their own.
    if (!IsGridCell(row, column)) return {};
    GtkWidget* cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    return FromGtk(gtk_entry_get_text(GTK_ENTRY(cell)));
}

void GtkConfigFormView::SetCell(int row, int column, std::string_view text) {
    if (!IsGridCell(row, column)) return;
    GtkWidget* cell = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    gtk_entry_set_text(GTK_ENTRY(cell), Utf8(text).c_str());
}

GtkWidget* GtkConfigFormView::ButtonOf(FormButton button) const {
    return Widget(ControlOf(button));
}

void GtkConfigFormView::SetButtonHint(FormButton button, std::string_view text) {
    // Replaces the hint Build took from the layout table.
    gtk_widget_set_tooltip_text(ButtonOf(button), Utf8(text).c_str());
}

// ---- the host's error display and the wait cursor ------------------------

void GtkConfigFormView::ShowError(std::string_view text) {
    // The box belongs to the dialog while that is on screen, otherwise to the owner. With neither,
    // it opens without a parent.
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
    // Long messages wrap at about 60 characters, and the operator can select the text to copy it.
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
    // Shows only the contents; gtk_dialog_run shows the box itself.
    gtk_widget_show_all(row);
    // A selectable label takes the focus with all its text selected; the
    // button has it, so that Enter closes the box.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK));
    // Runs a loop of its own until the box is answered or closed, so the caller waits here while
    // events go on being handled. The call leaves the box in existence, hence the destroy after
    // it.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// GTK's loop goes on while the work runs; a grab on a widget that takes no
// input holds off the input to every other window of the program.
void GtkConfigFormView::RunAside(const std::function<void()>& work) {
    GMainContext* const context = g_main_context_default();
    // A blocking iteration sleeps until some event source is ready. The wake-up function makes it
    // return, so that over() is asked again once the work is finished even if no event arrives.
    RunBesideLoop(
        work, [context] { g_main_context_wakeup(context); },
        [context](const std::function<bool()>& over) {
            GtkWidget* const shield = gtk_invisible_new();
            gtk_grab_add(shield);
            while (!over()) g_main_context_iteration(context, TRUE);
            // The grab has to end before its widget goes, so that the other windows take input
            // again.
            gtk_grab_remove(shield);
            gtk_widget_destroy(shield);
        });
}

void GtkConfigFormView::SetBusy(bool busy) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkCursor* cursor = nullptr;
    if (busy) {
        cursor = gdk_cursor_new_from_name(display, "wait");
        // A cursor theme may have no cursor called "wait"; the standard watch cursor then stands
        // in.
        if (cursor == nullptr) cursor = gdk_cursor_new_for_display(display, GDK_WATCH);
    }
    for (GtkWidget* widget : {Owner(), window_}) {
        // There may be no owner, and a widget that is not realized has no GDK window to set a
        // cursor on.
        if (widget == nullptr || gtk_widget_get_realized(widget) == FALSE) continue;
        GdkWindow* window = gtk_widget_get_window(widget);
        // When busy is false the cursor is null, which removes the window's own cursor and brings
        // back the inherited one.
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
    // The windows hold their own references to the cursor, so this drops only the one from its
    // creation.
    if (cursor != nullptr) g_object_unref(cursor);
    // The wait begins right after this, when nothing is drawn or sent any more.
    gdk_display_flush(display);
}

bool GtkConfigFormView::ButtonEnabled(FormButton button) const {
    return gtk_widget_get_sensitive(ButtonOf(button)) != FALSE;
}

void GtkConfigFormView::SetButtonEnabled(FormButton button, bool enabled) {
    gtk_widget_set_sensitive(ButtonOf(button), enabled ? TRUE : FALSE);
}

// ---- showing -----------------------------------------------------------------

ModalResult GtkConfigFormView::ShowModal() {
    // The course of a showing is kept in showing_, which gets this view to work on. Close has to
    // go to the same object, since that is where the result of the running ShowModal is set.
    return showing_.Run(*this);
}

void GtkConfigFormView::Close(ModalResult result) {
    showing_.End(*this, result);
}

void GtkConfigFormView::Open(const std::optional<ScreenPoint>& place) {
    // Without a given place the window keeps the position GTK chooses, centred on the owner if
    // there is one.
    if (place) gtk_window_move(GTK_WINDOW(window_), place->x, place->y);
    // The console list has the focus, as the first control of the form.
    gtk_window_set_focus(GTK_WINDOW(window_), GTK_WIDGET(list_.View()));
    gtk_widget_show(window_);
    // Raises the window and asks for the keyboard focus, also when it was already visible.
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkConfigFormView::RunUntilWoken() {
    // The loop is stored before it runs, so a handler called from inside it can reach it through
    // Wake. Setting the pointer back to null afterwards turns a late Wake into a no-op. There is
    // room for one loop at a time.
    modalLoop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(modalLoop_);
    g_main_loop_unref(modalLoop_);
    modalLoop_ = nullptr;
}

void GtkConfigFormView::Wake() {
    // Quitting lets the current handler finish first; RunUntilWoken returns after that. With no
    // loop running the call does nothing and is not remembered for the next one.
    if (modalLoop_ != nullptr) g_main_loop_quit(modalLoop_);
}

ScreenPoint GtkConfigFormView::Position() const {
    ScreenPoint at;
    // The counterpart of gtk_window_move in Open: a position read here can be given back there to
    // reopen the window in the same place.
    gtk_window_get_position(GTK_WINDOW(window_), &at.x, &at.y);
    return at;
}

void GtkConfigFormView::Dismiss() {
    // Hides without destroying, so the widgets keep their contents and the window can be opened
    // again.
    gtk_widget_hide(window_);
}

}  // namespace ormisto::gtkui
