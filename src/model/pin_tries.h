#pragma once
// The wrong PINs typed for each key, at every console of the plug-in: a key
// whose PIN is guessed at is refused for a while, as a payment terminal does,
// so that a stolen key's 10^4 PINs cannot be tried in a night. The counts live
// in memory only; the consoles of every line share them.

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ormisto {

// So many wrong PINs in a row lock a key out for so long.
inline constexpr int kWrongPinsBeforeLockout = 3;
inline constexpr std::chrono::minutes kKeyLockoutTime{15};

class PinTries {
  public:
    using Time = std::chrono::steady_clock::time_point;
    // The local time a lockout's end is told in; the rule itself runs on the
    // times it is given.
    using LocalClock = std::function<std::tm()>;

    explicit PinTries(LocalClock localNow);
    PinTries(const PinTries&) = delete;
    PinTries& operator=(const PinTries&) = delete;

    // Whether `key` is locked out at `now`.
    bool LockedOut(const std::string& key, Time now);
    // The server found the PIN wrong. Answers when the key is free again if
    // this wrong PIN locks it out.
    std::optional<Time> Wrong(const std::string& key, Time now);
    // The server accepted the PIN: the count starts again.
    void Right(const std::string& key);

    // `until` as the operator's clock shows it, `now` being the time of the
    // rule: the long time text of the log.
    std::string LocalTimeText(Time until, Time now) const;

  private:
    struct Tries {
        int wrong = 0;
        std::optional<Time> lockedUntil;
    };

    const LocalClock localNow_;
    std::mutex lock_;
    std::map<std::string, Tries> keys_;  // under lock_
};

}  // namespace ormisto
