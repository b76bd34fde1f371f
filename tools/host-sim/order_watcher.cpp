/*
 * Turns a growing journal file into start and stop orders. Poll reads the bytes added since its
 * last call, joins them to the unfinished line kept from before and hands each complete line to
 * ParseOrder, which drops other calls.
 */
#include "order_watcher.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace hostsim {

namespace {
constexpr int kStartCommand = 9;
constexpr int kStopCommand = 10;
}  // namespace

std::optional<Order> ParseOrder(const std::string& journalLine) {
    // With exceptions off, malformed JSON gives a discarded value, which fails the is_object test
    // below.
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
    std::ifstream in(journal_, std::ios::binary);
    if (!in) return orders;
    in.seekg(offset_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Counts raw bytes, which match file positions because the stream is binary.
    offset_ += static_cast<std::streamoff>(text.size());
    partial_ += text;
    // With "ab" kept and "c\nd" read, "abc" is parsed and "d" waits for its newline.
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        if (auto order = ParseOrder(partial_.substr(0, end))) orders.push_back(*order);
        partial_.erase(0, end + 1);
    }
    return orders;
}

}  // namespace hostsim
