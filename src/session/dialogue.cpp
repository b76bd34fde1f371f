#include "session/dialogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "link/send_to_console.h"
#include "model/frame.h"
#include "session/pacing.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr double kUnlimited = 999999;
constexpr double kMaxDose = 1000;
constexpr std::size_t kPinLength = 4;
// The dose fills the second line after "НАБЕРИТЕ ДОЗУ ".
constexpr std::size_t kMaxDoseText = 6;
constexpr uint8_t kLastCursor = 39;
// Line 2 of the PIN prompt: "  \x10 " and one star per digit.
constexpr std::size_t kMaxPinStars = kDisplayLineWidth - 4;
// The nozzle screen's line 2 around the fuel name takes 12 characters.
constexpr std::size_t kMaxNozzleFuel = kDisplayLineWidth - 12;

constexpr auto kGreeting = "   Здравствуйте!   \r  Поднесите  ключ"_cp;
constexpr auto kPinPrompt = "  Введите ПИН-код   \r  \x10 "_cp;
constexpr auto kNozzlePrompt = "  ВЫБЕРИТЕ ВИД ГСМ  \r    \x1b  "_cp;
constexpr auto kNozzlePromptEnd = "  \x1a  "_cp;
constexpr auto kLimitUnlimited = "Ваш лимит НЕОГРАНИЧ.\rНАБЕРИТЕ ДОЗУ "_cp;
constexpr auto kLimitIs = "Ваш лимит: "_cp;
constexpr auto kLimitDose = " л.\rНАБЕРИТЕ ДОЗУ "_cp;
constexpr auto kLimitExhausted = " Ваш лимит ИСЧЕРПАН\r"_cp;
constexpr auto kLitres = " л."_cp;
constexpr auto kConfirmPrompt = " Подтвердите (ввод) "_cp;
constexpr auto kWrongPin = "  Неверный ПИН-код  \r"_cp;
constexpr auto kWrongKey = "   Неверный ключ    \r"_cp;
constexpr auto kKeyOrPinRefused = "  Неверный эл. ключ  \r    либо PIN-код"_cp;
constexpr auto kWrongNozzle = "    Неверно указан  \rпистолет/ВИД ТОПЛИВА"_cp;
constexpr auto kOverLimit = " Превышение лимита \r"_cp;
constexpr auto kTooLarge = "  Слишком большой\r       заказ"_cp;
constexpr auto kTimeOut = "  Превышено время   \r      ОЖИДАНИЯ   "_cp;
constexpr auto kCancelled = "     Отменено!     \r "_cp;
constexpr auto kDispense = " Произведите отпуск \r"_cp;
constexpr auto kStopFailed = "Остановка не удалась\r Повесьте пистолет "_cp;
constexpr auto kOutage = "Нет связи с сервером\r  Попробуйте позже  "_cp;
constexpr auto kNotSetUp = " Пульт не настроен  \rОбратитесь к кассиру"_cp;

bool IsDigitKey(int32_t code) {
    return code >= 1 && code <= 9;
}

bool IsListedKey(int32_t code) {
    return (code >= 1 && code <= kCancel) || code == kEnter;
}

bool IsWithdrawal(int32_t code) {
    return code == kStop || code == kCancel;
}

bool IsArrow(int32_t code) {
    return code == kLeft || code == kRight;
}

// The limit as line 1 shows it: with decimals while they fit the line.
std::string LimitText(double limit) {
    std::string text = FormatLimit(limit);
    const std::size_t room = kDisplayLineWidth - kLimitIs.size() - kLitres.size();
    if (text.size() > room) text.erase(text.find('.'));
    return text;
}

std::string_view Cut(std::string_view text, std::size_t width) {
    return text.substr(0, std::min(text.size(), width));
}

}  // namespace

