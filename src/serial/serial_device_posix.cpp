// The serial device on a POSIX tty (Linux). COM port n is the tty that the
// link $ORMISTO_ROOT/dosdevices/comN points to, as wine maps its COM ports; a
// port without its link does not exist (never this machine's own /dev/ttyS*).

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"
#include "serial/device_factory.h"
#include "serial/tty_line.h"

namespace ormisto {

using namespace text_literals;

namespace {

// What a tty answers once its device has gone: a pulled USB adapter hangs the
// tty up (EIO), a vanished one is not there (ENXIO, ENODEV).
bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// The system's reason as an operator reads it, whatever the machine's language.
std::string SystemReason(int error) {
    switch (error) {
        case EIO:
            return std::string("ошибка ввода-вывода (EIO)"_cp);
        case ENXIO:
            return std::string("устройство не подключено (ENXIO)"_cp);
        case ENODEV:
            return std::string("устройство отсутствует (ENODEV)"_cp);
        case ENOENT:
            return std::string("устройство не найдено (ENOENT)"_cp);
        case EACCES:
            return std::string("доступ запрещён (EACCES)"_cp);
        case EBUSY:
            return std::string("порт занят другой программой (EBUSY)"_cp);
        case EWOULDBLOCK:
            return std::string("порт занят другой программой (EWOULDBLOCK)"_cp);
        case ENOTTY:
            return std::string("не последовательный порт (ENOTTY)"_cp);
        default:
            return std::string("системная ошибка "_cp) + std::to_string(error);
    }
}

[[noreturn]] void FailOpening(int error) {
    throw Exception(SystemReason(error));
}

// The link of the port; a missing one is an error that names it.
std::filesystem::path TtyPath(uint16_t portNumber) {
    const auto link = StationRoot() / "dosdevices" / ("com" + std::to_string(portNumber));
    std::error_code ec;
    if (std::filesystem::symlink_status(link, ec).type() == std::filesystem::file_type::not_found ||
        ec)
        throw Exception(std::string("нет ссылки "_cp) + link.string() +
                        std::string(" на устройство порта"_cp));
    return link;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

class PosixSerialDevice : public SerialDevice {
  public:
    // Takes the open tty; Ok() is false when the wait helpers cannot be made.
    explicit PosixSerialDevice(int tty)
        : tty_(tty),
          cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          epoll_(epoll_create1(EPOLL_CLOEXEC)) {
        if (!Ok()) return;
        // Edge-triggered: a wait ends when characters arrive, not while input
        // merely waits (the port leaves input in the driver when its ring is full).
        epoll_event input{};
        input.events = EPOLLIN | EPOLLET;
        input.data.fd = tty_.get();
        epoll_event cancel{};
        cancel.events = EPOLLIN;
        cancel.data.fd = cancel_.get();
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, tty_.get(), &input) != 0 ||
            epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, cancel_.get(), &cancel) != 0)
            failed_ = true;
    }
    ~PosixSerialDevice() override { ioctl(tty_.get(), TIOCNXCL); }

    bool Ok() const {
        return tty_.get() >= 0 && cancel_.get() >= 0 && epoll_.get() >= 0 && !failed_;
    }

    bool SetQueueSizes(uint16_t, uint16_t) override { return true; }  // the tty sizes its own

    LineSettings GetSettings() override {
        LineSettings settings;
        tty::ReadSettings(tty_.get(), settings);
        return settings;
    }

    bool ApplySettings(const LineSettings& settings) override {
        return tty::WriteSettings(tty_.get(), settings);
    }

    WaitResult WaitEvent() override {
        epoll_event events[2];
        for (;;) {
            const int n = epoll_wait(epoll_.get(), events, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {WaitStatus::kFailed, 0};
            uint32_t mask = 0;
            bool hangUp = false;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == cancel_.get()) return {WaitStatus::kCancelled, 0};
                if (events[i].events & EPOLLIN) mask |= kEventRxChar;
                if (events[i].events & (EPOLLHUP | EPOLLERR)) hangUp = true;
            }
            // A hang-up wakes the wait once (edge-triggered). It means nothing
            // while the tty still answers; a tty whose device has gone does not.
            if (hangUp && !Probe()) return {WaitStatus::kFailed, 0};
            if (mask != 0) return {WaitStatus::kEvents, mask};
        }
    }

    // The eventfd is never read back, so every later wait and write ends at once too.
    void Cancel() override {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = write(cancel_.get(), &one, sizeof one);
    }

    std::size_t Read(uint8_t* buffer, std::size_t max) override {
        for (;;) {
            const ssize_t n = read(tty_.get(), buffer, max);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Note(errno);
            return 0;
        }
    }

    std::size_t Write(const uint8_t* data, std::size_t count,
                      std::chrono::milliseconds bound) override {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::size_t written = 0;
        while (written < count) {
            const ssize_t n = write(tty_.get(), data + written, count - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                Note(errno);
                break;
            }
            if (!WaitWritable(deadline)) break;
        }
        return written;
    }

    std::size_t ClearErrors() override {
        int waiting = 0;
        if (ioctl(tty_.get(), FIONREAD, &waiting) != 0) {
            Note(errno);
            return 0;
        }
        return waiting < 0 ? 0 : static_cast<std::size_t>(waiting);
    }

    void PurgeInput() override {
        if (!tty::FlushInput(tty_.get())) Note(errno);
    }

    bool SetRts(bool on) override {
        int bits = TIOCM_RTS;
        if (ioctl(tty_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
        Note(errno);
        return false;
    }

    std::string LostReason() const override {
        const int error = goneError_.load(std::memory_order_acquire);
        return error == 0 ? std::string() : SystemReason(error);
    }

  private:
    // Keeps the first failure that says the device has gone.
    void Note(int error) {
        if (!DeviceGone(error)) return;
        int none = 0;
        goneError_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
    }

    // False when the tty no longer answers (its device has gone).
    bool Probe() {
        int waiting = 0;
        if (ioctl(tty_.get(), FIONREAD, &waiting) == 0) return true;
        const int error = errno;
        Note(error);
        return !DeviceGone(error);
    }

    // False at the deadline or on Cancel.
    bool WaitWritable(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{tty_.get(), POLLOUT, 0}, {cancel_.get(), POLLIN, 0}};
            const int n = poll(fds, 2, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || (fds[1].revents & POLLIN)) return false;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
            if (fds[0].revents & POLLOUT) return true;
        }
    }

    Fd tty_;
    Fd cancel_;
    Fd epoll_;
    bool failed_ = false;
    std::atomic<int> goneError_{0};
};

}  // namespace

std::unique_ptr<SerialDevice> OpenPlatformSerialDevice(uint16_t portNumber) {
    if (portNumber == 0) return nullptr;
    const auto path = TtyPath(portNumber);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailOpening(errno);
    LineSettings probe;
    // Exclusive like a Windows COM port: TIOCEXCL keeps other openers out, the
    // lock other instances of the plug-in (which TIOCEXCL lets through as root).
    if (!tty::ReadSettings(fd, probe) || ioctl(fd, TIOCEXCL) != 0 ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        FailOpening(error);
    }
    auto device = std::make_unique<PosixSerialDevice>(fd);
    if (!device->Ok()) FailOpening(errno);
    return device;
}

}  // namespace ormisto
