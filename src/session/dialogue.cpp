#include "session/dialogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "base/errors.h"
#include "base/text.h"
#include "console/frame.h"
#include "host/station_server.h"
#include "session/pacing.h"
#include "shell/event_log.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr int32_t kWaitTime = 20000;
constexpr int32_t kMessageTime = 3000;
constexpr double kUnlimited = 999999;
constexpr double kMaxDose = 1000;
constexpr std::size_t kPinLength = 4;
constexpr std::size_t kMaxDoseText = 6;


constexpr auto kGreeting = "   Здравствуйте!   \r  Поднесите  ключ"_cp;
constexpr auto kPinPrompt = "  Введите ПИН-код   \r  \x10 "_cp;
constexpr auto kPistolPrompt = "  ВЫБЕРИТЕ ВИД ГСМ  \r    \x1b  "_cp;
constexpr auto kPistolPromptEnd = "  \x1a  "_cp;
constexpr auto kLimitUnlimited = "Ваш лимит НЕОГРАНИЧ.\rНАБЕРИТЕ ДОЗУ "_cp;
constexpr auto kLimitIs = "Ваш лимит: "_cp;
constexpr auto kLimitDose = " л.\rНАБЕРИТЕ ДОЗУ "_cp;
constexpr auto kLimitExhausted = " Ваш лимит ИСЧЕРПАН\r"_cp;
constexpr auto kConfirmLitres = " л.\r"_cp;
constexpr auto kConfirmPrompt = " Подтвердите (ввод) "_cp;
constexpr auto kWrongPin = "  Неверный ПИН-код  \r"_cp;
constexpr auto kWrongKey = "   Неверный ключ    \r"_cp;
constexpr auto kKeyOrPinRefused = "  Неверный эл. ключ  \r    либо PIN-код"_cp;
constexpr auto kWrongPistol = "    Неверно указан  \rпистолет/ВИД ТОПЛИВА"_cp;
constexpr auto kOverLimit = " Превышение лимита \r"_cp;
constexpr auto kTooLarge = "  Слишком большой\r       заказ"_cp;
constexpr auto kTimeOut = "  Превышено время   \r      ОЖИДАНИЯ   "_cp;
constexpr auto kCancelled = "     Отменено!     \r "_cp;
constexpr auto kDispense = " Произведите отпуск \r"_cp;

bool IsDigitKey(int32_t code) {
    return code >= 1 && code <= 9;
}

// The key code of a "#" entry: the number in the (at most two) characters after the mark.
int32_t KeyCodeOf(const std::string& entry) {
    const std::string digits = entry.substr(1, 2);
    int32_t code = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (ec != std::errc() || end != digits.data() + digits.size())
        throw Exception("'" + digits + "' is not a valid integer value");
    return code;
}

}  // namespace

double DoseValue(std::string_view dose) {
    double value = 0;
    const auto [end, ec] = std::from_chars(dose.data(), dose.data() + dose.size(), value);
    return ec == std::errc() && end == dose.data() + dose.size() ? value : 0;
}

std::string FormatLimit(double limit) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, limit, std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
    if (text.starts_with("0."))
        text.erase(0, 1);
    else if (text.starts_with("-0."))
        text.erase(1, 1);
    return text;
}

Dialogue::Dialogue(TLUMRAList& table, StationConnection& server) : table_(table), server_(server) {}

// Sized on first use: the table may be loaded after the dialogue is made, but
// not changed while the line's thread runs.
Dialogue::Watch& Dialogue::WatchOf(int32_t i) {
    Console(i);  // throws for an index outside the table
    const auto index = static_cast<std::size_t>(i);
    if (index >= watches_.size()) watches_.resize(index + 1);
    return watches_[index];
}

StationConnection& Dialogue::Server() {
    // A server that was away when the line started, or went away since, is
    // reached again on the next remote call; failing that, the call itself
    // reports the error.
    if (!server_.Connected()) {
        try {
            server_.SetConnected(true);
        } catch (const std::exception&) {
        }
    }
    return server_;
}

std::optional<int32_t> Dialogue::CheckKey(const TLUMRA& c) {
    const auto r = CheckButton(Server(), table_.VidOpl, c.IButton, c.Pin);
    if (!r) server_.LinkWatch().CustomerRefused();
    return r;
}