std::vector<int32_t> ListedKeys(const std::vector<KeyEvent>& events) {
    std::vector<int32_t> keys;
    for (const auto& event : events)
        if (event.kind == KeyEvent::Kind::kKey && IsListedKey(event.code))
            keys.push_back(event.code);
    return keys;
}

void FitToDisplay(std::string& text, uint8_t& cursor) {
    const std::size_t cr = text.find('\r');
    const std::string_view all(text);
    if (cr == std::string::npos)
        text = std::string(Cut(all, kDisplayLineWidth));
    else
        text = std::string(Cut(all.substr(0, cr), kDisplayLineWidth)) + '\r' +
               std::string(Cut(all.substr(cr + 1), kDisplayLineWidth));
    if (cursor > kLastCursor && cursor != kNoCursor) cursor = kLastCursor;
}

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

Dialogue::Dialogue(ConsoleTable& table, const SessionPacing& pacing)
    : table_(table), pacing_(pacing) {}

Dialogue::~Dialogue() = default;

// Sized on first use: the table may be loaded after the dialogue is made, but
// not changed while the line's thread runs.
Dialogue::Watch& Dialogue::WatchOf(int32_t i) {
    ConsoleAt(i);  // throws for an index outside the table
    const auto index = static_cast<std::size_t>(i);
    if (index >= watches_.size()) watches_.resize(index + 1);
    return watches_[index];
}

Task<std::optional<int32_t>> Dialogue::CheckKey(const Console& c) {
    const KeyCheck question{table_.PaymentKind, c.Key, c.Pin};
    const KeyCheck::Answer answer = co_await Ask(question);
    co_return answer.result;
}

Task<std::optional<double>> Dialogue::QueryLimitFor(int32_t i, const Console& c) {
    const LimitQuery question{table_.PaymentKind, c.Key, table_.NozzleFuel(i, c.ChosenNozzle)};
    const LimitQuery::Answer answer = co_await Ask(question);
    co_return answer.litres;
}

DispenserOrder Dialogue::OrderOf(const Console& c, double dose) const {
    return DispenserOrder{static_cast<uint8_t>(c.Dispenser), c.ChosenNozzle, table_.PaymentKind,
                          c.Key, dose};
}

void Dialogue::Draw(int32_t i, Console& c, std::string text, std::string choice) {
    c.Display = std::move(text);
    WatchOf(i).screens.Drawn(c.State, std::move(choice));
}

void Dialogue::Close(int32_t i, Console& c, std::string_view text) {
    c.State = ssMessage;
    Draw(i, c, std::string(text));
}

ExchangeStart Dialogue::BeginExchange(int32_t i, SessionTime now) {
    RefuseWhileAsking();
    now_ = now;
    Console& c = ConsoleAt(i);
    Watch& w = WatchOf(i);
    TakeEndOfTransaction(i, c);
    FitToDisplay(c.Display, c.Cursor);
    w.screens.FrameSent();
    if (w.screens.Sent() != ssConfirm)
        w.confirmationSentAt.reset();
    else if (!w.confirmationSentAt)
        w.confirmationSentAt = now_;
    return ExchangeStart{DisplayFrame{c.Display, c.Cursor}, std::exchange(log_, {})};
}

void Dialogue::EndExchange(int32_t i, bool answered) {
    Watch& w = WatchOf(i);
    w.screens.ExchangeEnded(answered);
    if (answered) w.answeredAt = now_;
}

DialogueStep Dialogue::TakeVisit(int32_t i, const VisitInput& visit) {
    RefuseWhileAsking();
    visit_.emplace(Visit(i, visit));
    visiting_ = i;
    return Resume(nullptr);
}

DialogueStep Dialogue::TakeReply(int32_t i, Reply reply) {
    if (!asked_) throw Exception(std::string("диалог пульта не ждёт ответа"_cp));
    if (i != visiting_ || reply.value.index() != asked_->index())
        throw Exception(std::string("ответ не на вопрос диалога пульта"_cp));
    asked_.reset();
    reply_ = std::move(reply);
    return Resume(std::exchange(asking_, nullptr));
}

