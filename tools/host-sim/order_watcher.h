#pragma once
// Follows the station simulator's journal for the orders the plug-in sends, so
// that the host simulator can run each dispensing and report its end, as the
// station program does with the station server's orders.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

struct Order {
    uint32_t dispenser = 0;  // dispenser counted from 0, as the station server numbers them
    uint32_t nozzle = 0;
    bool stop = false;  // the customer's stop order rather than a start
};

// Each look opens the file anew and reads from where the last one ended: a
// stream kept open past its end does not see what another process appends on
// every platform.
class OrderWatcher {
  public:
    explicit OrderWatcher(std::filesystem::path journal);
    // Orders that reached the journal since the last call.
    std::vector<Order> Poll();

  private:
    std::filesystem::path journal_;
    std::streamoff offset_ = 0;
    std::string partial_;  // a line not yet ended
};

// One order as the journal line shows it, or nothing for any other call.
std::optional<Order> ParseOrder(const std::string& journalLine);

}  // namespace hostsim
