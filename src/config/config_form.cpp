#include "config/config_form.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "base/alert.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "config/window_library.h"
#include "model/console_table.h"
#include "serial/present_ports.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kNozzleListError = "Ошибка получения списка пистолетов: "_cp;
constexpr std::string_view kDialogErrorLog = "Ошибка окна настройки: "_cp;
constexpr std::string_view kErrorCaption = "Ormisto";
constexpr std::string_view kStationConfigError = "Ошибка получения конфигурации АЗС: "_cp;
constexpr std::string_view kReadError = "Ошибка чтения настроек: "_cp;
constexpr std::string_view kSaveError = "Ошибка записи настроек: "_cp;
constexpr std::string_view kRestartError = "Ошибка перезапуска пультов: "_cp;
constexpr std::string_view kBadPaymentKind = "ID вида оплаты должен быть числом, а не \""_cp;
constexpr std::string_view kBadDeviceNumber = "№ устройства должен быть от 0 до 255, а не "_cp;
constexpr std::string_view kAddHint = "Добавить пульт"_cp;
constexpr std::string_view kAddHintFull = "Пультов не может быть больше 21"_cp;

std::string Concat(std::string_view a, std::string_view b) {
    return std::string(a) + std::string(b);
}

// Two consoles at one address: the line would run two dialogues on one
// keypad. Consoles are named by their rows, counted from 1 as the list shows.
std::string SharedAddressText(std::size_t one, std::size_t other, const ConsoleConfig& at) {
    const auto [first, second] = std::minmax(one, other);
    return Concat("У пультов "_cp, std::to_string(first + 1)) +
           Concat(" и "_cp, std::to_string(second + 1)) +
           Concat(" одни и те же порт COM"_cp, std::to_string(at.Com)) +
           Concat(" и № устройства "_cp, std::to_string(at.Num)) +
           std::string(": задайте одному из них другой № устройства"_cp);
}

// The station link's failures in the operator's words; the technical detail
// follows in brackets for whoever reads the log.
std::string ImportFailureText(const std::exception& e) {
    const std::string detail = e.what();
    if (dynamic_cast<const EStationConfig*>(&e) != nullptr) return detail;  // worded so already
    if (dynamic_cast<const EStationLinkError*>(&e) != nullptr)
        return Concat("нет связи с сервером АЗС ("_cp, detail) + ")";
    if (dynamic_cast<const EStationServerError*>(&e) != nullptr)
        return Concat("сервер АЗС ответил ошибкой: "_cp, detail);
    return Concat("неверный ответ сервера АЗС ("_cp, detail) + ")";
}

std::string SaveFailureText(const std::exception& e) {
    const std::string detail = e.what();
    if (dynamic_cast<const EInOutError*>(&e) != nullptr)
        return Concat("файл cnf.INI не удалось записать ("_cp, detail) + ")";
    if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr)
        return Concat("недопустимое значение ("_cp, detail) + ")";
    return detail;
}

