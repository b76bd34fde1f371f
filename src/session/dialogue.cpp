#include "session/dialogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>
#include <variant>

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

constexpr auto kInitialDisplay = "   Инициализация    \r"_cp;
constexpr auto kEndOfTransaction = "   ОТПУСК ЗАВЕРШЕН  \r  Счастливого пути! "_cp;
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

// Sized on first use: the table may be loaded after the dialogue is made, but
// not changed while the line's thread runs.
Dialogue::Machine& Dialogue::MachineOf(int32_t i) {
    ConsoleAt(i);  // throws for an index outside the table
    const auto index = static_cast<std::size_t>(i);
    while (index >= machines_.size()) {
        Machine& m = machines_.emplace_back();
        m.session.Display = std::string(kInitialDisplay);
    }
    return machines_[index];
}

bool Dialogue::AwaitsReply(int32_t i) const {
    const auto index = static_cast<std::size_t>(i);
    return index < machines_.size() && Waits(machines_[index]);
}

DialogueStep Dialogue::Step(const Machine& m, bool asks) {
    return DialogueStep{std::exchange(log_, {}), asks ? m.asked : std::nullopt};
}

void Dialogue::Ask(Machine& m, Awaiting what, Request request) {
    m.awaiting = what;
    m.asked = std::move(request);
}

KeyCheck Dialogue::KeyCheckOf(const ConsoleSession& s) const {
    return KeyCheck{table_.PaymentKind, s.Key, s.Pin};
}

DispenserOrder Dialogue::OrderOf(int32_t i, const ConsoleSession& s, double dose) const {
    return DispenserOrder{
        static_cast<uint8_t>(table_.Items.at(static_cast<std::size_t>(i)).Dispenser),
        s.ChosenNozzle,
        table_.PaymentKind,
        s.Key,
        dose,
        i};
}

void Dialogue::Draw(Machine& m, std::string text, std::string choice) {
    m.session.Display = std::move(text);
    m.screens.Drawn(m.session.State, std::move(choice));
}

// Each closing text stays its own time, counted from its first frame.
void Dialogue::Close(Machine& m, std::string_view text) {
    m.session.State = ssMessage;
    m.messageSince.reset();
    Draw(m, std::string(text));
}

// While a request is out, a posted end waits for its answer: the move under
// way decides whose sale it ends.
ExchangeStart Dialogue::BeginExchange(int32_t i, SessionTime now) {
    now_ = now;
    Machine& m = MachineOf(i);
    ConsoleSession& s = m.session;
    if (!Waits(m)) TakeEndOfTransaction(i, m);
    FitToDisplay(s.Display, s.Cursor);
    m.screens.FrameSent();
    const uint8_t sent = m.screens.Sent();
    if (sent != ssConfirm)
        m.confirmationSentAt.reset();
    else if (!m.confirmationSentAt)
        m.confirmationSentAt = now_;
    if (sent == ssMessage && !m.messageSince) m.messageSince = now_;
    return ExchangeStart{DisplayFrame{s.Display, s.Cursor}, std::exchange(log_, {})};
}

// Lines written by an event that threw stay until they are taken (TakeLog) or
// the next step carries them: nothing the dialogue logs is lost. The keys it
// was applying are dropped with it.
DialogueStep Dialogue::TakeVisit(int32_t i, const VisitInput& visit) {
    Machine& m = MachineOf(i);
    now_ = visit.now;
    const bool waited = Waits(m);
    try {
        Visit(i, m, visit);
    } catch (...) {
        if (!Waits(m)) m.kept.clear();
        throw;
    }
    return Step(m, !waited);
}

DialogueStep Dialogue::TakeReply(int32_t i, Reply reply) {
    Machine& m = MachineOf(i);
    if (!m.asked) throw Exception(std::string("диалог пульта не ждёт ответа"_cp));
    if (reply.value.index() != m.asked->index())
        throw Exception(std::string("ответ не на вопрос диалога пульта"_cp));
    now_ = reply.at;
    // The customer's times start afresh: the wait was the server's, not theirs.
    m.lastKeyAt = now_;
    m.asked.reset();
    const Awaiting what = std::exchange(m.awaiting, Awaiting::kNothing);
    try {
        Answer(i, m, what, reply.value);
        GoOn(i, m);
    } catch (...) {
        if (!Waits(m)) m.kept.clear();
        throw;
    }
    return Step(m, true);
}

