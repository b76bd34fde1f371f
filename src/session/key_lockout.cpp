// The dialogue's side of the PIN try limit: a key whose PIN was guessed at is
// refused at every console, the server not asked. The counts are the
// plug-in's (PinTries), shared by every line.
#include "base/text.h"
#include "session/dialogue.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr auto kKeyLockedOut = "  Ключ заблокирован \rОбратитесь к кассиру"_cp;

}  // namespace

bool Dialogue::RefuseLockedOutKey(int32_t i, Console& c, const std::string& key) {
    if (!table_.Pins().LockedOut(key, now_)) return false;
    Close(i, c, kKeyLockedOut);
    return true;
}

void Dialogue::CloseWrongPin(int32_t i, Console& c, std::string_view wrongPin) {
    PinTries& pins = table_.Pins();
    const std::optional<PinTries::Time> until = pins.Wrong(c.Key, now_);
    if (!until) {
        Close(i, c, wrongPin);
        return;
    }
    Log(std::string("Ключ "_cp) + c.Key + std::string(" заблокирован: "_cp) +
        std::to_string(kWrongPinsBeforeLockout) +
        std::string(" неверных ПИН-кода подряд, ключ свободен с "_cp) +
        pins.LocalTimeText(*until, now_));
    Close(i, c, kKeyLockedOut);
}

}  // namespace ormisto
