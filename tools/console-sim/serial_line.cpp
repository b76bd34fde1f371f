/*
 * Wraps the descriptors of a serial line, either standard input and output or an opened device,
 * behind whole-buffer reads and writes. Stdio and Open are the two ways to make one, and they
 * decide whether the object closes its descriptor. Read records the end of the line in closed_
 * instead of throwing, while a failed Write throws.
 */
#include "consolesim/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ormisto::consolesim {

namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// termios takes speed constants, not plain numbers, so only rates in this table work: 38400 gives
// B38400, while 100000 throws.
speed_t SpeedConstant(uint32_t baud) {
    static constexpr std::array<std::pair<uint32_t, speed_t>, 12> kSpeeds = {{
        {1200, B1200},
        {2400, B2400},
        {4800, B4800},
        {9600, B9600},
        {19200, B19200},
        {38400, B38400},
        {57600, B57600},
        {115200, B115200},
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {921600, B921600},
    }};
    for (const auto& [rate, constant] : kSpeeds)
        if (rate == baud) return constant;
    throw std::runtime_error("unsupported speed " + std::to_string(baud));
}

}  // namespace

SerialLine SerialLine::Stdio() {
    // Not owned: the process's standard descriptors stay open when the object goes away.
    SerialLine line(STDIN_FILENO, STDOUT_FILENO, false);
    // A pty master counts as a terminal too; only the keyboard's is refused.
    if (::isatty(STDIN_FILENO) && !line.PtyNumber())
        throw std::runtime_error(
            "standard input is a terminal; run under vserial-pair or give --device");
    return line;
}

SerialLine SerialLine::Open(const std::string& path, uint32_t baud) {
    // Looked up before the open, so an unsupported speed throws with no descriptor to close.
    const speed_t speed = SpeedConstant(baud);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw SystemError("cannot open " + path);
    termios t{};
    // A path without terminal settings fails this call and is used as it is, with no line format
    // applied.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        // Set after cfmakeraw, which selects 8 data bits but switches parity off. PARENB without
        // PARODD means even parity; clearing CSTOPB gives one stop bit.
        t.c_cflag |= CLOCAL | CREAD | PARENB;
        t.c_cflag &= ~(PARODD | CSTOPB | CRTSCTS);
        // A read returns as soon as one byte is there, with no timer between bytes.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::cfsetspeed(&t, speed);
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            ::close(fd);
            throw SystemError("cannot set the line format of " + path);
        }
    }
    return SerialLine(fd, fd, true);
}

SerialLine::~SerialLine() {
    // An owned line uses one descriptor for both directions, so a single close is enough. After a
    // move read_ is -1 and nothing is closed.
    if (owned_ && read_ >= 0) ::close(read_);
}

// The source gives up its descriptors, so that only the new object closes them.
SerialLine::SerialLine(SerialLine&& other) noexcept
    : read_(std::exchange(other.read_, -1)),
      write_(std::exchange(other.write_, -1)),
      owned_(other.owned_),
      closed_(other.closed_) {}

std::vector<uint8_t> SerialLine::Read() {
    std::array<uint8_t, 4096> buffer{};
    const ssize_t n = ::read(read_, buffer.data(), buffer.size());
    if (n > 0) return {buffer.begin(), buffer.begin() + n};
    // End of file and real errors close the line for good; EAGAIN and EINTR only mean that there
    // is nothing to read this time. All of them return an empty vector, so callers tell them apart
    // by Closed.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    return {};
}

// Returns once the system has taken all the bytes, going on after partial writes. When the
// descriptor is full it waits for room without a time limit, so the caller stands still meanwhile.
void SerialLine::Write(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(write_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{write_, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            throw SystemError("cannot write to the line");
        }
    }
}

// The request succeeds only on the master side of a pty, so having a number also serves as the
// test for one; Stdio relies on that to tell a pty master from a keyboard.
std::optional<unsigned> SerialLine::PtyNumber() const {
    unsigned number = 0;
    if (::ioctl(read_, TIOCGPTN, &number) != 0) return std::nullopt;
    return number;
}

}  // namespace ormisto::consolesim