namespace {

// The answer a request gets when none can be had. A start order that left
// may have started the dispenser: it counts as started, as one whose answer
// was lost does.
AnyAnswer FailureOf(const Request& request, bool orderLeft) {
    if (std::holds_alternative<KeyCheck>(request)) return KeyCheck::Answer{std::nullopt};
    if (std::holds_alternative<LimitQuery>(request)) return LimitQuery::Answer{std::nullopt};
    if (std::holds_alternative<StartOrder>(request)) return StartOrder::Answer{orderLeft};
    return StopOrder::Answer{false};
}

}  // namespace

DialogueStep Dialogue::AbandonRequest(int32_t i, bool orderLeft) {
    Machine& m = MachineOf(i);
    if (!m.asked) throw Exception(std::string("диалог пульта не ждёт ответа"_cp));
    return TakeReply(i, Reply{FailureOf(*m.asked, orderLeft), now_});
}

void Dialogue::Answer(int32_t i, Machine& m, Awaiting what, const AnyAnswer& answer) {
    switch (what) {
        case Awaiting::kPinCheck:
            PinChecked(i, m, std::get<KeyCheck::Answer>(answer).result);
            break;
        case Awaiting::kKeyCheck:
            KeyCheckedForLimit(i, m, std::get<KeyCheck::Answer>(answer).result);
            break;
        case Awaiting::kLimit:
            LimitAnswered(i, m, std::get<LimitQuery::Answer>(answer).litres);
            break;
        case Awaiting::kStart:
            StartAnswered(i, m, std::get<StartOrder::Answer>(answer).sent);
            break;
        case Awaiting::kStop:
            StopAnswered(m, std::get<StopOrder::Answer>(answer).sent);
            break;
        case Awaiting::kNothing:
            break;
    }
}

// A visit: the session opened or timed out, the answer's keys applied, then
// the screen drawn, so the next frame shows what the keys did. Keys pressed
// at the greeting or under a closing text have nothing to act on.
void Dialogue::Visit(int32_t i, Machine& m, const VisitInput& visit) {
    m.screens.ExchangeEnded(visit.answered);
    ConsoleSession& s = m.session;
    const std::vector<int32_t> keys =
        visit.answered ? ListedKeys(visit.keys) : std::vector<int32_t>{};
    if (Waits(m)) {
        if (!keys.empty()) m.kept.push_back(Kept(m, keys));
        return;
    }
    if (s.State == ssGreeting) {
        const std::string key = visit.answered ? PresentedKey(visit.keys) : std::string();
        if (!key.empty()) OpenSession(i, m, key);
    } else {
        TimeOutWaiting(m);
        if (s.State != ssMessage && !keys.empty()) m.kept.push_back(Kept(m, keys));
    }
    GoOn(i, m);
}

// An answer's keys, with what the frames since the answer before showed.
Dialogue::KeptAnswer Dialogue::Kept(const Machine& m, std::vector<int32_t> keys) const {
    return KeptAnswer{std::move(keys), 0, m.screens.KeysPressedUnder(),
                      m.screens.ChoicePressedUnder(), now_};
}

void Dialogue::GoOn(int32_t i, Machine& m) {
    ApplyKeptKeys(i, m);
    if (!Waits(m)) Settle(i, m);
}

// Keys are applied in the order they were pressed. Keys that move the
// dialogue forward count only while the session is still in the state whose
// screen the customer saw when pressing them: a key that answers a screen
// already gone (a second Enter, the digit after an Enter in the same answer)
// is dropped. "Стоп" and "Отмена" are never too late: a customer who wants
// out is let out, and a "Стоп" after the start order stops the dispenser.
// An answer kept while a request was out finds the session where the reply
// left it; under a closing text or at the greeting it has nothing to act on.
void Dialogue::ApplyKeptKeys(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    while (!m.kept.empty() && !Waits(m)) {
        KeptAnswer& answer = m.kept.front();
        if (answer.next == 0 && (s.State == ssGreeting || s.State == ssMessage)) {
            m.kept.pop_front();
            continue;
        }
        while (answer.next < answer.keys.size() && !Waits(m)) {
            const std::size_t k = answer.next++;
            const int32_t code = answer.keys[k];
            m.lastKeyAt = now_;
            if (!IsWithdrawal(code) && s.State != answer.screen) continue;
            if (code == kEnter && !EnterCounts(i, m, answer, k)) continue;
            ApplyKey(i, m, code);
        }
        if (answer.next >= answer.keys.size()) m.kept.pop_front();
    }
}