void Dialogue::AbandonVisit() {
    visit_.reset();
    visiting_ = -1;
    asking_ = nullptr;
    asked_.reset();
    reply_.reset();
}

AnyAnswer Dialogue::TakeAnswer() {
    Reply reply = std::move(*reply_);
    reply_.reset();
    now_ = reply.at;
    return std::move(reply.value);
}

void Dialogue::RefuseWhileAsking() const {
    if (asked_) throw Exception(std::string("диалог пульта ждёт ответа"_cp));
}

// Lines written by a visit that threw stay until they are taken (TakeLog) or
// the next step carries them: nothing the dialogue logs is lost.
DialogueStep Dialogue::Resume(std::coroutine_handle<> from) {
    if (from)
        from.resume();
    else
        visit_->Start();
    if (asked_) return DialogueStep{std::exchange(log_, {}), asked_};
    Task<> ended = std::move(*visit_);
    AbandonVisit();
    ended.Result();
    return DialogueStep{std::exchange(log_, {}), std::nullopt};
}

Task<> Dialogue::Visit(int32_t i, VisitInput visit) {
    now_ = visit.now;
    EndExchange(i, visit.answered);
    Console& c = ConsoleAt(i);
    const std::string key = c.Keys->ExtractKey();
    if (c.State == ssGreeting) {
        if (!key.empty())
            co_await OpenSession(i, key);
        else
            c.Keys->Clear();  // keys pressed at the greeting must not close the queue
    }
    co_await UpdateSession(i);
    co_await ProcessKeys(i);
}

// Only a dispensing of ours can end: an end reported while the customer is
// still ordering belongs to an earlier sale on the same dispenser.
void Dialogue::TakeEndOfTransaction(int32_t i, Console& c) {
    if (!c.EndPending.load(std::memory_order_acquire)) return;
    if (c.State >= ssPin && c.State <= ssConfirm) {
        DropEndOfTransaction(c, "во время заказа на пульте"_cp);
        return;
    }
    if (table_.ApplyEndOfTransaction(i)) WatchOf(i).screens.Drawn(ssMessage);
}

void Dialogue::DropEndOfTransaction(Console& c, std::string_view when) {
    if (!c.EndPending.exchange(false, std::memory_order_acq_rel)) return;
    Log(std::string("завершение отпуска колонка "_cp) + std::to_string(c.Dispenser) +
        std::string(" пришло "_cp) + std::string(when) +
        std::string(": отнесено к прежней продаже, сеанс пульта продолжается"_cp));
}

// A console without nozzle choice orders its own first nozzle; one with no
// nozzle at all cannot serve anyone.
Task<> Dialogue::OpenSession(int32_t i, const std::string& key) {
    Console& c = ConsoleAt(i);
    co_await ResetSession(i);
    Log(std::string("Подключен iButton: "_cp) + key);
    const auto first = std::find_if(c.Nozzles.begin(), c.Nozzles.begin() + kConfiguredNozzleSlots,
                                    [](const Nozzle& p) { return p.Configured(); });
    if (first == c.Nozzles.begin() + kConfiguredNozzleSlots) {
        Log(ConsoleName(static_cast<std::size_t>(i), c) +
            std::string(" не настроен: нет ни одного пистолета, ключ отклонён"_cp));
        Close(i, c, kNotSetUp);
        c.Keys->Clear();
        co_return;
    }
    if (RefuseLockedOutKey(i, c, key)) {
        c.Keys->Clear();
        co_return;
    }
    c.ChosenNozzle = static_cast<uint8_t>(first->Number);
    c.Key = key;
    co_await SetState(i, c.AskPin ? ssPin : c.AskNozzle ? ssNozzle : ssDose);
    c.Keys->Clear();
}

