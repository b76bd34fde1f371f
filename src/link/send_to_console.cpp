#include "link/send_to_console.h"

#include "model/frame.h"
#include "link/lumra_driver.h"
#include "model/lumra_list.h"

namespace ormisto {

static_assert(kFullTries == TLumraDriver::kMaxTries);

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kRestAfterPair = 999;
constexpr std::size_t kSecondLineLimit = 99;

// Positions below are 0-based; the rules were laid down counting from 1.
std::string FoldLineBreaks(std::string_view text) {
    const std::size_t pair = text.find(kCrLf);
    if (pair == std::string_view::npos) return std::string(text);
    // The pair ends the text or is followed by one last character: that
    // character goes as well.
    if (pair + 3 >= text.size()) return std::string(text.substr(0, pair + 1));
    std::string joined(text.substr(0, pair + 1));
    joined += text.substr(pair + 2, kRestAfterPair);
    const std::size_t second = joined.find(kCrLf);
    if (second != std::string::npos) joined.resize(second);
    return joined;
}

std::string PadLine(std::string_view line) {
    std::string padded(line);
    if (padded.size() < kDisplayLineWidth) padded.resize(kDisplayLineWidth, ' ');
    return padded;
}

}  // namespace

std::string NormaliseDisplayText(std::string_view text) {
    const std::string folded = FoldLineBreaks(text);
    const std::size_t cr = folded.find('\r');
    if (cr == std::string::npos) return folded;
    const std::string_view all(folded);
    return PadLine(all.substr(0, cr)) + '\r' + PadLine(all.substr(cr + 1, kSecondLineLimit));
}

void SendToConsole(TLumraDriver* driver, std::deque<TLUMRA>& consoles, uint16_t index, uint8_t cmd,
                   std::string_view text, uint8_t cursor, int tries) {
    try {
        if (driver == nullptr || index >= consoles.size()) return;
        const std::string display = NormaliseDisplayText(text);
        driver->SendText(static_cast<uint8_t>(index), consoles[index].Toggle, cmd, display, cursor,
                         tries);
    } catch (const std::exception&) {
        // A port that is not open or an RTS that cannot be switched: the next
        // poll tries again, and the log would only fill with the same line.
    }
}

}  // namespace ormisto