// Text typed or pasted into a one-line editor reaches the model without line
// breaks: in cnf.INI a line break would end the value and start a key.
std::string OneLine(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// The wait cursor for as long as the scope lasts.
class Busy {
  public:
    explicit Busy(ConfigFormView& view) : view_(view) { view_.SetBusy(true); }
    ~Busy() { view_.SetBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    ConfigFormView& view_;
};

// Runs the action when the scope ends, however it ends.
template <typename Action>
class AtScopeEnd {
  public:
    explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

  private:
    Action action_;
};

}  // namespace

// While the dialog writes its own controls, the change notifications the
// window sends back are not the operator's and run no handler. Nested writes
// keep the mark until the outermost one ends.
class ConfigForm::Writing {
  public:
    explicit Writing(ConfigForm& form) : form_(form), outer_(!form.writing_) {
        form_.writing_ = true;
    }
    ~Writing() {
        if (outer_) form_.writing_ = false;
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

  private:
    ConfigForm& form_;
    bool outer_;
};

ConfigForm::ConfigForm(std::unique_ptr<ConfigFormView> view, ConsoleRestart& restart,
                       HostFuelCatalogue& fuels, StationLinkWatch& link, LogSink& log)
    : view_(std::move(view)),
      import_(view_->PaymentKinds(), view_->PaymentKindId(), fuels, link),
      restart_(restart),
      log_(log) {
    view_->SetHandlers(this);
}

ConfigForm::~ConfigForm() {
    DetachFromHostMenu();
    view_->SetHandlers(nullptr);
}

void ConfigForm::AttachToHostMenu(WindowLibrary& library) {
    const std::unique_ptr<HostMenu> menu = library.MainMenu();
    if (!menu) return;
    menuItem_ = InstallMenu(*menu, [this] {
        try {
            ShowDialog();
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    });
    if (menuItem_) menuLibrary_ = &library;
}

void ConfigForm::DetachFromHostMenu() noexcept {
    if (!menuItem_ || menuLibrary_ == nullptr) return;
    try {
        // The host may have taken its menu down already; the item went with it.
        if (const std::unique_ptr<HostMenu> menu = menuLibrary_->MainMenu())
            UninstallMenu(*menu, menuItem_);
    } catch (const std::exception& e) {
        ReportDialogError(log_, e.what());
    }
    menuItem_ = {};
    menuLibrary_ = nullptr;
}

void ConfigForm::ShowDialog() {
    // The item can be chosen again only from inside the modal showing (a host
    // menu driven by a timer, say); one showing at a time.
    if (showing_ || withdrawn_) return;
    showing_ = true;
    const AtScopeEnd done([this] {
        Settings.reset();
        showing_ = false;
    });
    Settings = std::make_unique<SettingsModel>(view_->ConsoleList(), view_->SpeedList(),
                                               view_->PaymentKindId(), log_);
    try {
        const Writing writing(*this);
        Settings->LoadFromIni();
    } catch (const std::exception& e) {
        throw Exception(Concat(kReadError, e.what()));
    }
    PrepareShowing();
    // Withdrawn while the station's configuration was being read.
    if (withdrawn_) return;
    view_->ShowModal();
}

void ConfigForm::Withdraw() {
    withdrawn_ = true;
    if (showing_) view_->Close(ModalResult::Cancel);
}

void ConfigForm::PrepareShowing() {
    {
        // Adapters come and go between showings.
        const Writing writing(*this);
        view_->SetExtraPorts(PresentComPorts(kFixedPortEntries));
    }
    try {
        const Writing writing(*this);
        ImportStation();
    } catch (const std::exception& e) {
        throw Exception(Concat(kStationConfigError, ImportFailureText(e)));
    }
    FillList();
    Enable(FormButton::Ok, false);
}

// The remote call runs aside: the host's window stays alive while the station
// server takes its time (up to the call's bound).
void ConfigForm::ImportStation() {
    const Busy busy(*view_);
    import_.LoadStationConfig([this](const std::function<void()>& work) { view_->RunAside(work); });
}

void ConfigForm::FillList() {
    {
        const Writing writing(*this);
        Settings->FillList();
    }
    UpdateAddButton();
    LoadSelectedConsole();
}

void ConfigForm::UpdateAddButton() {
    // Consoles past the 21st would be saved but never read back: never polled,
    // and erased by the next save.
    const bool room = static_cast<int>(Settings->Consoles.size()) < kMaxConsoles;
    Enable(FormButton::Add, room);
    view_->SetButtonHint(FormButton::Add, room ? kAddHint : kAddHintFull);
}

void ConfigForm::LoadSelectedConsole() {
    const int selected = view_->ConsoleList().SelectedIndex();
    if (selected >= 0) LoadConsole(selected);
}

void ConfigForm::ConsoleSelected(int item) {
    if (writing_ || !Settings) return;
    if (view_->ConsoleList().SelectedIndex() < 0 || item < 0) return;
    LoadConsole(item);
}

void ConfigForm::LoadConsole(int index) {
    if (index < 0 || index >= static_cast<int>(Settings->Consoles.size())) return;
    const ConsoleConfig console = Settings->Consoles[static_cast<std::size_t>(index)];
    const int32_t dispenserBefore = view_->Dispenser();
    {
        const Writing writing(*this);
        // A port above 10 shows as its number, listed or not.
        if (console.Com <= kFixedPortEntries)
            view_->SetPortEntry(console.Com);
        else
            view_->SetPortText(std::to_string(console.Com));
        view_->SetDeviceNumber(console.Num);
        view_->SetDispenser(console.Dispenser);
    }
    // A new dispenser number proposes that dispenser's nozzles first; the
    // console's own nozzles then replace them below.
    if (view_->Dispenser() != dispenserBefore) ShowDispenserNozzles();
    const Writing writing(*this);
    view_->SetPrompt(PromptBox::Pin, console.AskPin);
    view_->SetPrompt(PromptBox::Nozzle, console.AskNozzle);
    view_->SetPrompt(PromptBox::Confirm, console.AskConfirmation);
    ClearNozzleGrid();
    for (int row = 0; row < kGridRows; ++row) {
        const Nozzle& nozzle = console.Nozzles[static_cast<std::size_t>(row)];
        view_->SetCell(row, 0, std::to_string(nozzle.Number));
        view_->SetCell(row, 1, nozzle.Fuel);
    }
    Enable(FormButton::Apply, false);
}

void ConfigForm::DispenserChanged() {
    if (writing_) return;
    ShowDispenserNozzles();
}

void ConfigForm::ShowDispenserNozzles() {
    try {
        const Writing writing(*this);
        for (int row = 0; row < kGridRows; ++row) {
            view_->SetCell(row, 0, "");
            view_->SetCell(row, 1, "");
        }
        ImportStation();
        // A station without dispensers leaves the editor at 1 with nothing to
        // propose: its range never becomes empty.
        const int32_t dispensers = import_.LastDispenserIndex + 1;
        view_->SetDispenserRange(1, std::max<int32_t>(dispensers, 1));
        const int32_t k = view_->Dispenser();
        if (k >= 1 && k <= dispensers) {
            const StationDispenser& dispenser = import_.Dispensers[static_cast<std::size_t>(k - 1)];
            const int shown = std::min<int>(dispenser.Count, kGridRows);
            for (int n = 1; n <= shown; ++n) {
                view_->SetCell(n - 1, 0, std::to_string(n));
                view_->SetCell(n - 1, 1, dispenser.Nozzles[static_cast<std::size_t>(n - 1)].Name);
            }
        }
        Enable(FormButton::Apply, true);
    } catch (const std::exception& e) {
        log_.Write(std::string(kNozzleListError) + e.what());
        // The operator waited at the window for this; he sees why the grid is empty.
        ShowErrorQuietly(Concat(kNozzleListError, ImportFailureText(e)));
    }
}

void ConfigForm::ClearNozzleGrid() {
    const Writing writing(*this);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column) view_->SetCell(row, column, "");
}

ConsoleEditorValues ConfigForm::ReadEditors() const {
    ConsoleEditorValues values;
    values.PortText = OneLine(view_->PortText());
    values.Num = view_->DeviceNumber();
    values.Dispenser = view_->Dispenser();
    values.AskPin = view_->Prompt(PromptBox::Pin);
    values.AskNozzle = view_->Prompt(PromptBox::Nozzle);
    values.AskConfirmation = view_->Prompt(PromptBox::Confirm);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
            values.Nozzles[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                OneLine(view_->Cell(row, column));
    return values;
}

void ConfigForm::SetConsoleClicked() {
    if (!Settings) return;
    const int selected = view_->ConsoleList().SelectedIndex();
    if (selected < 0) return;
    const ConsoleEditorValues values = ReadEditors();
    // The device number is one byte on the line: a larger one is refused, never
    // cut to its low 8 bits.
    if (values.Num < 0 || values.Num > kMaxDeviceNumber) {
        ShowErrorQuietly(Concat(kBadDeviceNumber, std::to_string(values.Num)));
        return;
    }
    if (const auto other = Settings->OtherAtAddress(selected, values)) {
        ShowErrorQuietly(SharedAddressText(static_cast<std::size_t>(selected), *other,
                                           Settings->Consoles[*other]));
        return;
    }
    // Typed port text that names no port leaves the console's port as it was
    // (SettingsModel::PortFromBox); the editors then show the stored one again.
    Settings->UpdateConsole(selected, values);
    FillList();
    Enable(FormButton::Ok, true);
}

void ConfigForm::AddConsoleClicked() {
    if (!Settings || static_cast<int>(Settings->Consoles.size()) >= kMaxConsoles) return;
    Settings->AddConsole();
    FillList();
    Enable(FormButton::Ok, true);
}

void ConfigForm::DeleteConsoleClicked() {
    if (!Settings) return;
    ConsoleListView& list = view_->ConsoleList();
    const int rows = list.RowCount();
    if (rows == 0) return;
    const int selected = list.SelectedIndex();
    if (selected >= 0) {
        Settings->DeleteConsole(selected);
        // Removing the last row moves the selection to the row before it, so
        // that the editors never go on showing a console that is gone.
        if (selected == rows - 1 && rows > 1) {
            const Writing writing(*this);
            list.SetSelectedIndex(selected - 1);
        }
    }
    FillList();
    Enable(FormButton::Ok, true);
}

void ConfigForm::ConsoleEdited() {
    if (writing_) return;
    Enable(FormButton::Apply, true);
}

void ConfigForm::LineSpeedChanged() {
    if (writing_) return;
    Enable(FormButton::Ok, true);
}

void ConfigForm::PaymentKindIdTyped() {
    if (writing_) return;
    {
        // The list follows a typed id as the id follows a choice in the list.
        const Writing writing(*this);
        StationImport::SelectKindOfId(view_->PaymentKinds(), view_->PaymentKindId().Text());
    }
    Enable(FormButton::Ok, true);
}

void ConfigForm::PaymentKindChosen() {
    if (writing_) return;
    PaymentKindChoiceView& kinds = view_->PaymentKinds();
    const int chosen = kinds.SelectedIndex();
    if (chosen < 0) return;
    const std::string id = std::to_string(kinds.EntryId(chosen));
    if (view_->PaymentKindId().Text() == id) return;
    {
        const Writing writing(*this);
        view_->PaymentKindId().SetText(id);
    }
    Enable(FormButton::Ok, true);
}

void ConfigForm::SaveClicked() {
    if (!Settings) {
        view_->Close(ModalResult::Ok);
        return;
    }
    // What the readers would take as the default kind is refused before it is
    // written; the operator corrects it in the open dialog.
    if (!PaymentKindIdIsNumber()) {
        ShowErrorQuietly(Concat(kBadPaymentKind, view_->PaymentKindId().Text()) + "\"");
        return;
    }
    // A file loaded with such a pair, written by hand, is mended here first.
    if (const auto pair = Settings->SharedAddress()) {
        ShowErrorQuietly(
            SharedAddressText(pair->first, pair->second, Settings->Consoles[pair->first]));
        return;
    }
    try {
        Settings->SaveToIni();
    } catch (const std::exception& e) {
        // The dialog stays open with the edits: once the cause is mended a
        // second "Применить" saves them. Nothing was restarted.
        ReportError(Concat(kSaveError, SaveFailureText(e)));
        return;
    }
    view_->Close(ModalResult::Ok);
    try {
        const Busy busy(*view_);
        restart_.RestartConsoles();
    } catch (const std::exception& e) {
        ReportError(Concat(kRestartError, e.what()));
    }
}

bool ConfigForm::PaymentKindIdIsNumber() const {
    return IniFile::ParseInteger(view_->PaymentKindId().Text()).has_value();
}

void ConfigForm::ShowErrorQuietly(std::string_view text) noexcept {
    try {
        view_->ShowError(text);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the refusal itself stands
    }
}

// One box: the view's, over the dialog or the host's main form.
void ConfigForm::ReportError(std::string_view text) noexcept {
    LogDialogError(log_, text);
    ShowErrorQuietly(text);
}

void ConfigForm::Enable(FormButton button, bool enabled) {
    const Writing writing(*this);
    view_->SetButtonEnabled(button, enabled);
}

void LogDialogError(LogSink& log, std::string_view message) noexcept {
    try {
        log.Write(std::string(kDialogErrorLog) + std::string(message));
    } catch (...) {  // NOLINT(bugprone-empty-catch): no memory left even for the record
    }
}

void ReportDialogError(LogSink& log, std::string_view message) noexcept {
    LogDialogError(log, message);
    try {
        ShowErrorBox(kErrorCaption, message);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nowhere left to report to
    }
}

namespace {

template <class Call>
void CallReported(ConfigFormHandlers& handlers, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        handlers.ReportError(e.what());
    }
}

}  // namespace

void CallHandler(ConfigFormHandlers& handlers, void (ConfigFormHandlers::*handler)()) {
    CallReported(handlers, [&handlers, handler] { (handlers.*handler)(); });
}

void CallSelectionHandler(ConfigFormHandlers& handlers, int item) {
    CallReported(handlers, [&handlers, item] { handlers.ConsoleSelected(item); });
}

}  // namespace ormisto