Task<> Dialogue::ResetSession(int32_t i) {
    Console& c = ConsoleAt(i);
    co_await SetState(i, ssGreeting);
    c.Pin.clear();
    c.Key.clear();
    c.ChosenNozzle = 1;
    c.Limit = 0;
    c.Dose = "0";
    c.Cursor = 0;
    Watch& w = WatchOf(i);
    w.lastKeyAt = now_;
    w.messageSince.reset();
    w.stopFailedUntil.reset();
    w.nozzleByNumber = false;
    c.Keys->Clear();
    ReleaseDispenser(i, c);  // whatever left a sale behind, it is over with the session
}

// Only a real answer of 0 or more accepts key and PIN. An answer that could
// not be had is never a pass, and not the key's fault either: the customer is
// told the server is away.
Task<bool> Dialogue::CheckPinOrClose(int32_t i, Console& c) {
    if (RefuseLockedOutKey(i, c, c.Key)) co_return false;
    const std::optional<int32_t> r = co_await CheckKey(c);
    if (!r)
        Close(i, c, kOutage);
    else if (*r == -2)
        CloseWrongPin(i, c, kWrongPin);
    else if (*r == -1)
        Close(i, c, kWrongKey);
    else if (*r < 0)
        Close(i, c, kKeyOrPinRefused);
    else
        table_.Pins().Right(c.Key);
    co_return c.State != ssMessage;
}

// A dose is compared by its value: "0." or "0.0" orders nothing, like "0".
Task<bool> Dialogue::CheckDoseOrClose(int32_t i, Console& c) {
    if (!(DoseValue(c.Dose) > 0)) co_return false;
    if (c.Dose.ends_with('.')) c.Dose += '0';
    const bool loaded = co_await LoadLimitOrClose(i, c);
    if (!loaded) co_return false;
    if (DoseValue(c.Dose) > c.Limit) {
        Close(i, c, kOverLimit);
        co_return false;
    }
    co_return true;
}

Task<bool> Dialogue::LoadLimitOrClose(int32_t i, Console& c) {
    const std::optional<int32_t> r = co_await CheckKey(c);
    if (!r || *r < 0) {
        Close(i, c, r ? kKeyOrPinRefused : kOutage);
        co_return false;
    }
    const std::optional<double> limit = co_await QueryLimitFor(i, c);
    if (!limit) {
        Close(i, c, kOutage);
        co_return false;
    }
    c.Limit = *limit;
    co_return true;
}

Task<> Dialogue::SetState(int32_t i, uint8_t next) {
    Console& c = ConsoleAt(i);
    // Moving to the closing text never asks the server.
    if (next != ssMessage) {
        if (c.State == ssPin) {
            const bool goesOn = co_await CheckPinOrClose(i, c);
            if (!goesOn) co_return;
        }
        if (c.State == ssDose && (next == ssConfirm || next == ssDispense)) {
            const bool goesOn = co_await CheckDoseOrClose(i, c);
            if (!goesOn) co_return;
        }
    }
    switch (next) {
        case ssPin:
            c.Pin.clear();
            break;
        case ssDose: {
            const bool loaded = co_await LoadLimitOrClose(i, c);
            if (!loaded) co_return;
            break;
        }
        case ssDispense: {
            const bool started = co_await StartDispensing(i, c);
            if (!started) co_return;
            WatchOf(i).dispensingSince = now_;
            break;
        }
        default:
            break;
    }
    c.State = next;
}

Task<> Dialogue::UpdateSession(int32_t i) {
    Console& c = ConsoleAt(i);
    TimeOutWaiting(i, c);
    try {
        co_await DrawScreen(i, c);
    } catch (const std::exception& e) {
        Log(std::string("ошибка протокола: "_cp) + e.what());
    }
}

// Counted in wall time from the last key, whatever the line's pace.
void Dialogue::TimeOutWaiting(int32_t i, Console& c) {
    if (c.State < ssPin || c.State > ssConfirm) return;
    if (now_ - WatchOf(i).lastKeyAt >= pacing_.waitTime) Close(i, c, kTimeOut);
}