double Dialogue::QueryLimitFor(int32_t i, const TLUMRA& c) {
    const int32_t limit =
        QueryLimit(Server(), table_.VidOpl, c.IButton, table_.PistolGSM(i, c.Pistol));
    if (limit == 0) server_.LinkWatch().CustomerRefused();
    return limit;
}

void Dialogue::Draw(int32_t i, TLUMRA& c, std::string text) {
    c.Tablo = std::move(text);
    WatchOf(i).screens.Drawn(c.State);
}

void Dialogue::Close(int32_t i, TLUMRA& c, std::string_view text) {
    c.State = ssMessage;
    Draw(i, c, std::string(text));
}

void Dialogue::BeginExchange(int32_t i) {
    if (table_.ApplyEndOfTransaction(i)) WatchOf(i).screens.Drawn(ssMessage);
    WatchOf(i).screens.FrameSent();
}

void Dialogue::EndExchange(int32_t i, bool answered) {
    WatchOf(i).screens.ExchangeEnded(answered);
}

void Dialogue::OpenSession(int32_t i, const std::string& key) {
    TLUMRA& c = Console(i);
    ResetSession(i);
    c.IButton = key;
    SetState(i, c.QPI ? ssPin : c.QNP ? ssPistol : ssDose);
    LogNoThrow(std::string("Подключен iButton: "_cp) + key);
    c.OrderMsg->Clear();
}

void Dialogue::ResetSession(int32_t i) {
    TLUMRA& c = Console(i);
    SetState(i, ssGreeting);
    c.Pin.clear();
    c.IButton.clear();
    c.Pistol = 1;
    c.Limit = 0;
    c.Dose = "0";
    c.Cursor = 0;
    c.WaitTimer = kWaitTime;
    c.OrderMsg->Clear();
}

// Only a real answer of 0 or more accepts key and PIN: an answer that could
// not be had is a refusal, never a pass.
bool Dialogue::CheckPinOrClose(int32_t i, TLUMRA& c) {
    const std::optional<int32_t> r = CheckKey(c);
    if (r == -2)
        Close(i, c, kWrongPin);
    else if (r == -1)
        Close(i, c, kWrongKey);
    else if (!r || *r < 0)
        Close(i, c, kKeyOrPinRefused);
    return c.State != ssMessage;
}

// A dose is compared by its value: "0." or "0.0" orders nothing, like "0".
bool Dialogue::CheckDoseOrClose(int32_t i, TLUMRA& c) {
    if (!(DoseValue(c.Dose) > 0)) return false;
    if (c.Dose.ends_with('.')) c.Dose += '0';
    if (!LoadLimitOrClose(i, c)) return false;
    if (DoseValue(c.Dose) > c.Limit) {
        Close(i, c, kOverLimit);
        return false;
    }
    return true;
}

bool Dialogue::LoadLimitOrClose(int32_t i, TLUMRA& c) {
    const std::optional<int32_t> r = CheckKey(c);
    if (!r || *r < 0) {
        Close(i, c, kKeyOrPinRefused);
        return false;
    }
    c.Limit = QueryLimitFor(i, c);
    return true;
}

void Dialogue::SetState(int32_t i, uint8_t next) {
    TLUMRA& c = Console(i);
    // Moving to the closing text never asks the server.
    if (next != ssMessage) {
        if (c.State == ssPin && !CheckPinOrClose(i, c)) return;
        if (c.State == ssDose && (next == ssConfirm || next == ssDispense) &&
            !CheckDoseOrClose(i, c))
            return;
    }
    switch (next) {
        case ssPin:
            c.Pin.clear();
            break;
        case ssDose:
            if (!LoadLimitOrClose(i, c)) return;
            break;
        case ssDispense:
            if (!StartDispensing(i, static_cast<uint8_t>(c.Kol), c.Pistol, c.IButton,
                                 DoseValue(c.Dose)))
                return;
            WatchOf(i).dispensingSince = std::chrono::steady_clock::now();
            break;
        default:
            break;
    }
    c.State = next;
}

void Dialogue::UpdateSession(int32_t i) {
    TLUMRA& c = Console(i);
    if (c.State >= ssPin && c.State <= ssConfirm) c.WaitTimer -= kCycleTime;
    if (c.WaitTimer <= 0) Close(i, c, kTimeOut);
    try {
        DrawScreen(i, c);
    } catch (const std::exception& e) {
        LogNoThrow(std::string("ошибка протокола: "_cp) + e.what());
    }
}