// The screen of the state the keys left, and what drawing it starts (four PIN
// digits submit, a closing text's time runs out): each move drawn in turn.
void Dialogue::Settle(int32_t i, Machine& m) {
    constexpr int kMostMoves = 4;
    try {
        for (int n = 0; n < kMostMoves && !Waits(m); ++n) {
            const uint8_t before = m.session.State;
            DrawScreen(i, m);
            if (m.session.State == before) break;
        }
    } catch (const std::exception& e) {
        Log(std::string("ошибка протокола: "_cp) + e.what());
    }
}

// Only a dispensing of ours can end: an end reported while the customer is
// still ordering belongs to an earlier sale on the same dispenser.
void Dialogue::TakeEndOfTransaction(int32_t i, Machine& m) {
    Console& c = ConsoleAt(i);
    if (!c.EndPending.load(std::memory_order_acquire)) return;
    if (m.session.State >= ssPin && m.session.State <= ssConfirm) {
        DropEndOfTransaction(c, "во время заказа на пульте"_cp);
        return;
    }
    if (!c.EndPending.exchange(false, std::memory_order_acq_rel)) return;
    Close(m, kEndOfTransaction);
}

void Dialogue::DropEndOfTransaction(Console& c, std::string_view when) {
    if (!c.EndPending.exchange(false, std::memory_order_acq_rel)) return;
    Log(std::string("завершение отпуска колонка "_cp) + std::to_string(c.Dispenser) +
        std::string(" пришло "_cp) + std::string(when) +
        std::string(": отнесено к прежней продаже, сеанс пульта продолжается"_cp));
}

// A console without nozzle choice orders its own first nozzle; one with no
// nozzle at all cannot serve anyone.
void Dialogue::OpenSession(int32_t i, Machine& m, const std::string& key) {
    Console& c = ConsoleAt(i);
    ConsoleSession& s = m.session;
    ResetSession(i, m);
    Log(std::string("Подключен iButton: "_cp) + key);
    const auto first = std::find_if(c.Nozzles.begin(), c.Nozzles.begin() + kConfiguredNozzleSlots,
                                    [](const Nozzle& p) { return p.Configured(); });
    if (first == c.Nozzles.begin() + kConfiguredNozzleSlots) {
        Log(ConsoleName(static_cast<std::size_t>(i), c) +
            std::string(" не настроен: нет ни одного пистолета, ключ отклонён"_cp));
        Close(m, kNotSetUp);
        return;
    }
    if (RefuseLockedOutKey(m, key)) return;
    s.ChosenNozzle = static_cast<uint8_t>(first->Number);
    s.Key = key;
    SetState(i, m, c.AskPin ? ssPin : c.AskNozzle ? ssNozzle : ssDose);
}

// Called at the greeting or under a closing text only, where no move asks.
void Dialogue::ResetSession(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    s.State = ssGreeting;
    s.Pin.clear();
    s.Key.clear();
    s.ChosenNozzle = 1;
    s.Limit = 0;
    s.Dose = "0";
    s.Cursor = 0;
    m.lastKeyAt = now_;
    m.messageSince.reset();
    m.stopFailedUntil.reset();
    m.nozzleByNumber = false;
    m.kept.clear();
    ReleaseDispenser(i);  // whatever left a sale behind, it is over with the session
}

// A move to `next`: leaving the PIN entry checks key and PIN, leaving the
// dose for the order checks the dose against the limit, entering the dose
// loads the limit, entering the dispensing starts the dispenser. Moving to
// the closing text never asks the server. Each check that asks stops the
// move there; its reply goes on (PinChecked, KeyCheckedForLimit,
// LimitAnswered, StartAnswered). A refusal closes the session instead.
void Dialogue::SetState(int32_t i, Machine& m, uint8_t next) {
    m.moveTo = next;
    if (next != ssMessage && m.session.State == ssPin) {
        // A key locked out at another console meanwhile is not asked about.
        if (!RefuseLockedOutKey(m, m.session.Key))
            Ask(m, Awaiting::kPinCheck, KeyCheckOf(m.session));
        return;
    }
    AfterPinCheck(i, m);
}

