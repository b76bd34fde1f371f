// termios2 only, apart from <termios.h>, whose struct termios clashes with the kernel's.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "vserial/pty_pair.h"

namespace ormisto::vserial {

uint32_t TtySpeed(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace ormisto::vserial