void Dialogue::DrawScreen(int32_t i, TLUMRA& c) {
    switch (c.State) {
        case ssGreeting:
            Draw(i, c, std::string(kGreeting));
            c.Cursor = kNoCursor;
            break;
        case ssPin:
            DrawPin(i, c);
            // Four digits submit the PIN without Enter.
            if (c.Pin.size() >= kPinLength) SubmitPin(i, c);
            break;
        case ssPistol:
            DrawPistol(i, c);
            break;
        case ssDose:
            DrawDose(i, c);
            break;
        case ssConfirm:
            DrawConfirm(i, c);
            break;
        case ssDispense:
            DrawDispensing(i, c);
            GiveUpDispensingAfterBound(i, c);
            break;
        case ssMessage:
            CountDownMessage(i, c);
            break;
        case ssHangUp:
            GiveUpDispensingAfterBound(i, c);
            break;
        default:
            break;
    }
}

void Dialogue::DrawPin(int32_t i, TLUMRA& c) {
    Draw(i, c, std::string(kPinPrompt) + std::string(c.Pin.size(), '*'));
    c.Cursor = static_cast<uint8_t>(24 + std::min(c.Pin.size(), std::size_t{15}));
}

// The screens of the nozzle and the dose change only with an answer taken in.
void Dialogue::DrawPistol(int32_t i, TLUMRA& c) {
    if (c.OrderMsg->Status == TOrderMsg::kCleared) return;
    Draw(
        i, c,
        std::string(kPistolPrompt) + table_.PistolGSM(i, c.Pistol) + std::string(kPistolPromptEnd));
    c.Cursor = kNoCursor;
}

void Dialogue::DrawDose(int32_t i, TLUMRA& c) {
    if (c.OrderMsg->Status == TOrderMsg::kCleared) return;
    if (c.Dose.size() > kMaxDoseText) c.Dose.pop_back();
    if (c.Limit > kUnlimited)
        Draw(i, c, std::string(kLimitUnlimited) + c.Dose);
    else if (c.Limit >= 0)
        Draw(i, c, std::string(kLimitIs) + FormatLimit(c.Limit) + std::string(kLimitDose) + c.Dose);
    else
        Close(i, c, kLimitExhausted);
    c.Cursor = static_cast<uint8_t>(34 + c.Dose.size());
}

void Dialogue::DrawConfirm(int32_t i, TLUMRA& c) {
    Draw(i, c,
         "   " + table_.PistolGSM(i, c.Pistol) + ": " + c.Dose + std::string(kConfirmLitres) +
             std::string(kConfirmPrompt));
    c.Cursor = kNoCursor;
}

void Dialogue::DrawDispensing(int32_t i, TLUMRA& c) {
    Draw(i, c, std::string(kDispense));
    c.Cursor = kNoCursor;
}

void Dialogue::CountDownMessage(int32_t i, TLUMRA& c) {
    c.Cursor = kNoCursor;
    c.MsgTimer -= kCycleTime;
    if (c.MsgTimer > 0) return;
    SetState(i, ssGreeting);
    c.OrderMsg->Clear();
    c.MsgTimer = kMessageTime;
    ResetSession(i);
}

// The host ends a dispensing with EndTransEx; when that never comes (the
// dispenser was never started, or the host lost the transaction), the console
// must not stay taken for good.
void Dialogue::GiveUpDispensingAfterBound(int32_t i, TLUMRA& c) {
    const auto bound = GetSessionPacing().dispensingBound;
    const auto since = std::chrono::steady_clock::now() - WatchOf(i).dispensingSince;
    if (since < bound) return;
    LogNoThrow(std::string("нет завершения отпуска колонка "_cp) + std::to_string(c.Kol) +
               std::string(" за "_cp) +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
               std::string(" с, пульт освобождён"_cp));
    Close(i, c, kTimeOut);
}