bool Dialogue::ChecksDose(const Machine& m) {
    return m.session.State == ssDose && (m.moveTo == ssConfirm || m.moveTo == ssDispense);
}

// A dose is compared by its value: "0." or "0.0" orders nothing, like "0".
void Dialogue::AfterPinCheck(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    if (ChecksDose(m)) {
        if (!(DoseValue(s.Dose) > 0)) return;
        if (s.Dose.ends_with('.')) s.Dose += '0';
        Ask(m, Awaiting::kKeyCheck, KeyCheckOf(s));
        return;
    }
    EnterNext(i, m);
}

void Dialogue::EnterNext(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    switch (m.moveTo) {
        case ssPin:
            s.Pin.clear();
            break;
        case ssDose:
            Ask(m, Awaiting::kKeyCheck, KeyCheckOf(s));
            return;
        case ssDispense:
            StartDispensing(i, m);
            return;
        default:
            break;
    }
    s.State = m.moveTo;
}

// Only a real answer of 0 or more accepts key and PIN. An answer that could
// not be had is never a pass, and not the key's fault either: the customer is
// told the server is away.
void Dialogue::PinChecked(int32_t i, Machine& m, std::optional<int32_t> r) {
    if (!r)
        Close(m, kOutage);
    else if (*r == -2)
        CloseWrongPin(m, kWrongPin);
    else if (*r == -1)
        Close(m, kWrongKey);
    else if (*r < 0)
        Close(m, kKeyOrPinRefused);
    else
        PinRight(i, m);
}

void Dialogue::PinRight(int32_t i, Machine& m) {
    table_.Pins().Right(m.session.Key);
    AfterPinCheck(i, m);
}

void Dialogue::KeyCheckedForLimit(int32_t i, Machine& m, std::optional<int32_t> r) {
    if (!r || *r < 0) {
        Close(m, r ? kKeyOrPinRefused : kOutage);
        return;
    }
    const LimitQuery query{table_.PaymentKind, m.session.Key,
                           table_.NozzleFuel(i, m.session.ChosenNozzle)};
    Ask(m, Awaiting::kLimit, query);
}

void Dialogue::LimitAnswered(int32_t i, Machine& m, std::optional<int32_t> litres) {
    if (!litres) {
        Close(m, kOutage);
        return;
    }
    m.session.Limit = *litres;
    LimitLoaded(i, m);
}

void Dialogue::LimitLoaded(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    if (!ChecksDose(m)) {
        s.State = ssDose;
        return;
    }
    if (DoseValue(s.Dose) > s.Limit) {
        Close(m, kOverLimit);
        return;
    }
    EnterNext(i, m);
}

// Counted in wall time from the last key (or reply), whatever the line's pace.
void Dialogue::TimeOutWaiting(Machine& m) {
    if (m.session.State < ssPin || m.session.State > ssConfirm) return;
    if (now_ - m.lastKeyAt >= pacing_.waitTime) Close(m, kTimeOut);
}

void Dialogue::DrawScreen(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    switch (s.State) {
        case ssGreeting:
            Draw(m, std::string(kGreeting));
            s.Cursor = kNoCursor;
            break;
        case ssPin:
            DrawPin(m);
            // Four digits submit the PIN without Enter.
            if (s.Pin.size() >= kPinLength) SubmitPin(i, m);
            break;
        case ssNozzle:
            DrawNozzleChoice(i, m);
            break;
        case ssDose:
            DrawDose(m);
            break;
        case ssConfirm:
            DrawConfirm(i, m);
            break;
        case ssDispense:
            DrawDispensing(m);
            GiveUpDispensingAfterBound(i, m);
            break;
        case ssMessage:
            CountDownMessage(i, m);
            break;
        case ssHangUp:
            GiveUpDispensingAfterBound(i, m);
            break;
        default:
            break;
    }
}

void Dialogue::DrawPin(Machine& m) {
    ConsoleSession& s = m.session;
    const std::size_t stars = std::min(s.Pin.size(), kMaxPinStars);
    Draw(m, std::string(kPinPrompt) + std::string(stars, '*'));
    s.Cursor = static_cast<uint8_t>(std::min<std::size_t>(24 + stars, kLastCursor));
}

void Dialogue::DrawNozzleChoice(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    const std::string fuel = table_.NozzleFuel(i, s.ChosenNozzle);
    Draw(m,
         std::string(kNozzlePrompt) + std::string(Cut(fuel, kMaxNozzleFuel)) +
             std::string(kNozzlePromptEnd),
         NozzleChoice(s));
    s.Cursor = kNoCursor;
}

