#pragma once
// Brings a display text into the console's two-line form and sends it as one
// display frame through the line's link driver. The display frame is at the
// same time the poll of the console.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "link/link_driver.h"

namespace ormisto {

struct Console;

inline constexpr std::size_t kDisplayLineWidth = 20;

// The first CR LF becomes a plain CR and everything from a second CR LF on is
// dropped; then both lines are filled up with spaces to 20 characters (longer
// lines stay whole). A text without CR is returned as it is.
std::string NormaliseDisplayText(std::string_view text);

// Sends of one exchange with a console that may answer.
inline constexpr int kFullTries = 11;

// One exchange with console `index` of `consoles` through the line's driver,
// of at most `tries` sends; the console's record takes what the exchange taught
// (its next toggle, whether it echoes the toggle). Every failure is silent
// here (a null driver or an index outside the consoles included): the result
// says kStatusSilent, and the next poll tries again.
ExchangeResult SendToConsole(LinkDriver* driver, std::deque<Console>& consoles, uint16_t index,
                             uint8_t cmd, std::string_view text, uint8_t cursor,
                             int tries = kFullTries);

// What an exchange with console `index` taught about it, into its record;
// what the operator must know of it, to `log`.
void NoteExchange(Console& console, std::size_t index, const ExchangeResult& result, LogSink& log);

}  // namespace ormisto