Task<> Dialogue::DrawScreen(int32_t i, Console& c) {
    switch (c.State) {
        case ssGreeting:
            Draw(i, c, std::string(kGreeting));
            c.Cursor = kNoCursor;
            break;
        case ssPin:
            DrawPin(i, c);
            // Four digits submit the PIN without Enter.
            if (c.Pin.size() >= kPinLength) co_await SubmitPin(i, c);
            break;
        case ssNozzle:
            DrawNozzleChoice(i, c);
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
            co_await CountDownMessage(i, c);
            break;
        case ssHangUp:
            GiveUpDispensingAfterBound(i, c);
            break;
        default:
            break;
    }
}

void Dialogue::DrawPin(int32_t i, Console& c) {
    const std::size_t stars = std::min(c.Pin.size(), kMaxPinStars);
    Draw(i, c, std::string(kPinPrompt) + std::string(stars, '*'));
    c.Cursor = static_cast<uint8_t>(std::min<std::size_t>(24 + stars, kLastCursor));
}

// The screens of the nozzle and the dose change only with an answer taken in.
void Dialogue::DrawNozzleChoice(int32_t i, Console& c) {
    if (c.Keys->Status == KeyQueue::kCleared) return;
    const std::string fuel = table_.NozzleFuel(i, c.ChosenNozzle);
    Draw(i, c,
         std::string(kNozzlePrompt) + std::string(Cut(fuel, kMaxNozzleFuel)) +
             std::string(kNozzlePromptEnd),
         NozzleChoice(c));
    c.Cursor = kNoCursor;
}

void Dialogue::DrawDose(int32_t i, Console& c) {
    if (c.Keys->Status == KeyQueue::kCleared) return;
    if (c.Dose.size() > kMaxDoseText) c.Dose.pop_back();
    if (c.Limit > kUnlimited)
        Draw(i, c, std::string(kLimitUnlimited) + c.Dose, c.Dose);
    else if (c.Limit >= 0)
        Draw(i, c, std::string(kLimitIs) + LimitText(c.Limit) + std::string(kLimitDose) + c.Dose,
             c.Dose);
    else
        Close(i, c, kLimitExhausted);
    c.Cursor = static_cast<uint8_t>(std::min<std::size_t>(34 + c.Dose.size(), kLastCursor));
}

// "   АИ-95: 20.5 л.": a long fuel name gives up the indent first, then its end.
void Dialogue::DrawConfirm(int32_t i, Console& c) {
    const std::string order = ": " + c.Dose + std::string(kLitres);
    const std::string fuel = table_.NozzleFuel(i, c.ChosenNozzle);
    const std::size_t room = kDisplayLineWidth - std::min(order.size(), kDisplayLineWidth);
    const std::size_t indent = std::min<std::size_t>(3, room - std::min(fuel.size(), room));
    Draw(i, c,
         std::string(indent, ' ') + std::string(Cut(fuel, room)) + order + "\r" +
             std::string(kConfirmPrompt));
    c.Cursor = kNoCursor;
}

void Dialogue::DrawDispensing(int32_t i, Console& c) {
    const auto& until = WatchOf(i).stopFailedUntil;
    Draw(i, c, std::string(until && now_ < *until ? kStopFailed : kDispense));
    c.Cursor = kNoCursor;
}

// A closing text stays its time in wall time, counted from its first visit.
Task<> Dialogue::CountDownMessage(int32_t i, Console& c) {
    c.Cursor = kNoCursor;
    Watch& w = WatchOf(i);
    const SessionTime now = now_;
    if (!w.messageSince) w.messageSince = now;
    if (now - *w.messageSince < pacing_.messageTime) co_return;
    co_await ResetSession(i);
}

