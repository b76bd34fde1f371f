/*
 * Follows a growing text file of modem-line records and remembers the latest RTS state of one pty.
 * The constructor opens the file, sets an inotify watch on it and skips to its end; each Refresh
 * reads what was appended and passes the complete lines to TakeLine. Until a matching record
 * arrives, the state stays unknown.
 */
#include "consolesim/rts_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace ormisto::consolesim {

RtsWatch::RtsWatch(const std::filesystem::path& file, unsigned ptyNumber)
    : path_(file), pty_(ptyNumber) {
    // Created if absent, because inotify can only watch a file that exists, and the first record
    // may come later.
    file_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (file_ < 0 || notify_ < 0 || ::inotify_add_watch(notify_, file.c_str(), IN_MODIFY) < 0) {
        // The reason is taken before the closes, which may change errno. The descriptors are
        // closed by hand since no destructor runs when a constructor throws.
        const std::string reason = std::strerror(errno);
        if (file_ >= 0) ::close(file_);
        if (notify_ >= 0) ::close(notify_);
        throw std::runtime_error("cannot follow " + file.string() + ": " + reason);
    }
    // Older records belong to earlier pairs that had this number.
    ::lseek(file_, 0, SEEK_END);
}

RtsWatch::~RtsWatch() {
    ::close(notify_);
    ::close(file_);
}

void RtsWatch::Refresh() {
    std::array<char, 4096> buffer{};
    // The events carry nothing that is needed, but unread ones would keep the descriptor readable
    // and the poll awake. They are drained before the file is read, so a record appended after the
    // drain raises a fresh event.
    while (::read(notify_, buffer.data(), buffer.size()) > 0) {
    }
    for (;;) {
        const ssize_t n = ::read(file_, buffer.data(), buffer.size());
        if (n <= 0) break;
        partial_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // A read may end in the middle of a record. From "3 slave RTS 1 9\n3 sla" the first line is
    // taken and "3 sla" stays in partial_ until its rest arrives.
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
        TakeLine(partial_.substr(start, end - start));
    partial_.erase(0, start);
}

// "<pty> <slave|master> <RTS|DTR> <0|1> <nanoseconds>"
void RtsWatch::TakeLine(const std::string& line) {
    std::istringstream fields(line);
    unsigned pty = 0;
    std::string side;
    std::string name;
    int on = 0;
    // Four fields are enough; the time is not read. Malformed lines are passed over without
    // changing the state.
    if (!(fields >> pty >> side >> name >> on)) return;
    if (pty != pty_ || side != "slave" || name != "RTS") return;
    known_ = true;
    on_ = on != 0;
}

}  // namespace ormisto::consolesim
