#include "config/win32/win32_config_form_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/aside_work.h"
#include "config/config_form.h"
#include "config/win32/win32_window_library.h"

namespace ormisto::win32ui {

using namespace text_literals;

namespace {

constexpr int kGridLine = 1;
// Added to a combo box's closed height when it is created, because Windows takes the height given
// at creation to include the dropped list.
constexpr int kComboDropHeight = 200;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGridLineColour = RGB(192, 192, 192);
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;

// The caller owns the font and must delete it. RUSSIAN_CHARSET makes the ANSI text functions used
// here draw Cyrillic captions whatever the system's own code page.
HFONT MakeFont(const TextLook& look) {
    // A negative height asks for the character height rather than the cell's.
    return ::CreateFontA(-look.pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, std::string(look.face).c_str());
}

// The layout's colours are 0xRRGGBB while COLORREF keeps red in the lowest byte, so 0xFF0000 (red)
// becomes 0x0000FF.
constexpr COLORREF ColourRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// One byte more than the reported length is allocated for the terminator GetWindowText writes. The
// reported length may exceed the real one, so the string is cut to the count actually copied; an
// empty window or a failed call gives an empty string.
std::string WindowText(HWND window) {
    const int length = ::GetWindowTextLengthA(window);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    const int got = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// The integer an editor shows; text that is no number reads as 0, a number
// beyond the type's range as its nearest bound.
int32_t ParseEditor(const std::string& text) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    // Parsing stops at the first character that is no digit, so "12a" reads as 12. long long is
    // needed because long has 32 bits on Windows: "3000000000" parses in full and is then clamped
    // to 2147483647.
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// A drop-down's closed height follows its font; the form wants it exact.
void FitComboHeight(HWND combo, int height) {
    // Setting the field height changes the closed height, so the box is measured again after each
    // step and a few attempts are allowed for it to settle.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT rect{};
        ::GetWindowRect(combo, &rect);
        const int now = rect.bottom - rect.top;
        if (now == height) return;
        const auto field = static_cast<int>(::SendMessageA(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0));
        // The closed box is the field plus its borders, so the field is corrected by the
        // difference: with a box of 21, a wanted height of 23 and a field of 15, the field becomes
        // 17.
        const int want = field + height - now;
        if (field <= 0 || want <= 0) return;
        ::SendMessageA(combo, CB_SETITEMHEIGHT, WPARAM(-1), want);
    }
}

// Ties a window class to the lifetime of the object. Only the pointer to the name is kept, so the
// name must outlive the registration; string constants do. Copying is barred because a second
// object would unregister the class again.
class ClassRegistration {
  public:
    ClassRegistration(const char* name, WNDPROC proc, HBRUSH background) : name_(name) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = ThisModule();
        wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        ::RegisterClassExA(&wc);
    }
    ~ClassRegistration() { ::UnregisterClassA(name_, ThisModule()); }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

  private:
    const char* name_;
};

// The nozzle grid's frame: a white field with grey cell lines, the cells its
// children. Tab moves through the cells (WS_EX_CONTROLPARENT).
LRESULT CALLBACK GridProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the background is special. Everything else, including the WM_COMMAND notifications the
    // cells send to the grid as their parent, ends in DefWindowProc, so typing in a cell calls
    // none of the form's handlers.
    if (message != WM_ERASEBKGND) return ::DefWindowProcA(window, message, wParam, lParam);
    const auto dc = reinterpret_cast<HDC>(wParam);
    RECT client{};
    ::GetClientRect(window, &client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    HBRUSH line = ::CreateSolidBrush(kGridLineColour);
    int x = 0;
    // Each line is drawn just right of its column, and the next column starts after it: widths of
    // 30 and 80 put lines at x = 30 and x = 111. After the loop x is the full width of the grid,
    // which the horizontal lines below use.
    for (const int width : kGridColumnWidths) {
        x += width;
        const RECT column{x, 0, x + kGridLine, kGridRows * (kGridRowHeight + kGridLine)};
        ::FillRect(dc, &column, line);
        x += kGridLine;
    }
    for (int row = 1; row <= kGridRows; ++row) {
        // The last pixel row of each grid row is its line: if a row were 20 high, the first line
        // would lie at y = 20 and the second at y = 41. BuildNozzleGrid places the cells by the
        // same arithmetic, so the two must change together.
        const int y = row * (kGridRowHeight + kGridLine) - kGridLine;
        const RECT rule{0, y, x, y + kGridLine};
        ::FillRect(dc, &rule, line);
    }
    ::DeleteObject(line);
    // A nonzero result tells Windows that the background is done, so it does not erase it again.
    return 1;
}

}  // namespace

// ---- the console list ---------------------------------------------------

void Win32ConfigFormView::List::Clear() {
    ::SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
}

// The first text creates the row and the other three are set as its sub-items, since a list view
// accepts sub-item texts only for a row that exists. The const_casts are needed because LVITEM
// uses one pointer for reading and writing; these messages only read from it.
void Win32ConfigFormView::List::AddRow(const std::array<std::string, 4>& texts) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = RowCount();
    item.pszText = const_cast<char*>(texts[0].c_str());
    const auto row = static_cast<int>(
        ::SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A failed insertion has no row number, and using -1 below would address no valid row.
    if (row < 0) return;
    for (std::size_t c = 1; c < texts.size(); ++c) {
        LVITEMA sub{};
        sub.iSubItem = static_cast<int>(c);
        sub.pszText = const_cast<char*>(texts[c].c_str());
        ::SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&sub));
    }
}

