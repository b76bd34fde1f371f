#pragma once
// The console configuration dialog as a Win32 window: plain controls of the
// system's control library (version 6 through the module's manifest) at the
// form's pixel positions, Windows-1251 texts handed to the ANSI functions as
// they are. The dialog's window is owned by the host's application window and
// lives from the plug-in's start to its stop; every message of it is handled on
// the host's user-interface thread.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_form_view.h"
#include "config/form_layout.h"
#include "config/view_rules.h"

namespace ormisto::win32ui {

// The dialog's window class; tests find the shown dialog by it.
inline constexpr const char* kConfigFormClass = "TLumraCnfForm";
// The nozzle grid's own window class: a frame holding 2 x 4 edit cells.
inline constexpr const char* kGridClass = "TStringGrid";

// Control identifiers; "Применить" and "Отменить" carry the system's OK and
// Cancel roles, so that Escape means "Отменить".
enum ControlId : int {
    kIdOk = IDOK,
    kIdCancel = IDCANCEL,
    kIdList = 100,
    kIdAdd,
    kIdDelete,
    kIdNozzlePrompt,
    kIdConfirmPrompt,
    kIdPort,
    kIdDevice,
    kIdDeviceSpin,
    kIdDispenser,
    kIdDispenserSpin,
    kIdGrid,
    kIdApply,
    kIdPinPrompt,
    kIdSpeed,
    kIdKinds,
    kPaymentKindId,
    kIdFirstCell = 200,  // row * kGridColumns + column
};

// Disables every enabled top-level window of the calling thread but one, and
// enables exactly those again at its end: a modal wait over all of the host's
// windows.
class ThreadWindowsDisabled {
  public:
    explicit ThreadWindowsDisabled(HWND except);
    ~ThreadWindowsDisabled();
    ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
    ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;

  private:
    std::vector<HWND> disabled_;
};

class Win32ConfigFormView final : public ConfigFormView, private ModalWindow {
  public:
    // Created hidden, owned by `owner` (may be nullptr).
    explicit Win32ConfigFormView(HWND owner);
    ~Win32ConfigFormView() override;
    Win32ConfigFormView(const Win32ConfigFormView&) = delete;
    Win32ConfigFormView& operator=(const Win32ConfigFormView&) = delete;

    HWND Window() const { return window_; }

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
        void Attach(HWND list) { list_ = list; }
        void Clear() override;
        void AddRow(const std::array<std::string, 4>& texts) override;
        int RowCount() const override;
        int SelectedIndex() const override;
        void SetSelectedIndex(int index) override;

      private:
        HWND list_ = nullptr;
    };
    class Speed final : public SpeedListView {
      public:
        void Attach(HWND box) { box_ = box; }
        void SelectText(std::string_view text) override;
        void AddEntry(std::string_view text) override;
        std::string SelectedText() const override;

      private:
        HWND box_ = nullptr;
    };
    class Kinds final : public PaymentKindChoiceView {
      public:
        void Attach(HWND box) { box_ = box; }
        void Clear() override;
        void AddEntry(std::string_view name, int32_t id) override;
        int EntryCount() const override;
        int32_t EntryId(int index) const override;
        void SelectIndex(int index) override;
        int SelectedIndex() const override;

      private:
        HWND box_ = nullptr;
    };
    class TextBox final : public TextBoxView {
      public:
        void Attach(HWND edit) { edit_ = edit; }
        std::string Text() const override;
        void SetText(std::string_view text) override;

      private:
        HWND edit_ = nullptr;
    };

    // Building the form from its layout.
    HWND Add(const char* windowClass, std::string_view text, DWORD style, int id,
             const FormPlace& place, DWORD exStyle = 0);
    void BuildControls();
    HWND Build(const ControlLayout& layout);
    FormPlace FitToCaption(std::string_view text, HFONT font, const FormPlace& place) const;
    HWND AddLabel(std::string_view text, const FormPlace& place);
    HWND AddNote(const ControlLayout& layout);
    HWND AddRule(const FormPlace& place);
    HWND AddComboBox(const ControlLayout& layout, int id, DWORD style);
    HWND BuildConsoleList(const ControlLayout& layout, int id);
    HWND AddSpinEditor(const ControlLayout& layout, int id);
    HWND BuildNozzleGrid(const FormPlace& place, int id);
    void AddHint(HWND button, std::string_view text);
    // The control's id in the dialog; -1 for the texts and frames.
    static int DialogIdOf(FormControl control);
    static std::optional<FormControl> ControlOfId(int id);
    static std::optional<ControlEvent> EventOf(ControlKind kind, int code);
    HFONT FontOf(NoteLook look) const;
    NoteLook LookOf(HWND control) const;
    HWND Control(FormControl control) const { return controls_[IndexOf(control)]; }

    // Window messages.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);
    LRESULT OnNotify(const NMHDR& header, LPARAM lParam);
    LRESULT DrawListRow(NMLVCUSTOMDRAW& draw);
    void DrawApplyButton(const DRAWITEMSTRUCT& item);
    // The dispenser editor's typed text becomes its value: brought into the
    // range, shown, and announced when it differs from the value before.
    void CommitDispenser();

    // A control's event, as the form's table routes it: an error a handler
    // lets out goes to the host's error display, never into the system's
    // message dispatch.
    void Route(FormControl control, ControlEvent event);

    // The steps of a modal showing.
    void Open(const std::optional<ScreenPoint>& place) override;
    void RunUntilWoken() override;
    void Wake() override;
    ScreenPoint Position() const override;
    void Dismiss() override;

    // Writes a control's text without the notification being taken for the
    // operator's change.
    void SetTextQuietly(HWND control, std::string_view text);
    HWND CheckOf(PromptBox box) const;
    HWND ButtonOf(FormButton button) const;
    HWND ErrorOwner() const;

    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HFONT navyFont_ = nullptr;
    HFONT redFont_ = nullptr;
    HWND tooltips_ = nullptr;
    // The form's controls by FormControl.
    std::array<HWND, kFormControls> controls_{};
    HWND dispenserSpin_ = nullptr;
    std::array<std::array<HWND, kGridColumns>, kGridRows> cells_{};
    List list_;
    Speed speed_;
    Kinds kinds_;
    TextBox paymentKindId_;

    ConfigFormHandlers* handlers_ = nullptr;
    // Set while the view writes its own controls: their change notifications
    // are not the operator's.
    bool quiet_ = false;
    int32_t dispenserMin_ = 1;
    int32_t dispenserMax_ = kInitialDispenserMax;
    int32_t dispenserValue_ = 1;
    bool busy_ = false;
    ModalShowing showing_;
    bool woken_ = false;
    // The host's windows, held off while the dialog shows.
    std::optional<ThreadWindowsDisabled> hostWindows_;
};

}  // namespace ormisto::win32ui
