#pragma once
// The console configuration dialog as a GTK 3 window: the form's controls at
// their pixel positions in a GtkFixed, texts converted between Windows-1251 and
// GTK's UTF-8 at this boundary. The widgets carry the form's component names
// (gtk_widget_set_name), so that tests and style rules can find them.

#include <gtk/gtk.h>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/config_form_view.h"
#include "config/form_layout.h"
#include "config/view_rules.h"

namespace ormisto::gtkui {

inline constexpr const char* kConfigFormName = "LumraCnfForm";
// The error box and its parts, named for tests and style rules.
inline constexpr const char* kErrorBoxName = "ErrorBox";
inline constexpr const char* kErrorTextName = "ErrorText";
inline constexpr const char* kErrorOkName = "ErrorOk";

class GtkConfigFormView final : public ConfigFormView, private ModalWindow {
  public:
    // The window is created hidden, transient for the owner (may be nullptr).
    explicit GtkConfigFormView(GtkWindow* owner);
    ~GtkConfigFormView() override;
    GtkConfigFormView(const GtkConfigFormView&) = delete;
    GtkConfigFormView& operator=(const GtkConfigFormView&) = delete;

    GtkWidget* Window() const { return window_; }

    void SetHandlers(ConfigFormHandlers* handlers) override { handlers_ = handlers; }
    ConsoleListView& ConsoleList() override { return list_; }
    SpeedListView& SpeedList() override { return speed_; }
    PaymentKindChoiceView& PaymentKinds() override { return kinds_; }
    TextBoxView& PaymentKindId() override { return paymentKindId_; }

    int PortEntry() const override;
    std::string PortText() const override;
    void SetPortEntry(int index) override;
    void SetPortText(const std::string& text) override;
    void SetExtraPorts(const std::vector<uint8_t>& ports) override;
    int32_t DeviceNumber() const override;
    void SetDeviceNumber(int32_t value) override;
    int32_t Dispenser() const override;
    void SetDispenser(int32_t value) override;
    void SetDispenserRange(int32_t min, int32_t max) override;
    bool Prompt(PromptBox box) const override;
    void SetPrompt(PromptBox box, bool checked) override;
    std::string Cell(int row, int column) const override;
    void SetCell(int row, int column, std::string_view text) override;
    bool ButtonEnabled(FormButton button) const override;
    void SetButtonEnabled(FormButton button, bool enabled) override;
    void SetButtonHint(FormButton button, std::string_view text) override;
    void ShowError(std::string_view text) override;
    void SetBusy(bool busy) override;
    void RunAside(const std::function<void()>& work) override;
    ModalResult ShowModal() override;
    void Close(ModalResult result) override;

  private:
    class List final : public ConsoleListView {
      public:
        void Attach(GtkTreeView* view, GtkListStore* store);
        GtkTreeView* View() const { return view_; }
        void Clear() override;
        void AddRow(const std::array<std::string, 4>& texts) override;
        int RowCount() const override;
        int SelectedIndex() const override;
        void SetSelectedIndex(int index) override;

      private:
        GtkTreeView* view_ = nullptr;
        GtkListStore* store_ = nullptr;
    };
    class Speed final : public SpeedListView {
      public:
        void Attach(GtkComboBoxText* box) { box_ = box; }
        void SelectText(std::string_view text) override;
        void AddEntry(std::string_view text) override;
        std::string SelectedText() const override;

      private:
        GtkComboBoxText* box_ = nullptr;
    };
    class Kinds final : public PaymentKindChoiceView {
      public:
        void Attach(GtkComboBox* box, GtkListStore* store);
        void Clear() override;
        void AddEntry(std::string_view name, int32_t id) override;
        int EntryCount() const override;
        int32_t EntryId(int index) const override;
        void SelectIndex(int index) override;
        int SelectedIndex() const override;

      private:
        GtkComboBox* box_ = nullptr;
        GtkListStore* store_ = nullptr;
    };
    class TextBox final : public TextBoxView {
      public:
        void Attach(GtkEntry* entry) { entry_ = entry; }
        std::string Text() const override;
        void SetText(std::string_view text) override;

      private:
        GtkEntry* entry_ = nullptr;
    };

    // Building the form from its layout.
    static constexpr int kLayers = 3;
    static int LayerOf(ControlKind kind);
    void Place(GtkWidget* widget, std::string_view name, const FormPlace& place);
    void Build(const ControlLayout& layout);
    GtkWidget* Make(const ControlLayout& layout);
    static GtkWidget* MakeConsoleList(const ControlLayout& layout);
    static GtkWidget* ScrollerOf(GtkWidget* list);
    static GtkWidget* MakeDefaultButton(const ControlLayout& layout);
    static GtkWidget* MakeComboBox(const ControlLayout& layout);
    static GtkWidget* MakeKindList(const ControlLayout& layout);
    static GtkWidget* MakeNumberEditor(const NumberRange& range);
    GtkWidget* MakeNozzleGrid();
    static GtkWidget* MakeDigitBox(const ControlLayout& layout);
    static GtkWidget* MakeLabel(const ControlLayout& layout);
    static GtkWidget* MakeNote(const ControlLayout& layout);
    void AttachViews();
    void ConnectSignals();
    GtkWidget* Widget(FormControl control) const { return widgets_[IndexOf(control)]; }

    // A control's event, as the form's table routes it: an error a handler
    // lets out goes to the host's error display, never into GTK.
    void Route(FormControl control, ControlEvent event);
    struct Binding {
        GtkConfigFormView* view;
        FormControl control;
        ControlEvent event;
    };
    static const char* SignalOf(ControlKind kind, ControlEvent event);
    gpointer SourceOf(FormControl control, ControlEvent event) const;
    // Signal trampoline: GTK calls C functions with the binding as user data.
    static void OnControlEvent(gpointer source, gpointer binding);

    // The steps of a modal showing.
    void Open(const std::optional<ScreenPoint>& place) override;
    void RunUntilWoken() override;
    void Wake() override;
    ScreenPoint Position() const override;
    void Dismiss() override;

    int32_t SpinValue(GtkWidget* spin) const;
    void SetSpinValue(GtkWidget* spin, int32_t value);
    GtkWidget* CheckOf(PromptBox box) const;
    GtkWidget* ButtonOf(FormButton button) const;

    static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    // The payment-kind id box takes digits only.
    static void KeepDigits(GtkEditable* editable, const gchar* text, gint length, gint* position,
                           gpointer self);
    // The host's main window while it exists; nullptr otherwise.
    GtkWidget* Owner() const { return owner_; }

    GtkWidget* window_ = nullptr;
    // Cleared by GObject when the host's main window goes.
    GtkWidget* owner_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    // The form's controls by FormControl; the list's is its tree view.
    std::array<GtkWidget*, kFormControls> widgets_{};
    std::array<std::array<GtkWidget*, kGridColumns>, kGridRows> cells_{};
    List list_;
    Speed speed_;
    Kinds kinds_;
    TextBox paymentKindId_;

    ConfigFormHandlers* handlers_ = nullptr;
    // Reading a spin editor commits its typed text, which GTK announces as a
    // change; that is no change of the operator's.
    mutable bool quiet_ = false;
    GMainLoop* modalLoop_ = nullptr;
    ModalShowing showing_;
    // One per routed notification, at a fixed address for GTK's user data.
    std::deque<Binding> bindings_;
};

}  // namespace ormisto::gtkui
