// Linux termios2 only: no <termios.h> here, its struct termios clashes with the kernel's.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial/tty_line.h"

namespace ormisto::tty {

namespace {

constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

bool Get(int fd, termios2& t) {
    return ioctl(fd, TCGETS2, &t) == 0;
}

bool Valid(const LineSettings& s) {
    return s.baudRate > 0 && s.dataBits >= 5 && s.dataBits <= 8;
}

tcflag_t SizeBits(uint8_t dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

constexpr Parity kParities[] = {Parity::kNone, Parity::kOdd, Parity::kEven, Parity::kMark,
                                Parity::kSpace};

tcflag_t ParityBits(Parity parity) {
    switch (parity) {
        case Parity::kOdd:
            return PARENB | PARODD;
        case Parity::kEven:
            return PARENB;
        case Parity::kMark:
            return PARENB | PARODD | CMSPAR;
        case Parity::kSpace:
            return PARENB | CMSPAR;
        case Parity::kNone:
            break;
    }
    return 0;
}

Parity ParityOf(tcflag_t cflag) {
    for (const Parity p : kParities)
        if ((cflag & kParityBits) == ParityBits(p)) return p;
    return Parity::kNone;
}

void MakeRaw(termios2& t) {
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace

bool ReadSettings(int fd, LineSettings& settings) {
    termios2 t{};
    if (!Get(fd, t)) return false;
    settings.baudRate = t.c_ospeed;
    settings.parity = ParityOf(t.c_cflag);
    const tcflag_t size = t.c_cflag & CSIZE;
    settings.dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    settings.stopBits = (t.c_cflag & CSTOPB) ? StopBits::kTwo : StopBits::kOne;
    return true;
}

bool WriteSettings(int fd, const LineSettings& settings) {
    termios2 t{};
    if (!Valid(settings) || !Get(fd, t)) return false;
    MakeRaw(t);
    t.c_cflag &= ~(CSIZE | kParityBits | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= SizeBits(settings.dataBits) | ParityBits(settings.parity);
    if (settings.stopBits == StopBits::kTwo) t.c_cflag |= CSTOPB;
    // BOTHER takes the speed from c_ospeed / c_ispeed as a plain number.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = settings.baudRate;
    // What the driver cannot do it adapts silently (a pty keeps 8 data bits and
    // no parity whatever it is told); only a refused call counts as rejection.
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool FlushInput(int fd) {
    return ioctl(fd, TCFLSH, TCIFLUSH) == 0;
}

}  // namespace ormisto::tty