int Win32ConfigFormView::List::RowCount() const {
    return static_cast<int>(::SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
}

// Searching from -1 starts before the first row; the result is -1 when no row is selected. The
// list allows a single selection, so the first hit is the only one.
int Win32ConfigFormView::List::SelectedIndex() const {
    return static_cast<int>(::SendMessageA(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void Win32ConfigFormView::List::SetSelectedIndex(int index) {
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // An index outside the list clears the selection: the item number -1 addresses all rows, and
    // `state` is still zero under the mask, so both the selected and the focused mark go.
    if (index < 0 || index >= RowCount()) {
        ::SendMessageA(list_, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&state));
        return;
    }
    // The focus mark is the current row the list paints; it follows the selection.
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&state));
    ::SendMessageA(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

// ---- the line speed, the payment kinds, the id box -----------------------

void Win32ConfigFormView::Speed::SelectText(std::string_view text) {
    // A string_view need not end in a zero byte, which the message requires, so the text is copied
    // into a string first.
    const std::string wanted(text);
    // The search compares whole entries but ignores case. When nothing matches it returns -1,
    // which the next message takes as "select nothing".
    const auto found = static_cast<int>(::SendMessageA(box_, CB_FINDSTRINGEXACT, WPARAM(-1),
                                                       reinterpret_cast<LPARAM>(wanted.c_str())));
    ::SendMessageA(box_, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void Win32ConfigFormView::Speed::AddEntry(std::string_view text) {
    const std::string entry(text);
    ::SendMessageA(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

// Gives an empty string both when nothing is chosen and when the chosen entry has no text, so a
// caller cannot tell the two apart.
std::string Win32ConfigFormView::Speed::SelectedText() const {
    const auto chosen = static_cast<int>(::SendMessageA(box_, CB_GETCURSEL, 0, 0));
    if (chosen < 0) return {};
    const auto length = ::SendMessageA(box_, CB_GETLBTEXTLEN, static_cast<WPARAM>(chosen), 0);
    if (length <= 0) return {};
    // CB_GETLBTEXTLEN does not count the terminator, yet CB_GETLBTEXT writes it, so the buffer has
    // one byte more and is trimmed afterwards.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::SendMessageA(box_, CB_GETLBTEXT, static_cast<WPARAM>(chosen),
                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void Win32ConfigFormView::Kinds::Clear() {
    ::SendMessageA(box_, CB_RESETCONTENT, 0, 0);
}

void Win32ConfigFormView::Kinds::AddEntry(std::string_view name, int32_t id) {
    const std::string entry(name);
    // The id is stored as the entry's item data, under the index the box reports for the new
    // entry; EntryId reads it back from there. Name and id therefore stay together even in a box
    // that orders its entries itself.
    const auto index =
        ::SendMessageA(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    if (index >= 0)
        ::SendMessageA(box_, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(id));
}

int Win32ConfigFormView::Kinds::EntryCount() const {
    return static_cast<int>(::SendMessageA(box_, CB_GETCOUNT, 0, 0));
}

int32_t Win32ConfigFormView::Kinds::EntryId(int index) const {
    // Without this test the box would answer a bad index with -1, which would look like an id;
    // here such an index gives 0.
    if (index < 0 || index >= EntryCount()) return 0;
    return static_cast<int32_t>(
        ::SendMessageA(box_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void Win32ConfigFormView::Kinds::SelectIndex(int index) {
    // Every index outside the entries is turned into -1, which clears the choice.
    const int chosen = index >= 0 && index < EntryCount() ? index : -1;
    ::SendMessageA(box_, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

int Win32ConfigFormView::Kinds::SelectedIndex() const {
    return static_cast<int>(::SendMessageA(box_, CB_GETCURSEL, 0, 0));
}

std::string Win32ConfigFormView::TextBox::Text() const {
    return WindowText(edit_);
}

void Win32ConfigFormView::TextBox::SetText(std::string_view text) {
    ::SetWindowTextA(edit_, std::string(text).c_str());
}

// ---- building the form ---------------------------------------------------

Win32ConfigFormView::Win32ConfigFormView(HWND owner) : owner_(owner) {
    // Function-local statics register each class once, at the first construction, and keep it for
    // later views, until the module's statics are destroyed. COLOR_BTNFACE + 1 is the Win32 way of
    // naming a system colour where a brush is expected.
    static const ClassRegistration formClass(kConfigFormClass, &WindowProc,
                                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    static const ClassRegistration gridClass(kGridClass, &GridProc, nullptr);
    font_ = MakeFont(kFormText);
    navyFont_ = MakeFont(TextLookOf(NoteLook::Navy));
    redFont_ = MakeFont(TextLookOf(NoteLook::Red));

    // The layout gives the size of the client area, while CreateWindowEx takes the outer size, so
    // the caption and borders are added first.
    RECT frame{0, 0, kFormClientWidth, kFormClientHeight};
    ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    // `this` travels as the creation parameter and WindowProc stores it at WM_NCCREATE. window_ is
    // still null while this call runs, so messages sent during creation go to DefWindowProc rather
    // than to a view that has no controls yet.
    window_ = ::CreateWindowExA(kFormExStyle, kConfigFormClass, std::string(kFormTitle).c_str(),
                                kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, owner, nullptr, ThisModule(), this);
    if (window_ == nullptr)
        throw std::runtime_error("CreateWindowEx " + std::to_string(::GetLastError()));
    BuildControls();
}

Win32ConfigFormView::~Win32ConfigFormView() {
    handlers_ = nullptr;
    woken_ = true;
    if (window_ != nullptr) {
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    for (HFONT font : {font_, navyFont_, redFont_})
        if (font != nullptr) ::DeleteObject(font);
}

// Creates a visible child of the form and gives it the form's font, because a new control
// otherwise shows the system font. Controls nobody looks up by number pass -1 as id. A failure
// throws, so callers need not test the handle.
HWND Win32ConfigFormView::Add(const char* windowClass, std::string_view text, DWORD style, int id,
                              const FormPlace& place, DWORD exStyle) {
    HWND control = ::CreateWindowExA(
        exStyle, windowClass, std::string(text).c_str(), WS_CHILD | WS_VISIBLE | style, place.left,
        place.top, place.width, place.height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
    if (control == nullptr)
        throw std::runtime_error(std::string("CreateWindowEx ") + windowClass + " " +
                                 std::to_string(::GetLastError()));
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

// Creation order is the tab order of the form: the layout lists the controls
// in that order, and the labels, notes, panel and rules after them, below the
// controls and outside the tab order.
void Win32ConfigFormView::BuildControls() {
    for (const ControlLayout& layout : FormLayout())
        controls_[IndexOf(layout.control)] = Build(layout);
    // AddSpinEditor gives the arrows the editor's id plus one, so kIdDispenserSpin must be
    // kIdDispenser + 1. Otherwise no window is found here, and the arrows' WM_VSCROLL is not
    // recognised in Handle.
    dispenserSpin_ = ::GetDlgItem(window_, kIdDispenserSpin);
    list_.Attach(Control(FormControl::ConsoleList));
    speed_.Attach(Control(FormControl::Speed));
    kinds_.Attach(Control(FormControl::PaymentKinds));
    paymentKindId_.Attach(Control(FormControl::PaymentKindId));
    // Hints take a second pass: the first of them creates the tooltip window, by which time every
    // control of the layout exists.
    for (const ControlLayout& layout : FormLayout())
        if (!layout.hint.empty()) AddHint(Control(layout.control), layout.hint);
}

HWND Win32ConfigFormView::Build(const ControlLayout& layout) {
    const int id = DialogIdOf(layout.control);
    const FormPlace& place = layout.place;
    // Each kind returns its own window except Rule, which leaves the switch for the common return
    // at the end, so that the function returns a handle on every path.
    switch (layout.kind) {
        case ControlKind::ConsoleList:
            return BuildConsoleList(layout, id);
        case ControlKind::Button:
            return Add(WC_BUTTONA, layout.caption, WS_TABSTOP | BS_PUSHBUTTON, id, place);
        case ControlKind::DefaultButton:
            // Painted here, with its tick (DrawApplyButton).
            return Add(WC_BUTTONA, layout.caption, WS_TABSTOP | BS_OWNERDRAW, id, place);
        case ControlKind::CheckBox:
            return Add(WC_BUTTONA, layout.caption, WS_TABSTOP | BS_AUTOCHECKBOX, id, place);
        case ControlKind::EditableCombo:
            return AddComboBox(layout, id, CBS_DROPDOWN | CBS_AUTOHSCROLL);
        case ControlKind::DropDownList:
        case ControlKind::KindList:
            return AddComboBox(layout, id, CBS_DROPDOWNLIST);
        case ControlKind::NumberEditor:
            return AddSpinEditor(layout, id);
        case ControlKind::NozzleGrid:
            return BuildNozzleGrid(place, id);
        case ControlKind::DigitBox:
            // ES_NUMBER refuses typed characters other than digits. It does not filter pasted
            // text, so a reader of this box must still check what it holds.
            return Add(WC_EDITA, layout.caption, WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, id, place,
                       WS_EX_CLIENTEDGE);
        case ControlKind::Label:
            return AddLabel(layout.caption, place);
        case ControlKind::Note:
            return AddNote(layout);
        case ControlKind::Panel:
            // The frame lies under the controls it encloses and paints around them.
            return Add(WC_STATICA, "", SS_ETCHEDFRAME | WS_CLIPSIBLINGS, -1, place);
        case ControlKind::Rule:
            break;
    }
    return AddRule(place);
}

// A place of 0 x 0 is as large as the caption in the font, every line of it.
FormPlace Win32ConfigFormView::FitToCaption(std::string_view text, HFONT font,
                                            const FormPlace& place) const {
    if (place.width > 0 || place.height > 0) return place;
    HDC dc = ::GetDC(window_);
    const HGDIOBJ old = ::SelectObject(dc, font);
    RECT bounds{};
    const std::string caption(text);
    ::DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &bounds,
                DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
    ::SelectObject(dc, old);
    ::ReleaseDC(window_, dc);
    return FormPlace{place.left, place.top, bounds.right - bounds.left + 1,
                     bounds.bottom - bounds.top};
}

HWND Win32ConfigFormView::AddLabel(std::string_view text, const FormPlace& place) {
    // A label is as wide as its text, as the form's self-sizing labels are.
    return Add(WC_STATICA, text, SS_LEFTNOWORDWRAP | SS_NOPREFIX, -1,
               FitToCaption(text, font_, place));
}

HWND Win32ConfigFormView::AddNote(const ControlLayout& layout) {
    const HFONT font = FontOf(layout.look);
    HWND note = Add(WC_STATICA, layout.caption, SS_LEFTNOWORDWRAP | SS_NOPREFIX, -1,
                    FitToCaption(layout.caption, font, layout.place));
    ::SendMessageA(note, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return note;
}

HWND Win32ConfigFormView::AddRule(const FormPlace& place) {
    HWND rule = Add(WC_STATICA, "", SS_ETCHEDHORZ | WS_CLIPSIBLINGS, -1, place);
    // A rule sizes itself to its edge when made; the form's size is put back.
    ::SetWindowPos(rule, nullptr, place.left, place.top, place.width, place.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return rule;
}

HWND Win32ConfigFormView::AddComboBox(const ControlLayout& layout, int id, DWORD style) {
    // The place's height is the closed box's; the list drops below it.
    FormPlace dropped = layout.place;
    dropped.height += kComboDropHeight;
    HWND box = Add(WC_COMBOBOXA, "", WS_TABSTOP | WS_VSCROLL | style, id, dropped);
    for (const std::string_view entry : layout.entries) {
        const std::string text(entry);
        ::SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SendMessageA(box, CB_SETCURSEL, 0, 0);
    // Done after the entries and the font are in place. GetWindowRect reports a combo box's closed
    // height, not the taller one it was created with, so that can be compared with the layout's
    // height.
    FitComboHeight(box, layout.place.height);
    return box;
}

HWND Win32ConfigFormView::BuildConsoleList(const ControlLayout& layout, int id) {
    HWND list = Add(WC_LISTVIEWA, "",
                    WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                    id, layout.place, WS_EX_CLIENTEDGE);
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // Entries serve as column titles and the width table limits them: the loop ends with the
    // shorter of the two, so neither is read past its end.
    for (std::size_t c = 0; c < layout.entries.size() && c < kListColumnWidths.size(); ++c) {
        std::string title(layout.entries[c]);
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = kListColumnWidths[c];
        column.pszText = title.data();
        ::SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
    }
    return list;
}

// The arrows' id follows the editor's.
HWND Win32ConfigFormView::AddSpinEditor(const ControlLayout& layout, int id) {
    const FormPlace& place = layout.place;
    HWND edit = Add(WC_EDITA, std::to_string(layout.range.initial), WS_TABSTOP | ES_AUTOHSCROLL, id,
                    place, WS_EX_CLIENTEDGE);
    HWND spin =
        Add(UPDOWN_CLASSA, "", UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
            id + 1, FormPlace{});
    ::SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    ::SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(layout.range.min),
                   static_cast<LPARAM>(layout.range.max));
    // The arrows take the right of the editor's place, its full height; the
    // editor keeps the rest.
    RECT arrows{};
    ::GetWindowRect(spin, &arrows);
    // Becoming a buddy resizes both windows, so their places are set after it. With a place 60
    // wide and arrows 17 wide, the editor gets 43 and the arrows start 43 pixels from its left
    // edge.
    const int arrowsWidth = arrows.right - arrows.left;
    ::SetWindowPos(edit, nullptr, place.left, place.top, place.width - arrowsWidth, place.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(spin, nullptr, place.left + place.width - arrowsWidth, place.top, arrowsWidth,
                   place.height, SWP_NOZORDER | SWP_NOACTIVATE);
    return edit;
}

// The cells are children of the grid, not of the form; WS_EX_CONTROLPARENT on the grid lets the
// dialog's Tab handling go into them. They are created row by row, which makes that the tab order.
HWND Win32ConfigFormView::BuildNozzleGrid(const FormPlace& place, int id) {
    HWND grid = Add(kGridClass, "", 0, id, place, WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT);
    for (int row = 0; row < kGridRows; ++row) {
        int x = 0;
        for (int column = 0; column < kGridColumns; ++column) {
            const int width = kGridColumnWidths[static_cast<std::size_t>(column)];
            // Each cell is set a little inside its field, so that it does not cover the lines
            // GridProc paints: one pixel free at the left and right, two above and one below.
            HWND cell = ::CreateWindowExA(
                0, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, x + 1,
                row * (kGridRowHeight + kGridLine) + 2, width - 2, kGridRowHeight - 3, grid,
                reinterpret_cast<HMENU>(
                    static_cast<INT_PTR>(kIdFirstCell + row * kGridColumns + column)),
                ThisModule(), nullptr);
            ::SendMessageA(cell, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
            // Cell and SetCell find the editors through this table, so the ids given above are not
            // needed for that.
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = cell;
            x += width + kGridLine;
        }
    }
    return grid;
}

// These ids come back in WM_COMMAND, where OnCommand switches on the same constants; a new control
// that should react needs a case in both places.
int Win32ConfigFormView::DialogIdOf(FormControl control) {
    switch (control) {
        case FormControl::ConsoleList:
            return kIdList;
        case FormControl::Add:
            return kIdAdd;
        case FormControl::Delete:
            return kIdDelete;
        case FormControl::Ok:
            return kIdOk;
        case FormControl::Cancel:
            return kIdCancel;
        case FormControl::NozzlePrompt:
            return kIdNozzlePrompt;
        case FormControl::ConfirmPrompt:
            return kIdConfirmPrompt;
        case FormControl::Port:
            return kIdPort;
        case FormControl::Device:
            return kIdDevice;
        case FormControl::Dispenser:
            return kIdDispenser;
        case FormControl::NozzleGrid:
            return kIdGrid;
        case FormControl::Apply:
            return kIdApply;
        case FormControl::PinPrompt:
            return kIdPinPrompt;
        case FormControl::Speed:
            return kIdSpeed;
        case FormControl::PaymentKinds:
            return kIdKinds;
        case FormControl::PaymentKindId:
            return kPaymentKindId;
        default:
            return -1;  // texts and frames: nothing finds them by id
    }
}

std::optional<FormControl> Win32ConfigFormView::ControlOfId(int id) {
    if (id < 0) return std::nullopt;
    for (const ControlLayout& layout : FormLayout())
        if (DialogIdOf(layout.control) == id) return layout.control;
    return std::nullopt;
}

HFONT Win32ConfigFormView::FontOf(NoteLook look) const {
    switch (look) {
        case NoteLook::Navy:
            return navyFont_;
        case NoteLook::Red:
            return redFont_;
        case NoteLook::None:
            break;
    }
    return font_;
}

// Finds the layout entry by comparing window handles; a control with no entry, such as a spin
// editor's arrows, has the look None and keeps the default colour.
NoteLook Win32ConfigFormView::LookOf(HWND control) const {
    for (const ControlLayout& layout : FormLayout())
        if (Control(layout.control) == control) return layout.look;
    return NoteLook::None;
}

// Sets or replaces the hint of a control: the old tool with the same window is deleted before the
// new one is added, so repeated calls through SetButtonHint do not pile up.
void Win32ConfigFormView::AddHint(HWND button, std::string_view text) {
    // One tooltip window serves all hints and is made with the first one. The form owns it, so it
    // is destroyed with the form. If it cannot be made, the dialog works on without hints.
    if (tooltips_ == nullptr) {
        tooltips_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                      ThisModule(), nullptr);
        if (tooltips_ == nullptr) return;
        ::SendMessageA(tooltips_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    std::string hint(text);
    TTTOOLINFOA tool{};
    // The shorter structure size is accepted by both old and new versions of the common controls;
    // versions before 6 reject the full size and would show no hint.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    // The tool is identified by its window handle rather than by a rectangle, and the tooltip
    // watches that window's mouse messages itself, so the message loop need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = hint.data();
    ::SendMessageA(tooltips_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageA(tooltips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---- window messages -------------------------------------------------------

LRESULT CALLBACK Win32ConfigFormView::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    // WM_NCCREATE is the message that brings the creation parameter; from here on the window
    // itself carries the pointer to its view.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32ConfigFormView*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Covers messages before the pointer is stored, those during creation, when window_ is not yet
    // assigned, and those after the destructor has cleared the pointer.
    if (view == nullptr || view->window_ == nullptr)
        return ::DefWindowProcA(window, message, wParam, lParam);
    return view->Handle(message, wParam, lParam);
}

LRESULT Win32ConfigFormView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_VSCROLL:
            // A number editor's arrows commit the value they stepped to.
            if (LOWORD(wParam) != SB_THUMBPOSITION) return 0;
            if (reinterpret_cast<HWND>(lParam) == dispenserSpin_) CommitDispenser();
            if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(window_, kIdDeviceSpin))
                Route(FormControl::Device, ControlEvent::Committed);
            return 0;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.hwndItem != Control(FormControl::Apply)) break;
            DrawApplyButton(item);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            const auto control = reinterpret_cast<HWND>(lParam);
            const NoteLook look = LookOf(control);
            if (look != NoteLook::None) ::SetTextColor(dc, ColourRef(TextLookOf(look).colour));
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case DM_GETDEFID:
            // "Установить" is the default button: Enter in an editor presses it.
            return MAKELRESULT(kIdApply, DC_HASDEFID);
        case WM_SETCURSOR:
            if (!busy_) break;
            ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
            return TRUE;
        case WM_CLOSE:
            // The window stays for the next showing.
            Route(kCloseBoxPresses, ControlEvent::Clicked);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcA(window_, message, wParam, lParam);
}

// The event a control's notification code reports.
std::optional<ControlEvent> Win32ConfigFormView::EventOf(ControlKind kind, int code) {
    switch (kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton:
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) return ControlEvent::Clicked;
            break;
        case ControlKind::EditableCombo:
            if (code == CBN_EDITCHANGE) return ControlEvent::Typed;
            [[fallthrough]];
        case ControlKind::DropDownList:
        case ControlKind::KindList:
            if (code == CBN_SELCHANGE) return ControlEvent::Chosen;
            break;
        case ControlKind::NumberEditor:
        case ControlKind::DigitBox:
            if (code == EN_CHANGE) return ControlEvent::Typed;
            break;
        default:
            break;
    }
    return std::nullopt;
}

void Win32ConfigFormView::OnCommand(int id, int code) {
    const std::optional<FormControl> control = ControlOfId(id);
    if (!control) return;
    // The dispenser's value is taken when the editor is left.
    if (*control == FormControl::Dispenser && code == EN_KILLFOCUS) {
        CommitDispenser();
        return;
    }
    if (const auto event = EventOf(LayoutOf(*control).kind, code)) Route(*control, *event);
}

LRESULT Win32ConfigFormView::OnNotify(const NMHDR& header, LPARAM lParam) {
    if (header.hwndFrom != Control(FormControl::ConsoleList)) return 0;
    if (header.code == NM_CUSTOMDRAW)
        return DrawListRow(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    if (header.code != LVN_ITEMCHANGED) return 0;
    const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
    if ((change.uChanged & LVIF_STATE) == 0) return 0;
    if (((change.uOldState ^ change.uNewState) & LVIS_SELECTED) == 0) return 0;
    // A move from row to row deselects the old row first; only the new
    // selection, or the end of any, is a change of the list's.
    if ((change.uNewState & LVIS_SELECTED) == 0 && list_.SelectedIndex() >= 0) return 0;
    Route(FormControl::ConsoleList, ControlEvent::Chosen);
    return 0;
}

LRESULT Win32ConfigFormView::DrawListRow(NMLVCUSTOMDRAW& draw) {
    // Custom drawing comes in stages: the list asks about single rows only if this first answer
    // requests it. Without it the branch below would not be reached.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    const auto row = static_cast<int>(draw.nmcd.dwItemSpec);
    // The state is read from the list itself, because the item state passed with the drawing
    // request is not reliable for a list that shows its selection permanently.
    const bool current = (::SendMessageA(Control(FormControl::ConsoleList), LVM_GETITEMSTATE,
                                         static_cast<WPARAM>(row), LVIS_SELECTED) &
                          LVIS_SELECTED) != 0;
    if (!current) {
        draw.clrTextBk = kWhite;
        draw.clrText = RGB(0, 0, 0);
        return CDRF_DODEFAULT;
    }
    // The current row stays dark blue with white text, whichever control has
    // the focus: the row is painted here, cell by cell, in those colours.
    const HDC dc = draw.nmcd.hdc;
    RECT bounds{};
    // LVM_GETITEMRECT takes its input in the same structure: `left` says which rectangle is
    // wanted, here the whole row, and is overwritten by the answer.
    bounds.left = LVIR_BOUNDS;
    ::SendMessageA(Control(FormControl::ConsoleList), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&bounds));
    HBRUSH fill = ::CreateSolidBrush(ColourRef(kCurrentRowColour));
    ::FillRect(dc, &bounds, fill);
    ::DeleteObject(fill);
    HBRUSH outline = ::CreateSolidBrush(kWhite);
    ::FrameRect(dc, &bounds, outline);
    ::DeleteObject(outline);
    // The context belongs to the list, which goes on painting with it, so the font, colour and
    // background mode set below are undone by RestoreDC.
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, font_);
    ::SetTextColor(dc, kWhite);
    ::SetBkMode(dc, TRANSPARENT);
    // Starts at the row's left edge, which is negative when the list is scrolled sideways, so the
    // cells move along with the columns.
    int x = bounds.left;
    for (int column = 0; column < static_cast<int>(kListColumnWidths.size()); ++column) {
        // The present width is asked from the control rather than taken from kListColumnWidths,
        // since the operator may have dragged a column.
        const auto width = static_cast<int>(::SendMessageA(
            Control(FormControl::ConsoleList), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
        // Holds 63 characters and the terminator; a longer text is cut by the list view. Zero
        // filling leaves an empty string if nothing is copied.
        std::array<char, 64> text{};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        ::SendMessageA(Control(FormControl::ConsoleList), LVM_GETITEMTEXTA,
                       static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        // Leaves 4 pixels on the left and 2 on the right: a column 50 wide that starts at 0 has
        // its text between 4 and 48, and longer text ends in an ellipsis.
        RECT cell{x + 4, bounds.top, x + width - 2, bounds.bottom};
        ::DrawTextA(dc, text.data(), -1, &cell,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        x += width;
    }
    ::RestoreDC(dc, saved);
    // Tells the list not to paint this row itself, which would cover the colours just drawn.
    return CDRF_SKIPDEFAULT;
}

// Paints the whole button, as an owner-drawn button gets nothing from Windows: outline,
// push-button face, tick, caption and focus mark, each chosen from the state bits in `item`.
void Win32ConfigFormView::DrawApplyButton(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT face = item.rcItem;
    // The default button's dark outline.
    ::FrameRect(dc, &face, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::InflateRect(&face, -1, -1);
    ::DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    // A pressed button moves its contents one pixel right and down, as the system's push buttons
    // do.
    const int shift = pressed ? 1 : 0;

    // The picture, in two states: a green tick, grey while the button is off.
    std::string caption(WindowText(Control(FormControl::Apply)));
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, font_);
    SIZE textSize{};
    ::GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &textSize);
    constexpr int kGlyph = 11;
    constexpr int kGap = 4;
    // Tick, gap and caption are centred as one block. With a caption 60 wide the block is 75; on a
    // face from 1 to 106 it starts at (1 + 106 - 75) / 2 = 16, and the caption at 16 + 11 + 4 =
    // 31.
    const int width = kGlyph + kGap + textSize.cx;
    const int left = (face.left + face.right - width) / 2 + shift;
    const int middle = (face.top + face.bottom) / 2 + shift;
    // Must outlive its use in the context: RestoreDC below selects the old pen again, and only
    // then can this one be deleted.
    HPEN pen = ::CreatePen(PS_SOLID, 2, disabled ? ::GetSysColor(COLOR_GRAYTEXT) : RGB(0, 128, 0));
    ::SelectObject(dc, pen);
    // Three points make the tick: from the middle at the left, 4 pixels down to the right, then up
    // to 5 above the middle at the glyph's right edge.
    const std::array<POINT, 3> tick = {POINT{left, middle}, POINT{left + 4, middle + 4},
                                       POINT{left + kGlyph, middle - 5}};
    ::Polyline(dc, tick.data(), static_cast<int>(tick.size()));
    ::SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // Embossed like the system's own disabled captions.
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
        ::TextOutA(dc, left + kGlyph + kGap + 1, middle - textSize.cy / 2 + 1, caption.c_str(),
                   static_cast<int>(caption.size()));
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    }
    ::TextOutA(dc, left + kGlyph + kGap, middle - textSize.cy / 2, caption.c_str(),
               static_cast<int>(caption.size()));
    ::RestoreDC(dc, saved);
    ::DeleteObject(pen);
    if ((item.itemState & ODS_FOCUS) != 0) {
        // The focus rectangle lies 3 pixels inside the face and does not shift with a pressed
        // button.
        RECT focus = face;
        ::InflateRect(&focus, -3, -3);
        ::DrawFocusRect(dc, &focus);
    }
}

void Win32ConfigFormView::CommitDispenser() {
    const int32_t value = std::clamp(ParseEditor(WindowText(Control(FormControl::Dispenser))),
                                     dispenserMin_, std::max(dispenserMin_, dispenserMax_));
    if (WindowText(Control(FormControl::Dispenser)) != std::to_string(value))
        SetTextQuietly(Control(FormControl::Dispenser), std::to_string(value));
    if (value == dispenserValue_) return;
    dispenserValue_ = value;
    Route(FormControl::Dispenser, ControlEvent::Committed);
}

void Win32ConfigFormView::Route(FormControl control, ControlEvent event) {
    if (quiet_) return;
    // Enter presses the default button also while it is disabled; a disabled
    // button takes no click.
    if (event == ControlEvent::Clicked && ::IsWindowEnabled(Control(control)) == FALSE) return;
    RouteEvent(control, event, handlers_, *this);
}

void Win32ConfigFormView::SetTextQuietly(HWND control, std::string_view text) {
    // The earlier value is put back rather than false, so that a call made while quiet_ is already
    // set does not end the quiet too soon.
    const bool was = quiet_;
    quiet_ = true;
    ::SetWindowTextA(control, std::string(text).c_str());
    quiet_ = was;
}

// ---- the editors -----------------------------------------------------------

int Win32ConfigFormView::PortEntry() const {
    // Typed text counts as an entry only when it reads exactly as one.
    const std::string text = WindowText(Control(FormControl::Port));
    const auto count =
        static_cast<int>(::SendMessageA(Control(FormControl::Port), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length =
            ::SendMessageA(Control(FormControl::Port), CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // Comparing lengths first skips entries that cannot match, without fetching their text.
        // The comparison is exact: "1" finds the entry "1", while "01" finds none and gives -1.
        if (length < 0 || static_cast<std::size_t>(length) != text.size()) continue;
        std::string entry(static_cast<std::size_t>(length) + 1, '\0');
        ::SendMessageA(Control(FormControl::Port), CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(static_cast<std::size_t>(length));
        if (entry == text) return i;
    }
    return -1;
}

std::string Win32ConfigFormView::PortText() const {
    return WindowText(Control(FormControl::Port));
}

// Choosing an entry by message sends no CBN_SELCHANGE, so this does not count as an edit of the
// console.
void Win32ConfigFormView::SetPortEntry(int index) {
    ::SendMessageA(Control(FormControl::Port), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Clearing the choice also empties the box's edit field, so the text has to be written second.
void Win32ConfigFormView::SetPortText(const std::string& text) {
    ::SendMessageA(Control(FormControl::Port), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextA(Control(FormControl::Port), text.c_str());
}

// Replaces the ports listed after the fixed entries and leaves what the box shows as it was.
// Deleting or adding entries may disturb the edit field, so its text is saved, written back at the
// end, and kept from the handlers meanwhile.
void Win32ConfigFormView::SetExtraPorts(const std::vector<uint8_t>& ports) {
    const bool was = quiet_;
    quiet_ = true;
    const std::string shown = WindowText(Control(FormControl::Port));
    // Entries 0 to 10 stay. Deleting index 11 moves the next one into its place, so the same index
    // is deleted again: a box of 13 entries takes two rounds.
    while (::SendMessageA(Control(FormControl::Port), CB_GETCOUNT, 0, 0) > kFixedPortEntries + 1)
        ::SendMessageA(Control(FormControl::Port), CB_DELETESTRING, kFixedPortEntries + 1, 0);
    for (const uint8_t port : ports) {
        const std::string text = std::to_string(port);
        ::SendMessageA(Control(FormControl::Port), CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(text.c_str()));
    }
    ::SetWindowTextA(Control(FormControl::Port), shown.c_str());
    quiet_ = was;
}

int32_t Win32ConfigFormView::DeviceNumber() const {
    return ParseEditor(WindowText(Control(FormControl::Device)));
}

// Writing the text makes the editor send EN_CHANGE, so OnCommand reports ConsoleEdited for this
// call too unless quiet_ is set.
void Win32ConfigFormView::SetDeviceNumber(int32_t value) {
    ::SetWindowTextA(Control(FormControl::Device), std::to_string(value).c_str());
}

// Reads without committing: the text, dispenserValue_ and the handlers are left alone, so the
// result may differ from the last committed value while the operator is still typing.
int32_t Win32ConfigFormView::Dispenser() const {
    // Typed digits count as the editor would commit them.
    return std::clamp(ParseEditor(WindowText(Control(FormControl::Dispenser))), dispenserMin_,
                      std::max(dispenserMin_, dispenserMax_));
}

void Win32ConfigFormView::SetDispenser(int32_t value) {
    // Setting the committed value along with the text means that leaving the editor later finds no
    // difference and does not report DispenserChanged for a value set by the program.
    dispenserValue_ = std::clamp(value, dispenserMin_, std::max(dispenserMin_, dispenserMax_));
    ::SetWindowTextA(Control(FormControl::Dispenser), std::to_string(dispenserValue_).c_str());
}

// Changes the limits for the arrows and for typed numbers alike, then fits the present value to
// them: a 5 under a new range of 0 to 3 becomes 3. This goes through SetDispenser, so
// DispenserChanged is not reported.
void Win32ConfigFormView::SetDispenserRange(int32_t min, int32_t max) {
    dispenserMin_ = min;
    dispenserMax_ = max;
    ::SendMessageA(dispenserSpin_, UDM_SETRANGE32, static_cast<WPARAM>(min),
                   static_cast<LPARAM>(std::max(min, max)));
    const int32_t value = Dispenser();
    if (value != dispenserValue_ ||
        WindowText(Control(FormControl::Dispenser)) != std::to_string(value))
        SetDispenser(value);
}

HWND Win32ConfigFormView::CheckOf(PromptBox box) const {
    return Control(ControlOf(box));
}

bool Win32ConfigFormView::Prompt(PromptBox box) const {
    return ::SendMessageA(CheckOf(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK sends no BN_CLICKED, so setting a box from the program does not count as an edit.
void Win32ConfigFormView::SetPrompt(PromptBox box, bool checked) {
    ::SendMessageA(CheckOf(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string Win32ConfigFormView::Cell(int row, int column) const {
    // A row or column outside the grid reads as empty here and is ignored in SetCell, so callers
    // may run over more rows than the grid has.
    if (!IsGridCell(row, column)) return {};
    return WindowText(cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
}

void Win32ConfigFormView::SetCell(int row, int column, std::string_view text) {
    if (!IsGridCell(row, column)) return;
    ::SetWindowTextA(cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)],
                     std::string(text).c_str());
}

HWND Win32ConfigFormView::ButtonOf(FormButton button) const {
    return Control(ControlOf(button));
}

bool Win32ConfigFormView::ButtonEnabled(FormButton button) const {
    return ::IsWindowEnabled(ButtonOf(button)) != FALSE;
}

void Win32ConfigFormView::SetButtonEnabled(FormButton button, bool enabled) {
    // The focus has to move before the button is disabled, because Windows does not move it on its
    // own.
    HWND control = ButtonOf(button);
    // A button switched off with the focus would leave the keyboard nowhere.
    if (!enabled && ::GetFocus() == control) ::SetFocus(Control(FormControl::ConsoleList));
    ::EnableWindow(control, enabled ? TRUE : FALSE);
}

void Win32ConfigFormView::SetButtonHint(FormButton button, std::string_view text) {
    AddHint(ButtonOf(button), text);
}

// ---- the host's error display and the wait cursor ------------------------

// Over the dialog while it is shown, else over the host's main window: the
// window given as owner may be a Delphi host's hidden application window.
HWND Win32ConfigFormView::ErrorOwner() const {
    if (::IsWindowVisible(window_) != FALSE) return window_;
    if (const HWND main = FindHostMainWindow()) return main;
    // The owner's handle may have gone stale since construction, hence the IsWindow test; with a
    // null owner the message box stands alone.
    return owner_ != nullptr && ::IsWindow(owner_) != FALSE ? owner_ : nullptr;
}

void Win32ConfigFormView::ShowError(std::string_view text) {
    ::MessageBoxA(ErrorOwner(), std::string(text).c_str(), "Ormisto", MB_OK | MB_ICONERROR);
}

void Win32ConfigFormView::SetBusy(bool busy) {
    // WM_SETCURSOR reads this flag, so the wait cursor survives mouse movement for as long as
    // messages are dispatched during the wait.
    busy_ = busy;
    // The wait begins right after this, when no message will set the cursor.
    ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(busy ? 32514 : 32512)));
}

// ---- waiting for the station server -------------------------------------------

namespace {

// Dispatches the thread's messages until `done` is set. A quit message ends
// the wait early, after `done`; it is posted again for the host's own loop.
void KeepMessagesUntil(HANDLE done) {
    bool quit = false;
    int quitCode = 0;
    // Wakes either for the event, which ends the loop, or for new messages. The event is the only
    // handle, so WAIT_OBJECT_0 means that the work is done.
    while (::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg{};
        // The queue is emptied on each round because the wait above wakes for newly arrived input
        // only; a message left behind could lie there until another one comes.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (msg.message == WM_QUIT) {
                quit = true;  // the host is ending: its own loop gets it after the wait
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        // The work is still running and the caller relies on its end, so the wait goes on without
        // dispatching anything more.
        if (quit) {
            ::WaitForSingleObject(done, INFINITE);
            break;
        }
    }
    // PeekMessage has removed the quit message, so the outer loops would miss it unless it is
    // posted again with its exit code.
    if (quit) ::PostQuitMessage(quitCode);
}

}  // namespace

// Runs the work beside a message loop, so that the host's windows go on repainting, and comes back
// after the wait is over. The windows of this thread are disabled meanwhile.
void Win32ConfigFormView::RunAside(const std::function<void()>& work) {
    // A manual-reset event stays set once signalled, so either of the two waits in
    // KeepMessagesUntil can see it, even if the work ends before the wait begins.
    const HANDLE done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Without an event there is nothing to wait on; the work then runs on this thread and the
    // windows stand still until it ends.
    if (done == nullptr) {
        work();
        return;
    }
    // Closes the event on every way out, an exception included.
    const std::unique_ptr<void, decltype(&::CloseHandle)> closed(done, &::CloseHandle);
    const HWND focus = ::GetFocus();
    RunBesideLoop(
        work, [done] { ::SetEvent(done); },
        [done, focus](const std::function<bool()>& /*over*/) {
            {
                // Disabled windows take no input: the operator cannot act behind the wait.
                const ThreadWindowsDisabled held(nullptr);
                KeepMessagesUntil(done);
            }
            // Comes after the block above has ended, as a disabled window cannot take the focus.
            // The window may have been destroyed while messages were dispatched, hence the test.
            if (focus != nullptr && ::IsWindow(focus) != FALSE) ::SetFocus(focus);
        });
}

// ---- showing -----------------------------------------------------------------

namespace {

// Carries the search through the single LPARAM of EnumThreadWindows; `found` points to the
// caller's vector, which must live until the enumeration returns.
struct EnabledWindows {
    HWND except;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectEnabled(HWND window, LPARAM data) {
    // Windows that are disabled already are not recorded, so the destructor does not enable them.
    // This lets uses nest: a RunAside inside ShowModal disables and restores the dialog alone, and
    // the host's windows stay disabled until the showing ends.
    auto& search = *reinterpret_cast<EnabledWindows*>(data);
    if (window != search.except && ::IsWindowEnabled(window) != FALSE)
        search.found->push_back(window);
    return TRUE;
}

}  // namespace

ThreadWindowsDisabled::ThreadWindowsDisabled(HWND except) {
    EnabledWindows search{except, &disabled_};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&search));
    // Done after the enumeration, so that the state of the windows does not change while they are
    // still being collected.
    for (HWND window : disabled_) ::EnableWindow(window, FALSE);
}

ThreadWindowsDisabled::~ThreadWindowsDisabled() {
    // Windows may have been destroyed while the others were held, so each handle is checked before
    // use.
    for (HWND window : disabled_)
        if (::IsWindow(window) != FALSE) ::EnableWindow(window, TRUE);
}

ModalResult Win32ConfigFormView::ShowModal() {
    return showing_.Run(*this);
}

void Win32ConfigFormView::Close(ModalResult result) {
    showing_.End(*this, result);
}

void Win32ConfigFormView::Open(const std::optional<ScreenPoint>& place) {
    woken_ = false;
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    POINT at{};
    if (place) {
        at = POINT{place->x, place->y};
    } else {
        // The first showing centres the dialog over the host's window: its
        // main form when the owner is a hidden application window.
        RECT area{};
        const HWND over =
            owner_ != nullptr && ::IsWindowVisible(owner_) == FALSE ? FindHostMainWindow() : owner_;
        if (over == nullptr || ::IsWindow(over) == FALSE || ::IsIconic(over) != FALSE ||
            ::GetWindowRect(over, &area) == FALSE)
            ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        at.x = std::max<LONG>(0, (area.left + area.right - (frame.right - frame.left)) / 2);
        at.y = std::max<LONG>(0, (area.top + area.bottom - (frame.bottom - frame.top)) / 2);
    }
    ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Modal to all of the host's windows, as its own library makes its modal
    // forms: the window given as owner may be a hidden application window
    // that owns the main form.
    hostWindows_.emplace(window_);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(Control(FormControl::ConsoleList));
}

void Win32ConfigFormView::RunUntilWoken() {
    MSG msg{};
    while (!woken_) {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The host is ending: its own loop must see the quit too.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (::IsDialogMessageA(window_, &msg) == FALSE) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

void Win32ConfigFormView::Wake() {
    woken_ = true;
    // Wakes the modal loop should it wait for the next message.
    ::PostMessageA(window_, WM_NULL, 0, 0);
}

ScreenPoint Win32ConfigFormView::Position() const {
    RECT now{};
    ::GetWindowRect(window_, &now);
    return ScreenPoint{now.left, now.top};
}

void Win32ConfigFormView::Dismiss() {
    // The host's windows are enabled again before the dialog hides, so that
    // they and not another program's become the active window.
    hostWindows_.reset();
    ::ShowWindow(window_, SW_HIDE);
}

}  // namespace ormisto::win32ui
