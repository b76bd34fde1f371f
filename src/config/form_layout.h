#pragma once
// The configuration dialog's form, written once: every control with its kind,
// the form's component name, caption, place, entries and hint, in the form's
// tab order. The GTK and the Win32 view build their windows from this table
// and add only what their window library needs; what the operator sees is
// thereby the same on both.
//
// Captions are Windows-1251, like every text of the system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/config_form_view.h"

namespace ormisto {

// The form's controls. The focusable ones come first, in the order Tab
// visits them; the texts, the panel and the rules after them, below the
// controls.
enum class FormControl {
    ConsoleList,    // lvLUList
    Add,            // bbFvAdd, "+"
    Delete,         // bbLuDel, "-"
    Ok,             // btOk, "Применить"
    Cancel,         // BitBtn4, "Отменить"
    NozzlePrompt,   // cbQNP
    ConfirmPrompt,  // cbQCF
    Port,           // cbLuCOM
    Device,         // edLuN
    Dispenser,      // edLuKol
    NozzleGrid,     // sgLuPist
    Apply,          // btApply, "Установить"
    PinPrompt,      // cbQPI
    Speed,          // cbChanellSpeed
    PaymentKinds,   // cbVidOpl
    PaymentKindId,  // edVO
    PortLabel,
    DeviceLabel,
    DispenserLabel,
    NozzlesLabel,
    GridTitles,
    SpeedLabel,
    PaymentKindLabel,
    IdLabel,
    ApplyNote,    // Label9
    RestartNote,  // Label10
    Panel,
    UpperRule,  // Bevel1
    LowerRule,  // Bevel2
};
inline constexpr std::size_t kFormControls = 29;

enum class ControlKind {
    ConsoleList,    // a report list; its entries are the column titles
    Button,         // a push button
    DefaultButton,  // the button Enter presses, with a tick picture beside its caption
    CheckBox,
    EditableCombo,  // entries to choose or a text to type
    DropDownList,   // entries only
    KindList,       // entries only, each with an id attached (0 for the table's)
    NumberEditor,   // digits with arrows, within its range
    NozzleGrid,     // kGridRows x kGridColumns cells of text
    DigitBox,       // a one-line text box that takes digits only
    Label,          // as large as its caption
    Note,           // a caption in a box of its own, in its own font and colour
    Panel,          // an etched frame around the selected console's editors
    Rule,           // an etched horizontal line
};

// The notes' looks: the form's hint to the selected console's "Установить"
// and its warning that a restart is needed.
enum class NoteLook { None, Navy, Red };

// How a text of the form looks: its font and its colour.
struct TextLook {
    std::string_view face{};
    int pixels = 0;       // the characters' height
    uint32_t colour = 0;  // 0xRRGGBB
};

// The font of every control and label.
inline constexpr TextLook kFormText = {"Tahoma", 11, 0x000000};

constexpr TextLook TextLookOf(NoteLook look) {
    switch (look) {
        case NoteLook::Navy:
            return {"Small Fonts", 9, 0x000080};
        case NoteLook::Red:
            return {"Times New Roman", 11, 0xff0000};
        case NoteLook::None:
            break;
    }
    return kFormText;
}

// The list's current row is white on this dark blue, also while another
// control has the focus.
inline constexpr uint32_t kCurrentRowColour = 0x000077;

struct FormPlace {
    int left = 0;
    int top = 0;
    // 0 x 0: as large as the caption.
    int width = 0;
    int height = 0;
};

struct NumberRange {
    int32_t min = 0;
    int32_t max = 0;
    int32_t initial = 0;
};

struct ControlLayout {
    FormControl control = FormControl::ConsoleList;
    ControlKind kind = ControlKind::Label;
    // The form's component name; tests and style rules find controls by it.
    std::string_view name{};
    // The caption, or the text a box shows first.
    std::string_view caption{};
    FormPlace place{};
    // The entries of a drop-down (the first one chosen), the column titles of
    // the list.
    std::span<const std::string_view> entries{};
    NumberRange range{};
    // Shown under the mouse.
    std::string_view hint{};
    NoteLook look = NoteLook::None;
};

// The dialog window's title.
extern const std::string_view kFormTitle;

// Every control of the form, in the order of FormControl.
std::span<const ControlLayout, kFormControls> FormLayout();
const ControlLayout& LayoutOf(FormControl control);

constexpr std::size_t IndexOf(FormControl control) {
    return static_cast<std::size_t>(control);
}

// Whether the operator reaches the control with Tab.
constexpr bool Focusable(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label:
        case ControlKind::Note:
        case ControlKind::Panel:
        case ControlKind::Rule:
            return false;
        default:
            return true;
    }
}

constexpr FormControl ControlOf(PromptBox box) {
    switch (box) {
        case PromptBox::Pin:
            return FormControl::PinPrompt;
        case PromptBox::Nozzle:
            return FormControl::NozzlePrompt;
        case PromptBox::Confirm:
            break;
    }
    return FormControl::ConfirmPrompt;
}

constexpr FormControl ControlOf(FormButton button) {
    switch (button) {
        case FormButton::Apply:
            return FormControl::Apply;
        case FormButton::Ok:
            return FormControl::Ok;
        case FormButton::Add:
            break;
    }
    return FormControl::Add;
}

}  // namespace ormisto