void Dialogue::DrawDose(Machine& m) {
    ConsoleSession& s = m.session;
    if (s.Dose.size() > kMaxDoseText) s.Dose.pop_back();
    if (s.Limit > kUnlimited)
        Draw(m, std::string(kLimitUnlimited) + s.Dose, s.Dose);
    else if (s.Limit >= 0)
        Draw(m, std::string(kLimitIs) + LimitText(s.Limit) + std::string(kLimitDose) + s.Dose,
             s.Dose);
    else
        Close(m, kLimitExhausted);
    s.Cursor = static_cast<uint8_t>(std::min<std::size_t>(34 + s.Dose.size(), kLastCursor));
}

// "   АИ-95: 20.5 л.": a long fuel name gives up the indent first, then its end.
void Dialogue::DrawConfirm(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    const std::string order = ": " + s.Dose + std::string(kLitres);
    const std::string fuel = table_.NozzleFuel(i, s.ChosenNozzle);
    const std::size_t room = kDisplayLineWidth - std::min(order.size(), kDisplayLineWidth);
    const std::size_t indent = std::min<std::size_t>(3, room - std::min(fuel.size(), room));
    Draw(m, std::string(indent, ' ') + std::string(Cut(fuel, room)) + order + "\r" +
                std::string(kConfirmPrompt));
    s.Cursor = kNoCursor;
}

void Dialogue::DrawDispensing(Machine& m) {
    const auto& until = m.stopFailedUntil;
    Draw(m, std::string(until && now_ < *until ? kStopFailed : kDispense));
    m.session.Cursor = kNoCursor;
}

// A closing text stays its time in wall time, counted from its first frame.
void Dialogue::CountDownMessage(int32_t i, Machine& m) {
    m.session.Cursor = kNoCursor;
    if (!m.messageSince || now_ - *m.messageSince < pacing_.messageTime) return;
    ResetSession(i, m);
}

// The host ends a dispensing with EndTransEx; when that never comes (the
// dispenser was never started, or the host lost the transaction), the console
// must not stay taken for good.
void Dialogue::GiveUpDispensingAfterBound(int32_t i, Machine& m) {
    const auto bound = pacing_.dispensingBound;
    if (now_ - m.dispensingSince < bound) return;
    Log(std::string("нет завершения отпуска колонка "_cp) + std::to_string(ConsoleAt(i).Dispenser) +
        std::string(" за "_cp) +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
        std::string(" с, пульт освобождён"_cp));
    ReleaseDispenser(i);
    Close(m, kTimeOut);
}

