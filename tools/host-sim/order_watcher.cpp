#include "order_watcher.h"

#include <nlohmann/json.hpp>

namespace hostsim {

namespace {
constexpr int kStartCommand = 9;
constexpr int kStopCommand = 10;
}  // namespace

std::optional<Order> ParseOrder(const std::string& journalLine) {
    const auto line = nlohmann::json::parse(journalLine, nullptr, false);
    if (!line.is_object() || line.value("method", "") != "CommandTrkEx2") return std::nullopt;
    const auto& args = line["args"];
    if (!args.is_array() || args.size() < 4 || !args[1].is_number_integer() ||
        !args[2].is_number_integer() || !args[3].is_number_integer())
        return std::nullopt;
    const int command = args[3].get<int>();
    if (command != kStartCommand && command != kStopCommand) return std::nullopt;
    return Order{args[1].get<uint32_t>(), args[2].get<uint32_t>(), command == kStopCommand};
}

OrderWatcher::OrderWatcher(std::filesystem::path journal) : journal_(std::move(journal)) {}

std::vector<Order> OrderWatcher::Poll() {
    std::vector<Order> orders;
    if (!in_.is_open()) {
        in_.open(journal_);
        if (!in_.is_open()) return orders;
    }
    in_.clear();  // past the end last time: read what was appended since
    std::string chunk;
    while (std::getline(in_, chunk)) {
        if (in_.eof()) {  // no line break yet: the rest of the line comes later
            partial_ += chunk;
            break;
        }
        const std::string line = partial_ + chunk;
        partial_.clear();
        if (auto order = ParseOrder(line)) orders.push_back(*order);
    }
    return orders;
}

}  // namespace hostsim