// The host ends a dispensing with EndTransEx; when that never comes (the
// dispenser was never started, or the host lost the transaction), the console
// must not stay taken for good.
void Dialogue::GiveUpDispensingAfterBound(int32_t i, Console& c) {
    const auto bound = pacing_.dispensingBound;
    const auto since = now_ - WatchOf(i).dispensingSince;
    if (since < bound) return;
    Log(std::string("нет завершения отпуска колонка "_cp) + std::to_string(c.Dispenser) +
        std::string(" за "_cp) +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
        std::string(" с, пульт освобождён"_cp));
    ReleaseDispenser(i, c);
    Close(i, c, kTimeOut);
}

// Keys are applied in the order they were pressed. Keys that move the
// dialogue forward count only while the session is still in the state whose
// screen the customer saw when pressing them: a key that answers a screen
// already gone (a second Enter, the digit after an Enter in the same answer)
// is dropped. "Стоп" and "Отмена" are never too late: a customer who wants
// out is let out, and a "Стоп" after the start order stops the dispenser.
Task<> Dialogue::ProcessKeys(int32_t i) {
    Console& c = ConsoleAt(i);
    if (c.State == ssGreeting) co_return;
    KeyQueue& q = *c.Keys;
    // Keys under a closing text have nothing to act on; an Enter among them
    // must not close the queue to the answers that follow.
    if (c.State == ssMessage) {
        q.Clear();
        co_return;
    }
    if (q.Queue.empty()) co_return;
    Watch& w = WatchOf(i);
    const uint8_t screen = w.screens.KeysPressedUnder();
    // Keys are taken from a copy: a step may clear the queue under us.
    const std::vector<int32_t> keys = ListedKeys(q.Queue);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const int32_t code = keys[k];
        w.lastKeyAt = now_;
        if (!IsWithdrawal(code) && c.State != screen) continue;
        if (code == kEnter && !EnterCounts(i, c, keys, k)) continue;
        co_await ApplyKey(i, c, code);
    }
    q.Clear();
}

bool Dialogue::StartsDispensing(const Console& c) const {
    return c.State == ssConfirm || (c.State == ssDose && !c.AskConfirmation);
}

// An Enter counts only for what the customer saw and still wants:
// - the Enter that would start the dispenser is void when "Стоп" or "Отмена"
//   follows it in the same answer;
// - the confirmation must have been readable for a while before it;
// - a nozzle reached by the arrows, and a dose that the Enter orders at once,
//   must be the one the display showed while the keys were pressed: an Enter
//   behind them in the same answer, or in the answers before the frame showing
//   them was on the display, is dropped. A nozzle typed by its number is a
//   choice of its own; a dose that is to be confirmed is shown by the
//   confirmation.
bool Dialogue::EnterCounts(int32_t i, const Console& c, const std::vector<int32_t>& keys,
                           std::size_t k) const {
    if (StartsDispensing(c) &&
        std::any_of(keys.begin() + static_cast<std::ptrdiff_t>(k) + 1, keys.end(), IsWithdrawal))
        return false;
    const Watch& w = watches_.at(static_cast<std::size_t>(i));
    if (c.State == ssConfirm &&
        (!w.confirmationSentAt || w.answeredAt - *w.confirmationSentAt < kConfirmReadingTime))
        return false;
    const auto& shown = w.screens.ChoicePressedUnder();
    if (c.State == ssNozzle && !w.nozzleByNumber) return shown == NozzleChoice(c);
    if (c.State == ssDose && StartsDispensing(c)) return shown == c.Dose;
    return true;
}

std::string Dialogue::NozzleChoice(const Console& c) {
    return std::to_string(c.ChosenNozzle);
}

