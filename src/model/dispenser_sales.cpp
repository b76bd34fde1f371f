#include "model/dispenser_sales.h"

namespace ormisto {

int32_t DispenserSales::Claim(uint8_t dispenser, int32_t console, uint8_t nozzle) {
    std::lock_guard lock(lock_);
    std::optional<Sale>& sale = sales_[dispenser];
    if (sale && sale->console != console) return sale->console;
    sale = Sale{console, nozzle, false};
    return console;
}

void DispenserSales::Ordered(uint8_t dispenser, int32_t console) {
    std::lock_guard lock(lock_);
    std::optional<Sale>& sale = sales_[dispenser];
    if (sale && sale->console == console) sale->ordered = true;
}

void DispenserSales::Release(uint8_t dispenser, int32_t console) {
    std::lock_guard lock(lock_);
    std::optional<Sale>& sale = sales_[dispenser];
    if (sale && sale->console == console) sale.reset();
}

// An end on another nozzle than the sale's, or on none of ours, is not the
// sale's: the customer dispensing there can still stop and still gets the end.
DispenserSales::EndMeets DispenserSales::End(uint8_t dispenser, uint8_t nozzle,
                                             const std::function<void(int32_t)>& ended) {
    std::lock_guard lock(lock_);
    std::optional<Sale>& sale = sales_[dispenser];
    if (!sale || sale->nozzle != nozzle) return EndMeets::kNoSale;
    if (!sale->ordered) return EndMeets::kUnansweredStart;
    const int32_t console = sale->console;
    sale.reset();
    ended(console);
    return EndMeets::kSale;
}

}  // namespace ormisto
