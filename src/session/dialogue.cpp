#include "session/dialogue.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "base/errors.h"
#include "base/text.h"
#include "host/station_server.h"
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

enum KeyCode : int32_t {
    kDigit0 = 10,
    kLeft = 11,
    kRight = 12,
    kStop = 13,
    kCancel = 14,
};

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

int32_t Dialogue::CheckKey(const TLUMRA& c) {
    return CheckButton(Server(), table_.VidOpl, c.IButton, c.Pin).value_or(-1);
}

double Dialogue::QueryLimitFor(int32_t i, const TLUMRA& c) {
    return QueryLimit(Server(), table_.VidOpl, c.IButton, table_.PistolGSM(i, c.Pistol));
}

void Dialogue::Close(TLUMRA& c, std::string_view text) {
    c.State = ssMessage;
    c.Tablo = std::string(text);
}

void Dialogue::Cancel(int32_t i, TLUMRA& c) {
    c.Tablo = std::string(kCancelled);
    SetState(i, ssMessage);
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

bool Dialogue::PassesKeyCheck(TLUMRA& c) {
    const int32_t r = CheckKey(c);
    if (r == -2) Close(c, kWrongPin);
    if (r == -1) Close(c, kWrongKey);
    return r != -2 && r != -1;
}

bool Dialogue::AcceptsDose(int32_t i, TLUMRA& c) {
    if (c.Dose == "0") return false;
    if (c.Dose.ends_with('.')) c.Dose += '0';
    if (CheckKey(c) < 0) {
        Close(c, kKeyOrPinRefused);
        return false;
    }
    c.Limit = QueryLimitFor(i, c);
    if (DoseValue(c.Dose) > c.Limit) {
        Close(c, kOverLimit);
        return false;
    }
    return true;
}

bool Dialogue::LoadsLimit(int32_t i, TLUMRA& c) {
    if (CheckKey(c) < 0) {
        Close(c, kKeyOrPinRefused);
        return false;
    }
    c.Limit = QueryLimitFor(i, c);
    return true;
}

void Dialogue::SetState(int32_t i, uint8_t next) {
    TLUMRA& c = Console(i);
    // Moving to the closing text never asks the server.
    if (next != ssMessage) {
        if (c.State == ssPin && !PassesKeyCheck(c)) return;
        if (c.State == ssDose && (next == ssConfirm || next == ssDispense) && !AcceptsDose(i, c))
            return;
    }
    switch (next) {
        case ssPin:
            c.Pin.clear();
            break;
        case ssDose:
            if (!LoadsLimit(i, c)) return;
            break;
        case ssDispense:
            if (!StartDispensing(i, static_cast<uint8_t>(c.Kol), c.Pistol, c.IButton,
                                 DoseValue(c.Dose)))
                return;
            break;
        default:
            break;
    }
    c.State = next;
}

void Dialogue::UpdateSession(int32_t i) {
    TLUMRA& c = Console(i);
    if (c.State >= ssPin && c.State <= ssConfirm) c.WaitTimer -= kCycleTime;
    if (c.WaitTimer <= 0) {
        c.Tablo = std::string(kTimeOut);
        SetState(i, ssMessage);
    }
    try {
        ShowState(i, c);
    } catch (const std::exception& e) {
        LogNoThrow(std::string("ошибка протокола: "_cp) + e.what());
    }
}

void Dialogue::ShowState(int32_t i, TLUMRA& c) {
    switch (c.State) {
        case ssGreeting:
            c.Tablo = std::string(kGreeting);
            c.Cursor = 255;
            break;
        case ssPin:
            ShowPin(i, c);
            break;
        case ssPistol:
            ShowPistol(i, c);
            break;
        case ssDose:
            ShowDose(i, c);
            break;
        case ssConfirm:
            ShowConfirm(i, c);
            break;
        case ssDispense:
            c.Tablo = std::string(kDispense);
            c.Cursor = 255;
            break;
        case ssMessage:
            ShowMessage(i, c);
            break;
        default:
            break;
    }
}

void Dialogue::ShowPin(int32_t i, TLUMRA& c) {
    TOrderMsg& q = *c.OrderMsg;
    if (q.Status == TOrderMsg::kCleared || q.Status == TOrderMsg::kTakenIn) {
        // Four digits submit the PIN without Enter.
        if (c.Pin.size() >= kPinLength) q.Status = TOrderMsg::kClosed;
        c.Tablo = std::string(kPinPrompt) + std::string(c.Pin.size(), '*');
        c.Cursor = static_cast<uint8_t>(24 + c.Pin.size());
    }
    if (q.Status != TOrderMsg::kClosed) return;
    if (c.Pin.size() == kPinLength) {
        SetState(i, c.QNP ? ssPistol : ssDose);
        q.Clear();
    } else {
        c.Tablo = std::string(kWrongPin);
        SetState(i, ssMessage);
    }
}

void Dialogue::ShowPistol(int32_t i, TLUMRA& c) {
    TOrderMsg& q = *c.OrderMsg;
    if (q.Status == TOrderMsg::kTakenIn) {
        c.Tablo = std::string(kPistolPrompt) + table_.PistolGSM(i, c.Pistol) +
                  std::string(kPistolPromptEnd);
        c.Cursor = 255;
    }
    if (q.Status != TOrderMsg::kClosed) return;
    if (c.Pistol >= 1 && c.Pistol <= 4) {
        SetState(i, ssDose);
        q.Clear();
    } else {
        c.Tablo = std::string(kWrongPistol);
        SetState(i, ssMessage);
    }
}

void Dialogue::ShowDose(int32_t i, TLUMRA& c) {
    TOrderMsg& q = *c.OrderMsg;
    if (q.Status == TOrderMsg::kTakenIn) {
        if (c.Dose.size() > kMaxDoseText) c.Dose.pop_back();
        if (c.Limit > kUnlimited) {
            c.Tablo = std::string(kLimitUnlimited) + c.Dose;
        } else if (c.Limit >= 0) {
            c.Tablo =
                std::string(kLimitIs) + FormatLimit(c.Limit) + std::string(kLimitDose) + c.Dose;
        } else {
            c.Tablo = std::string(kLimitExhausted);
            SetState(i, ssMessage);
        }
        c.Cursor = static_cast<uint8_t>(34 + c.Dose.size());
    }
    if (q.Status != TOrderMsg::kClosed) return;
    if (DoseValue(c.Dose) > kMaxDose) {
        c.Tablo = std::string(kTooLarge);
        SetState(i, ssMessage);
        return;
    }
    SetState(i, c.QCF ? ssConfirm : ssDispense);
    q.Clear();
}

void Dialogue::ShowConfirm(int32_t i, TLUMRA& c) {
    c.Tablo = "   " + table_.PistolGSM(i, c.Pistol) + ": " + c.Dose + std::string(kConfirmLitres) +
              std::string(kConfirmPrompt);
    c.Cursor = 255;
    if (c.OrderMsg->Status == TOrderMsg::kClosed) {
        SetState(i, ssDispense);
        c.OrderMsg->Clear();
    }
}

void Dialogue::ShowMessage(int32_t i, TLUMRA& c) {
    c.Cursor = 255;
    c.MsgTimer -= kCycleTime;
    if (c.MsgTimer > 0) return;
    SetState(i, ssGreeting);
    c.OrderMsg->Clear();
    c.MsgTimer = kMessageTime;
    ResetSession(i);
}

void Dialogue::ProcessKeys(int32_t i) {
    TLUMRA& c = Console(i);
    if (c.State == ssGreeting || c.State == ssMessage) return;
    TOrderMsg& q = *c.OrderMsg;
    if (q.Queue.empty()) return;
    // Entries are applied from a copy: a step may clear the queue under us.
    const std::vector<std::string> entries = q.Queue;
    for (const auto& entry : entries) {
        if (!entry.starts_with('#')) continue;
        c.WaitTimer = kWaitTime;
        ApplyKey(i, c, KeyCodeOf(entry));
    }
    q.Clear();
}

void Dialogue::ApplyKey(int32_t i, TLUMRA& c, int32_t code) {
    if (code == kStop) {
        if (c.State == ssDispense || c.State == ssHangUp)
            StopKey(i, c);
        else
            Cancel(i, c);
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
            // A fourth digit before the point is taken as the first decimal.
            if (DoseValue(c.Dose) > kMaxDose && c.Dose.find('.') == std::string::npos)
                c.Dose = c.Dose.substr(0, 3) + "." + c.Dose.back();
            break;
        case ssConfirm:
            if (code == kCancel) SetState(i, ssDose);
            break;
        default:
            break;
    }
}

void Dialogue::PinKey(int32_t i, TLUMRA& c, int32_t code) {
    if (IsDigitKey(code)) c.Pin += static_cast<char>('0' + code);
    if (code == kDigit0) c.Pin += '0';
    if (code != kCancel) return;
    if (!c.Pin.empty())
        c.Pin.clear();
    else
        Cancel(i, c);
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
            Cancel(i, c);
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
    if (code != kCancel) return;
    if (c.Dose != "0")
        c.Dose = "0";
    else if (c.QNP)
        SetState(i, ssPistol);
    else if (c.QPI)
        SetState(i, ssPin);
    else
        Cancel(i, c);
}

}  // namespace ormisto
