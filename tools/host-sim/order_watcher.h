#pragma once
// Follows the station simulator's journal for the orders the plug-in sends, so
// that the host simulator can run each dispensing and report its end, as the
// station program does with the station server's orders.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

struct Order {
    uint32_t trk = 0;  // dispenser counted from 0, as the station server numbers them
    uint32_t nozzle = 0;
    bool stop = false;  // the customer's stop order rather than a start
};

class OrderWatcher {
  public:
    explicit OrderWatcher(std::filesystem::path journal);
    // Orders that reached the journal since the last call.
    std::vector<Order> Poll();

  private:
    std::filesystem::path journal_;
    std::ifstream in_;
    std::string partial_;
};

// One order as the journal line shows it, or nothing for any other call.
std::optional<Order> ParseOrder(const std::string& journalLine);

}  // namespace hostsim
