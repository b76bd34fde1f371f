#include "link/send_to_console.h"

#include <string>

#include "base/text.h"
#include "link/link_driver.h"
#include "model/console_table.h"
#include "model/frame.h"

namespace ormisto {

using namespace text_literals;

static_assert(kFullTries == LinkDriver::kMaxTries);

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

// A console that stops echoing (replaced, restarted into another firmware)
// must not be locked out by its own answers: an exchange that heard only
// copies puts it back among those served without the check.
void NoteExchange(Console& console, std::size_t index, const ExchangeResult& result, LogSink& log) {
    if (result.staleCopies > 0 && !console.StaleCopyLogged) {
        console.StaleCopyLogged = true;
        log.Write(ConsoleName(index, console) +
                  std::string(" отвечает повторно: копии прежних ответов отброшены"_cp));
    }
    if (result.status == kStatusOk) {
        if (result.toggleEchoed) console.EchoesToggle = true;
    } else if (result.staleCopies > 0) {
        console.EchoesToggle = false;
    }
    console.Toggle = result.nextToggle;
}

ExchangeResult SendToConsole(LinkDriver* driver, std::deque<Console>& consoles, uint16_t index,
                             uint8_t cmd, std::string_view text, uint8_t cursor, int tries) {
    try {
        if (driver == nullptr || index >= consoles.size()) return {};
        Console& console = consoles[index];
        const std::string display = NormaliseDisplayText(text);
        const ExchangeOptions options{cmd, console.EchoesToggle, tries};
        ExchangeResult result =
            driver->Exchange(console.Num, console.Toggle, display, cursor, options);
        NoteExchange(console, index, result, driver->Log());
        return result;
    } catch (const std::exception&) {
        // A port that is not open or an RTS that cannot be switched: the next
        // poll tries again, and the log would only fill with the same line.
        return {};
    }
}

}  // namespace ormisto
