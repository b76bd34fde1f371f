#include "model/console_table.h"

#include <exception>

#include "base/errors.h"
#include "base/ini_file.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "base/text.h"
#include "model/config_reader.h"
#include "model/frame.h"
#include "model/ini_open.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kEndOnDispenser = "завершение отпуска колонка "_cp;
constexpr std::string_view kEndBeforeStartAnswer =
    " пришло до ответа на запуск отпуска: отнесено к прежней продаже, сеанс пульта продолжается"_cp;
constexpr std::string_view kEndOnNozzle = " пистолет "_cp;
constexpr std::string_view kEndOfNoSale =
    ": на пультах нет продажи на этом пистолете, пульты не изменены"_cp;

std::string Text(std::string_view s) {
    return std::string(s);
}

void InitSession(Console& console) {
    console.Keys = std::make_unique<KeyQueue>();
    console.Keys->Clear();
    console.Toggle = 1;
}

// Every lookup by console index goes through here, so a stale or corrupt index
// is refused instead of reaching past the table.
template <typename Items>
auto& ConsoleAt(Items& items, int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        throw Exception(Text("Нет пульта с индексом "_cp) + std::to_string(index));
    return items[static_cast<std::size_t>(index)];
}

void TakeIn(KeyQueue& queue, const std::vector<KeyEvent>& events) {
    if (queue.Status == KeyQueue::kClosed) throw Exception(Text("Буфер очереди уже заполнен"_cp));
    queue.Status = KeyQueue::kTakenIn;
    for (const KeyEvent& event : events) {
        if (event.kind == KeyEvent::Kind::kKey)
            queue.AddKey(event.code);
        else
            queue.AddIButton(event.id);
    }
}

// A station that polls nothing says why and where it looked. A file that was
// refused (too large, unreadable) or a wrong station folder has had its line
// from OpenIniFile already.
void ReportNothingToPoll(const IniFile& ini, LogSink& log) {
    // A constant of its own: clang 14 crashes on this literal inside the expression.
    static constexpr std::string_view kFileWord = "Файл "_cp;
    const std::string file = std::string(kFileWord) + ini.Path().string() + ": ";
    std::string why;
    switch (ini.Origin()) {
        case IniOrigin::Missing:
            if (StationRootProblem().empty()) why = "не найден"_cp;
            break;
        case IniOrigin::Read:
            why = ini.SectionExists(kLumraSection)
                      ? std::string("в разделе [LUMRA] нет пультов (нет ключа LU0_com)"_cp)
                      : std::string("нет раздела [LUMRA]"_cp);
            break;
        case IniOrigin::TooLarge:
        case IniOrigin::Unreadable:
            break;
    }
    if (!why.empty()) log.Write(file + why + std::string(", пульты не опрашиваются"_cp));
}

}  // namespace

std::string ConsoleName(std::size_t index, const Console& console) {
    return Text("Пульт "_cp) + std::to_string(index + 1) + " (COM" + std::to_string(console.Com) +
           Text(", устройство "_cp) + std::to_string(console.Num) + ")";
}

ConsoleTable::ConsoleTable(LogSink& log, PinTries* pinTries)
    : log_(log),
      ownPinTries_(pinTries == nullptr ? std::make_unique<PinTries>(LocalNow) : nullptr),
      pinTries_(pinTries == nullptr ? *ownPinTries_ : *pinTries) {}

ConsoleTable::~ConsoleTable() = default;

IniFile OpenCnfIni(LogSink& log) {
    return OpenIniFile(GetCnfIniPath(), log);
}

void ConsoleTable::LoadConfig() {
    LoadConfig([this] { return OpenCnfIni(log_); });
}

void ConsoleTable::LoadConfig(const std::function<IniFile()>& openFile,
                              const std::function<void()>& startLines) {
    try {
        const IniFile ini = openFile();
        if (!ini.SectionExists(kLumraSection)) {
            ReportNothingToPoll(ini, log_);
            return;
        }
        LineSpeed = ReadLineSpeed(ini);
        PaymentKind = ReadPaymentKind(ini);
        for (int i = 0; i < kMaxConsoles && ConsolePresent(ini, i); ++i) {
            Console& console = Items.emplace_back();
            ReadConsole(ini, i, kLiveTableRules, console);
            InitSession(console);
        }
        if (Items.empty()) ReportNothingToPoll(ini, log_);
    } catch (const std::exception& e) {
        log_.Write(Text("ошибка загрузки списка приборов: "_cp) + e.what());
        return;
    }
    if (startLines) startLines();
    log_.Write("Загрузка успешна!"_cp);
}

