#pragma once
// The line settings of a tty. Kept in a file of their own because the kernel's
// termios2 interface, which takes any baud rate (the consoles' 5760 is not a
// standard one), cannot share a translation unit with the C library's termios.

#include "serial/serial_device.h"

namespace ormisto::tty {

// False when fd is not a terminal.
bool ReadSettings(int fd, LineSettings& settings);
// Puts the tty into raw mode with the given character format and speed, with
// no handshake, so that RTS is left to the caller. False for values no tty
// has, or when the driver refuses them; the old settings then stay.
bool WriteSettings(int fd, const LineSettings& settings);
// Drops the input waiting in the driver.
bool FlushInput(int fd);

}  // namespace ormisto::tty
