#pragma once
// Which console of a table has a sale on which dispenser. A dispenser serves
// one customer at a time: the sale is claimed before its start order goes and
// ends with the host's end of its transaction, a start that failed, or the
// bound that gives a console back. The consoles of one dispenser may be on
// different lines, and the host reports ends from its own thread: every
// question and change here is made under one lock.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace ormisto {

class DispenserSales {
  public:
    // Claims `dispenser` for the sale of console `console` on `nozzle`. A
    // console's own sale is claimed afresh. Answers the console whose sale
    // holds the dispenser: `console` itself when the claim was taken.
    int32_t Claim(uint8_t dispenser, int32_t console, uint8_t nozzle);
    // The start order of console `console`'s sale on `dispenser` was
    // answered: an end reported from now on is this sale's. A late word for
    // a sale that is over already marks no other console's sale.
    void Ordered(uint8_t dispenser, int32_t console);
    // The console's sale on `dispenser` is over; another console's is left be.
    void Release(uint8_t dispenser, int32_t console);

    // What the host's end of a transaction on a dispenser's nozzle meets.
    enum class EndMeets {
        kSale,             // a sale whose start order was answered: it ends
        kUnansweredStart,  // a sale whose start order is still out: an earlier sale's end
        kNoSale,           // no sale of ours on that nozzle
    };
    // Takes the host's end: a sale it ends is over from here, and
    // `ended(console)` runs for it under the lock, so that no new sale of the
    // console can come between.
    EndMeets End(uint8_t dispenser, uint8_t nozzle, const std::function<void(int32_t)>& ended);

  private:
    struct Sale {
        int32_t console = -1;
        uint8_t nozzle = 0;
        bool ordered = false;
    };

    std::mutex lock_;
    std::array<std::optional<Sale>, 256> sales_;  // by dispenser, under lock_
};

}  // namespace ormisto
