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

bool Dialogue::RefuseLockedOutKey(Machine& m, const std::string& key) {
    if (!table_.Pins().LockedOut(key, now_)) return false;
    Close(m, kKeyLockedOut);
    return true;
}

void Dialogue::CloseWrongPin(Machine& m, std::string_view wrongPin) {
    PinTries& pins = table_.Pins();
    const std::string& key = m.session.Key;
    const std::optional<PinTries::Time> until = pins.Wrong(key, now_);
    if (!until) {
        Close(m, wrongPin);
        return;
    }
    Log(std::string("Ключ "_cp) + key + std::string(" заблокирован: "_cp) +
        std::to_string(kWrongPinsBeforeLockout) +
        std::string(" неверных ПИН-кода подряд, ключ свободен с "_cp) +
        pins.LocalTimeText(*until, now_));
    Close(m, kKeyLockedOut);
}

}  // namespace ormisto