// Keys are applied in the order they were pressed, and only while the session
// is still in the state whose screen the customer saw when pressing them: a
// key that answers a screen already gone (a second Enter, the digit after an
// Enter in the same answer) is dropped.
void Dialogue::ProcessKeys(int32_t i) {
    TLUMRA& c = Console(i);
    if (c.State == ssGreeting || c.State == ssMessage) return;
    TOrderMsg& q = *c.OrderMsg;
    if (q.Queue.empty()) return;
    const uint8_t screen = WatchOf(i).screens.KeysPressedUnder();
    // Entries are applied from a copy: a step may clear the queue under us.
    const std::vector<std::string> entries = q.Queue;
    for (const auto& entry : entries) {
        if (!entry.starts_with('#')) continue;
        c.WaitTimer = kWaitTime;
        const int32_t code = KeyCodeOf(entry);
        if (c.State == screen) ApplyKey(i, c, code);
    }
    q.Clear();
}

void Dialogue::ApplyKey(int32_t i, TLUMRA& c, int32_t code) {
    if (code == kStop) {
        if (c.State == ssDispense || c.State == ssHangUp)
            StopKey(i, c);
        else
            Close(i, c, kCancelled);
        return;
    }
    if (code == kEnter) {
        EnterKey(i, c);
        return;
    }
    switch (c.State) {
        case ssPin:
            PinKey(i, c, code);
            break;
        case ssPistol:
            PistolKey(i, c, code);
            break;
        case ssDose:
            DoseKey(i, c, code);
            break;
        case ssConfirm:
            if (code == kCancel) SetState(i, ssDose);
            break;
        default:
            break;
    }
}

void Dialogue::EnterKey(int32_t i, TLUMRA& c) {
    switch (c.State) {
        case ssPin:
            SubmitPin(i, c);
            break;
        case ssPistol:
            if (c.Pistol >= 1 && c.Pistol <= 4)
                SetState(i, ssDose);
            else
                Close(i, c, kWrongPistol);
            break;
        case ssDose:
            if (DoseValue(c.Dose) > kMaxDose)
                Close(i, c, kTooLarge);
            else
                SetState(i, c.QCF ? ssConfirm : ssDispense);
            break;
        case ssConfirm:
            SetState(i, ssDispense);
            break;
        default:
            break;
    }
}

void Dialogue::SubmitPin(int32_t i, TLUMRA& c) {
    if (c.Pin.size() != kPinLength) {
        Close(i, c, kWrongPin);
        return;
    }
    SetState(i, c.QNP ? ssPistol : ssDose);
    c.OrderMsg->Clear();
}

void Dialogue::PinKey(int32_t i, TLUMRA& c, int32_t code) {
    if (IsDigitKey(code)) c.Pin += static_cast<char>('0' + code);
    if (code == kDigit0) c.Pin += '0';
    if (code != kCancel) return;
    if (!c.Pin.empty())
        c.Pin.clear();
    else
        Close(i, c, kCancelled);
}

void Dialogue::PistolKey(int32_t i, TLUMRA& c, int32_t code) {
    if (IsDigitKey(code)) {
        const int32_t slot = table_.PistolSlot(i, code);
        if (slot <= 9 && !c.Pistols[static_cast<std::size_t>(slot)].GSM.empty())
            c.Pistol = static_cast<uint8_t>(code);
    }
    if (code == kLeft) c.Pistol = static_cast<uint8_t>(table_.PrevPistol(i, c.Pistol));
    if (code == kRight) c.Pistol = static_cast<uint8_t>(table_.NextPistol(i, c.Pistol));
    if (code == kCancel) {
        if (c.QPI)
            SetState(i, ssPin);
        else
            Close(i, c, kCancelled);
    }
}

void Dialogue::DoseKey(int32_t i, TLUMRA& c, int32_t code) {
    if (IsDigitKey(code)) {
        const char digit = static_cast<char>('0' + code);
        if (c.Dose == "0")
            c.Dose = std::string(1, digit);
        else
            c.Dose += digit;
    }
    if (code == kDigit0 && !c.Dose.empty() && DoseValue(c.Dose) > 0) c.Dose += '0';
    if ((code == kLeft || code == kRight) && c.Dose.find('.') == std::string::npos) c.Dose += '.';
    // A fourth digit before the point is taken as the first decimal.
    if (DoseValue(c.Dose) > kMaxDose && c.Dose.find('.') == std::string::npos)
        c.Dose = c.Dose.substr(0, 3) + "." + c.Dose.back();
    if (code != kCancel) return;
    if (c.Dose != "0")
        c.Dose = "0";
    else if (c.QNP)
        SetState(i, ssPistol);
    else if (c.QPI)
        SetState(i, ssPin);
    else
        Close(i, c, kCancelled);
}

}  // namespace ormisto