bool Dialogue::StartsDispensing(const Console& c, const ConsoleSession& s) const {
    return s.State == ssConfirm || (s.State == ssDose && !c.AskConfirmation);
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
bool Dialogue::EnterCounts(int32_t i, const Machine& m, const KeptAnswer& answer,
                           std::size_t k) const {
    const auto& keys = answer.keys;
    const ConsoleSession& s = m.session;
    const Console& c = table_.Items.at(static_cast<std::size_t>(i));
    if (StartsDispensing(c, s) &&
        std::any_of(keys.begin() + static_cast<std::ptrdiff_t>(k) + 1, keys.end(), IsWithdrawal))
        return false;
    if (s.State == ssConfirm &&
        (!m.confirmationSentAt || answer.answeredAt - *m.confirmationSentAt < kConfirmReadingTime))
        return false;
    const auto& shown = answer.choice;
    if (s.State == ssNozzle && !m.nozzleByNumber) return shown == NozzleChoice(s);
    if (s.State == ssDose && StartsDispensing(c, s)) return shown == s.Dose;
    return true;
}

std::string Dialogue::NozzleChoice(const ConsoleSession& s) {
    return std::to_string(s.ChosenNozzle);
}

// From the start on, "Отмена" withdraws as "Стоп" does: the customer who
// presses it wants the dispenser stopped, not a step back.
void Dialogue::ApplyKey(int32_t i, Machine& m, int32_t code) {
    ConsoleSession& s = m.session;
    if (code == kCancel && (s.State == ssDispense || s.State == ssHangUp)) code = kStop;
    if (code == kStop) {
        if (s.State == ssDispense || s.State == ssHangUp)
            StopKey(i, m);
        else
            Close(m, kCancelled);
        return;
    }
    if (code == kEnter) {
        EnterKey(i, m);
        return;
    }
    switch (s.State) {
        case ssPin:
            PinKey(m, code);
            break;
        case ssNozzle:
            NozzleKey(i, m, code);
            break;
        case ssDose:
            DoseKey(i, m, code);
            break;
        case ssConfirm:
            if (code == kCancel) SetState(i, m, ssDose);
            break;
        default:
            break;
    }
}

void Dialogue::EnterKey(int32_t i, Machine& m) {
    ConsoleSession& s = m.session;
    const Console& c = ConsoleAt(i);
    switch (s.State) {
        case ssPin:
            SubmitPin(i, m);
            break;
        case ssNozzle:
            if (s.ChosenNozzle >= 1 && s.ChosenNozzle <= 4 &&
                !table_.NozzleFuel(i, s.ChosenNozzle).empty())
                SetState(i, m, ssDose);
            else
                Close(m, kWrongNozzle);
            break;
        case ssDose:
            if (DoseValue(s.Dose) > kMaxDose)
                Close(m, kTooLarge);
            else
                SetState(i, m, c.AskConfirmation ? ssConfirm : ssDispense);
            break;
        case ssConfirm:
            SetState(i, m, ssDispense);
            break;
        default:
            break;
    }
}

void Dialogue::SubmitPin(int32_t i, Machine& m) {
    if (m.session.Pin.size() != kPinLength) {
        Close(m, kWrongPin);
        return;
    }
    const Console& c = ConsoleAt(i);
    SetState(i, m, c.AskNozzle ? ssNozzle : ssDose);
}

void Dialogue::PinKey(Machine& m, int32_t code) {
    std::string& pin = m.session.Pin;
    if (IsDigitKey(code)) pin += static_cast<char>('0' + code);
    if (code == kDigit0) pin += '0';
    if (code != kCancel) return;
    if (!pin.empty())
        pin.clear();
    else
        Close(m, kCancelled);
}

void Dialogue::NozzleKey(int32_t i, Machine& m, int32_t code) {
    const Console& c = ConsoleAt(i);
    ConsoleSession& s = m.session;
    if (IsDigitKey(code)) {
        const int32_t slot = table_.NozzleSlot(i, code);
        if (slot <= 9 && !c.Nozzles[static_cast<std::size_t>(slot)].Fuel.empty()) {
            s.ChosenNozzle = static_cast<uint8_t>(code);
            m.nozzleByNumber = true;
        }
    }
    if (IsArrow(code)) {
        const int32_t next = code == kLeft ? table_.PrevNozzle(i, s.ChosenNozzle)
                                           : table_.NextNozzle(i, s.ChosenNozzle);
        // Wrapping past the ends lands on nozzle 1, which this console may lack.
        if (!table_.NozzleFuel(i, next).empty()) {
            s.ChosenNozzle = static_cast<uint8_t>(next);
            m.nozzleByNumber = false;
        }
    }
    if (code == kCancel) {
        if (c.AskPin)
            SetState(i, m, ssPin);
        else
            Close(m, kCancelled);
    }
}

void Dialogue::DoseKey(int32_t i, Machine& m, int32_t code) {
    const Console& c = ConsoleAt(i);
    std::string& dose = m.session.Dose;
    // A character that would not fit on the display is not taken.
    const bool full = dose.size() >= kMaxDoseText;
    if (full && code != kCancel) return;
    if (IsDigitKey(code)) {
        const char digit = static_cast<char>('0' + code);
        if (dose == "0")
            dose = std::string(1, digit);
        else
            dose += digit;
    }
    if (code == kDigit0 && !dose.empty() && DoseValue(dose) > 0) dose += '0';
    if ((code == kLeft || code == kRight) && dose.find('.') == std::string::npos) dose += '.';
    // A fourth digit before the point is taken as the first decimal.
    if (DoseValue(dose) > kMaxDose && dose.find('.') == std::string::npos)
        dose = dose.substr(0, 3) + "." + dose.back();
    if (code != kCancel) return;
    if (dose != "0")
        dose = "0";
    else if (c.AskNozzle)
        SetState(i, m, ssNozzle);
    else if (c.AskPin)
        SetState(i, m, ssPin);
    else
        Close(m, kCancelled);
}

}  // namespace ormisto
