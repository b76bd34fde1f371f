/*
 * Opens a pseudo-terminal pair for use as a serial line and links its slave end into dosdevices
 * under a COM port name.
 */
#include "vserial/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace ormisto::vserial {

namespace {

// Raw mode turns off echo, line editing and newline translation, so bytes pass unchanged.
void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::array<char, 128> name{};
    // The slave can be opened only after grantpt and unlockpt, so they run first.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name.data(), name.size()) != 0) {
        if (master_ >= 0) close(master_);
        throw std::runtime_error("cannot open a pseudo-terminal pair");
    }
    slavePath_ = name.data();
    ioctl(master_, TIOCGPTN, &number_);
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        // The destructor does not run when the constructor throws, so the master is closed here.
        close(master_);
        throw std::runtime_error("cannot open " + slavePath_);
    }
    MakeRaw(master_);
    MakeRaw(slave_);
}

PtyPair::~PtyPair() {
    close(slave_);
    close(master_);
}

std::filesystem::path LinkComPort(const std::filesystem::path& root, uint16_t portNumber,
                                  const std::filesystem::path& target) {
    const auto dir = root / "dosdevices";
    std::filesystem::create_directories(dir);
    const auto link = dir / ("com" + std::to_string(portNumber));
    std::error_code ec;
    // create_symlink fails on an existing name, so the old link goes first; an error here is
    // ignored and shows up in the next call.
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link);
    return link;
}

}  // namespace ormisto::vserial
