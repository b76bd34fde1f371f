#include "consolesim/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ormisto::consolesim {

namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace

Terminal::Terminal() {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("no terminal: ") + std::strerror(errno));
    if (::tcgetattr(fd_, &saved_) != 0) {
        ::close(fd_);
        throw std::runtime_error(std::string("not a terminal: ") + std::strerror(errno));
    }
    termios raw = saved_;
    // Keys come one by one and unechoed; Ctrl-C is a key like the others, so
    // quitting always goes through the orderly way out.
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSAFLUSH, &raw);
    Write(kEnterScreen);
}

Terminal::~Terminal() {
    Write(kLeaveScreen);
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    ::close(fd_);
}

std::string Terminal::Read() {
    std::array<char, 256> buffer{};
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

void Terminal::Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a terminal that is gone gets nothing more
        done += static_cast<std::size_t>(n);
    }
}

void Terminal::Clear() {
    Write("\x1b[2J");
}

}  // namespace ormisto::consolesim