int32_t ConsoleTable::NozzleSlot(int32_t index, int32_t num) const {
    const Console& console = ConsoleAt(Items, index);
    for (int s = 0; s < kNozzleSlots; ++s)
        if (console.Nozzles[static_cast<std::size_t>(s)].Number == num) return s;
    return kNozzleSlots;
}

std::string ConsoleTable::NozzleFuel(int32_t index, int32_t num) const {
    const Console& console = ConsoleAt(Items, index);
    for (int s = 0; s < kConfiguredNozzleSlots; ++s)
        if (console.Nozzles[static_cast<std::size_t>(s)].Number == num)
            return console.Nozzles[static_cast<std::size_t>(s)].Fuel;
    return {};
}

// The "->" key steps to the number one above, as long as the next slot holds a
// nozzle; past the last one it starts again at 1.
int32_t ConsoleTable::NextNozzle(int32_t index, int32_t num) const {
    const Console& console = ConsoleAt(Items, index);
    if (NozzleSlot(index, num) >= kNozzleSlots) num = console.Nozzles[0].Number;
    const int32_t s = NozzleSlot(index, num);
    if (s < kNozzleSlots - 1 && console.Nozzles[static_cast<std::size_t>(s + 1)].Configured())
        return num + 1;
    return 1;
}

// The "<-" key steps to the number one below; from the first slot it wraps to
// the last configured nozzle.
int32_t ConsoleTable::PrevNozzle(int32_t index, int32_t num) const {
    const Console& console = ConsoleAt(Items, index);
    if (NozzleSlot(index, num) == 0) {
        for (int s = kNozzleSlots - 1; s >= 0; --s)
            if (console.Nozzles[static_cast<std::size_t>(s)].Configured())
                return console.Nozzles[static_cast<std::size_t>(s)].Number;
    }
    const int32_t s = NozzleSlot(index, num);
    if (s >= 1 && console.Nozzles[static_cast<std::size_t>(s - 1)].Configured()) return num - 1;
    return 1;
}

void ConsoleTable::ParsePacket(int32_t index, const uint8_t* data, int32_t len) {
    if (len == 0) return;
    try {
        if (len < 0 || data == nullptr) throw Exception(Text("Нет данных кадра"_cp));
        TakeIn(QueueOf(index), DecodeAnswer(data, len));
    } catch (const std::exception& e) {
        log_.Write(Text("Ошибка при разборе принятого пакета: "_cp) + e.what());
    }
}

void ConsoleTable::TakeKeys(int32_t index, const std::vector<KeyEvent>& events) {
    try {
        TakeIn(QueueOf(index), events);
    } catch (const std::exception& e) {
        log_.Write(Text("Ошибка при разборе принятого пакета: "_cp) + e.what());
    }
}

KeyQueue& ConsoleTable::QueueOf(int32_t index) {
    KeyQueue* queue = ConsoleAt(Items, index).Keys.get();
    if (queue == nullptr) throw Exception(Text("Нет очереди пульта"_cp));
    return *queue;
}

// The host numbers its transactions' nozzles as the station does, and as the
// consoles' nozzle slots and the start order carry them: the nozzle is taken
// as it comes. Only the dispenser is counted from 0 by the host.
std::string ConsoleTable::PostEndOfTransaction(uint8_t dispenser, uint8_t nozzle) {
    const auto meets = sales_.End(dispenser, nozzle, [this](int32_t index) {
        ConsoleAt(Items, index).EndPending.store(true, std::memory_order_release);
    });
    const std::string where = Text(kEndOnDispenser) + std::to_string(dispenser);
    switch (meets) {
        case DispenserSales::EndMeets::kSale:
            return {};
        case DispenserSales::EndMeets::kUnansweredStart:
            return where + Text(kEndBeforeStartAnswer);
        case DispenserSales::EndMeets::kNoSale:
            break;
    }
    return where + Text(kEndOnNozzle) + std::to_string(nozzle) + Text(kEndOfNoSale);
}

}  // namespace ormisto