// From the start on, "Отмена" withdraws as "Стоп" does: the customer who
// presses it wants the dispenser stopped, not a step back.
Task<> Dialogue::ApplyKey(int32_t i, Console& c, int32_t code) {
    if (code == kCancel && (c.State == ssDispense || c.State == ssHangUp)) code = kStop;
    if (code == kStop) {
        if (c.State == ssDispense || c.State == ssHangUp)
            co_await StopKey(i, c);
        else
            Close(i, c, kCancelled);
        co_return;
    }
    if (code == kEnter) {
        co_await EnterKey(i, c);
        co_return;
    }
    switch (c.State) {
        case ssPin:
            PinKey(i, c, code);
            break;
        case ssNozzle:
            co_await NozzleKey(i, c, code);
            break;
        case ssDose:
            co_await DoseKey(i, c, code);
            break;
        case ssConfirm:
            if (code == kCancel) co_await SetState(i, ssDose);
            break;
        default:
            break;
    }
}

Task<> Dialogue::EnterKey(int32_t i, Console& c) {
    switch (c.State) {
        case ssPin:
            co_await SubmitPin(i, c);
            break;
        case ssNozzle:
            if (c.ChosenNozzle >= 1 && c.ChosenNozzle <= 4 &&
                !table_.NozzleFuel(i, c.ChosenNozzle).empty())
                co_await SetState(i, ssDose);
            else
                Close(i, c, kWrongNozzle);
            break;
        case ssDose:
            if (DoseValue(c.Dose) > kMaxDose)
                Close(i, c, kTooLarge);
            else
                co_await SetState(i, c.AskConfirmation ? ssConfirm : ssDispense);
            break;
        case ssConfirm:
            co_await SetState(i, ssDispense);
            break;
        default:
            break;
    }
}

Task<> Dialogue::SubmitPin(int32_t i, Console& c) {
    if (c.Pin.size() != kPinLength) {
        Close(i, c, kWrongPin);
        co_return;
    }
    co_await SetState(i, c.AskNozzle ? ssNozzle : ssDose);
    c.Keys->Clear();
}

void Dialogue::PinKey(int32_t i, Console& c, int32_t code) {
    if (IsDigitKey(code)) c.Pin += static_cast<char>('0' + code);
    if (code == kDigit0) c.Pin += '0';
    if (code != kCancel) return;
    if (!c.Pin.empty())
        c.Pin.clear();
    else
        Close(i, c, kCancelled);
}

Task<> Dialogue::NozzleKey(int32_t i, Console& c, int32_t code) {
    Watch& w = WatchOf(i);
    if (IsDigitKey(code)) {
        const int32_t slot = table_.NozzleSlot(i, code);
        if (slot <= 9 && !c.Nozzles[static_cast<std::size_t>(slot)].Fuel.empty()) {
            c.ChosenNozzle = static_cast<uint8_t>(code);
            w.nozzleByNumber = true;
        }
    }
    if (IsArrow(code)) {
        const int32_t next = code == kLeft ? table_.PrevNozzle(i, c.ChosenNozzle)
                                           : table_.NextNozzle(i, c.ChosenNozzle);
        // Wrapping past the ends lands on nozzle 1, which this console may lack.
        if (!table_.NozzleFuel(i, next).empty()) {
            c.ChosenNozzle = static_cast<uint8_t>(next);
            w.nozzleByNumber = false;
        }
    }
    if (code == kCancel) {
        if (c.AskPin)
            co_await SetState(i, ssPin);
        else
            Close(i, c, kCancelled);
    }
}

Task<> Dialogue::DoseKey(int32_t i, Console& c, int32_t code) {
    // A character that would not fit on the display is not taken.
    const bool full = c.Dose.size() >= kMaxDoseText;
    if (full && code != kCancel) co_return;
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
    if (code != kCancel) co_return;
    if (c.Dose != "0")
        c.Dose = "0";
    else if (c.AskNozzle)
        co_await SetState(i, ssNozzle);
    else if (c.AskPin)
        co_await SetState(i, ssPin);
    else
        Close(i, c, kCancelled);
}

}  // namespace ormisto
