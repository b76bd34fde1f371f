#include "model/pin_tries.h"

#include <utility>

#include "base/local_time.h"

namespace ormisto {

PinTries::PinTries(LocalClock localNow) : localNow_(std::move(localNow)) {}

// A lockout that has run out is forgotten with its count: the key starts
// again with all its tries.
bool PinTries::LockedOut(const std::string& key, Time now) {
    std::lock_guard lock(lock_);
    const auto tries = keys_.find(key);
    if (tries == keys_.end() || !tries->second.lockedUntil) return false;
    if (now < *tries->second.lockedUntil) return true;
    keys_.erase(tries);
    return false;
}

std::optional<PinTries::Time> PinTries::Wrong(const std::string& key, Time now) {
    std::lock_guard lock(lock_);
    Tries& tries = keys_[key];
    if (++tries.wrong < kWrongPinsBeforeLockout) return std::nullopt;
    tries.wrong = 0;
    tries.lockedUntil = now + kKeyLockoutTime;
    return tries.lockedUntil;
}

void PinTries::Right(const std::string& key) {
    std::lock_guard lock(lock_);
    keys_.erase(key);
}

std::string PinTries::LocalTimeText(Time until, Time now) const {
    std::tm local = localNow_();
    local.tm_sec += static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
    local.tm_isdst = -1;
    std::mktime(&local);  // carries the seconds over into minutes, hours and days
    return LongTimeText(local);
}

}  // namespace ormisto
