// The views' contract on the GTK view, on a real (virtual) X display: the
// person acts through GTK's own widget calls, which emit the signals a click,
// a choice or a keystroke emits.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "config/gtk/gtk_config_form_view.h"
#include "gtk_driver.h"
#include "view_contract.h"
#include "wait.h"

namespace ormisto::test {
namespace {

// Owns one view for the operator's whole life, so the handlers set on it and the place it was
// moved to carry over from one Show to the next, as the contract's later showings expect.
class GtkViewOperator final : public ViewOperator {
  public:
    GtkViewOperator() : view_(std::make_unique<gtkui::GtkConfigFormView>(nullptr)) {}

    ConfigFormView& View() override { return *view_; }

    void Act(FormControl control, ControlEvent event) override {
        GtkWidget* widget = Named(control);
        switch (LayoutOf(control).kind) {
            case ControlKind::ConsoleList:
                // Flips between the first two rows, so the selection does change: 0 becomes 1, and
                // 1 or no selection becomes 0. The list must hold two rows.
                view_->ConsoleList().SetSelectedIndex(
                    view_->ConsoleList().SelectedIndex() == 0 ? 1 : 0);
                return;
            case ControlKind::Button:
            case ControlKind::DefaultButton:
            case ControlKind::CheckBox:
                gtk_button_clicked(GTK_BUTTON(widget));
                return;
            case ControlKind::EditableCombo:
                // Typing goes to the entry inside the combo. Any other event is a choice and falls
                // through to the drop-down case.
                if (event == ControlEvent::Typed) {
                    Key(gtk_bin_get_child(GTK_BIN(widget)));
                    return;
                }
                [[fallthrough]];
            case ControlKind::DropDownList:
            case ControlKind::KindList: {
                // GTK emits "changed" only when the active entry differs, so the target is picked
                // to differ: entry 1 becomes 2, and anything else, no choice (-1) included,
                // becomes 1.
                const int now = gtk_combo_box_get_active(GTK_COMBO_BOX(widget));
                gtk_combo_box_set_active(GTK_COMBO_BOX(widget), now == 1 ? 2 : 1);
                return;
            }
            case ControlKind::NumberEditor:
                // A step changes the spin button's value at once; inserted text alone stays
                // uncommitted. That is how one widget gives both events.
                if (event == ControlEvent::Committed)
                    gtk_spin_button_spin(GTK_SPIN_BUTTON(widget), GTK_SPIN_STEP_FORWARD, 1);
                else
                    Key(widget);
                return;
            case ControlKind::DigitBox:
                Key(widget);
                return;
            case ControlKind::NozzleGrid: {
                GtkWidget* grid = gtk_bin_get_child(GTK_BIN(widget));
                // The grid is addressed by column, then row: this is the cell in column 1 of the
                // top row.
                Key(gtk_grid_get_child_at(GTK_GRID(grid), 1, 0));
                return;
            }
            default:
                // A kind without a case fails the test instead of passing as an act that did
                // nothing.
                ADD_FAILURE() << "no act on " << LayoutOf(control).name;
        }
    }

    void PressEscape() override {
        GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own. The dialog must be realized by now, or it has no window.
        key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
        key->key.keyval = GDK_KEY_Escape;
        gtk_widget_event(Window(), key);
        gdk_event_free(key);
    }
    // What the window manager's close box sends, handled at once.
    void CloseWindow() override {
        GdkEvent* close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(Window())));
        close->any.send_event = TRUE;
        // Goes through GTK's main dispatch because that also applies the default for a delete
        // event: the window is destroyed unless a handler stops it.
        gtk_main_do_event(close);
        gdk_event_free(close);
    }

    void MoveTo(ScreenPoint at) override {
        gtk_window_move(GTK_WINDOW(Window()), at.x, at.y);
        // A move is only a request to the window manager, so the position is polled while events
        // are handled.
        EXPECT_TRUE(WaitFor([&] {
            Pump();
            return WindowPosition() == at;
        })) << "the window did not move";
    }
    ScreenPoint WindowPosition() override {
        Pump();
        ScreenPoint at;
        gtk_window_get_position(GTK_WINDOW(Window()), &at.x, &at.y);
        return at;
    }

    void ChoosePort(int entry) override {
        gtk_combo_box_set_active(GTK_COMBO_BOX(Named(FormControl::Port)), entry);
    }
    void TypePort(const std::string& text) override {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(Named(FormControl::Port)));
        // Key appends, so the old text goes first; -1 means up to the end.
        gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
        Key(entry, Cp1251ToUtf8(text));
    }

    // The person acts once the dialog is on the screen, inside its modal loop.
    ModalResult Show(const std::function<void()>& whileShown) override {
        struct Visit {
            GtkViewOperator* op;
            const std::function<void()>* script;
        } visit{this, &whileShown};
        // Set before ShowModal, which blocks: the callback runs inside its loop and comes back
        // every 20 ms until the window is mapped.
        g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto& v = *static_cast<Visit*>(data);
                if (gtk_widget_get_mapped(v.op->Window()) == FALSE) return G_SOURCE_CONTINUE;
                (*v.script)();
                // Whatever the script left open ends, so that the test does.
                if (gtk_widget_get_visible(v.op->Window()) != FALSE)
                    v.op->view_->Close(ModalResult::Cancel);
                return G_SOURCE_REMOVE;
            },
            &visit);
        return view_->ShowModal();
    }

  private:
    GtkWidget* Window() const { return view_->Window(); }
    GtkWidget* Named(FormControl control) const {
        return FindNamed(Window(), std::string(LayoutOf(control).name));
    }
    // Typed at the end of the editor's text, as a keystroke inserts it.
    static void Key(GtkWidget* editor, const std::string& utf8 = "1") {
        // Counted in characters, as GTK's editable positions are, not in UTF-8 bytes.
        gint at = gtk_entry_get_text_length(GTK_ENTRY(editor));
        gtk_editable_insert_text(GTK_EDITABLE(editor), utf8.c_str(), -1, &at);
    }

    std::unique_ptr<gtkui::GtkConfigFormView> view_;
};

TEST(ViewContract, TheGtkViewKeepsTheViewsContract) {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    GtkViewOperator op;
    CheckViewContract(op);
    // Handles the events still queued while the view exists; op is destroyed right after.
    Pump();
}

}  // namespace
}  // namespace ormisto::test
