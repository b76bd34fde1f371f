#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"
#include "station/station_transport.h"

namespace ormisto {

using namespace text_literals;

namespace {

// The system's reason in the operator's language for what a station meets;
// anything rarer keeps the system's own text beside its number.
std::string ErrorText(int error) {
    switch (error) {
        case ENOENT:
            return std::string("сервер не запущен (нет сокета)"_cp);
        case ECONNREFUSED:
            return std::string("сервер не принимает соединений"_cp);
        case EACCES:
        case EPERM:
            return std::string("нет доступа"_cp);
        case ECONNRESET:
            return std::string("соединение сброшено сервером"_cp);
        case EPIPE:
            return std::string("соединение закрыто сервером"_cp);
        // EAGAIN belongs here because connect on a blocking Unix socket reports it when the send
        // time-out runs out.
        case ETIMEDOUT:
        case EAGAIN:
            return std::string("истекло время ожидания"_cp);
        default:
            return std::string("ошибка системы "_cp) + std::to_string(error) + " (" +
                   std::generic_category().message(error) + ")";
    }
}

constexpr std::string_view kServerClosed = "сервер АЗС закрыл соединение"_cp;
constexpr std::string_view kConnectionFailed = "сбой соединения с сервером АЗС: "_cp;

// Rounds up, so 0 means the deadline has passed, while 0.3 ms left still gives 1. The cap of
// 1000000 ms keeps the value within int; WaitReady asks again after a wait, so a later deadline
// still holds there.
int MillisecondsLeft(StationTransport::Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

// Waits for the socket to become ready for `events`; false when the deadline passed.
bool WaitReady(int fd, short events, StationTransport::Deadline deadline) {
    for (;;) {
        // Worked out anew on every turn, so a signal that interrupts poll does not stretch the
        // wait beyond the deadline.
        const int left = MillisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, left);
        // Also reached on a hang-up or socket error, which poll reports unasked; the caller's next
        // send or recv then tells what happened.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR)
            throw Exception(std::string("ожидание сокета не удалось: "_cp) + ErrorText(errno));
    }
}

class UnixSocketTransport final : public StationTransport {
  public:
    explicit UnixSocketTransport(int fd) : fd_(fd) {}
    ~UnixSocketTransport() override { ::close(fd_); }
    UnixSocketTransport(const UnixSocketTransport&) = delete;
    UnixSocketTransport& operator=(const UnixSocketTransport&) = delete;

    std::optional<std::string> Exchange(std::string_view request, Deadline deadline,
                                        const StrayLine& stray) override {
        RefuseWhatIsPending(stray);
        if (!Send(std::string(request) + "\n", deadline)) return std::nullopt;
        return Receive(deadline, stray);
    }

  private:
    // Between calls the server has nothing to say: whatever is waiting now
    // would be read as the answer of the request about to go out, unless it is
    // a whole line known for a stray.
    void RefuseWhatIsPending(const StrayLine& stray) {
        std::string waiting;
        for (;;) {
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                waiting.append(chunk, static_cast<std::size_t>(n));
                if (waiting.size() > kMaxAnswerLineBytes) throw Unasked();
                continue;
            }
            if (n == 0) {
                if (waiting.empty()) throw Exception(std::string(kServerClosed));
                break;  // the lines first; the close shows on the next read
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno != EINTR) throw Exception(std::string(kConnectionFailed) + ErrorText(errno));
        }
        if (!DropStrays(waiting, 0, false, stray).empty()) throw Unasked();
    }

    // What is left of `buffer` from `from` on once the whole stray lines at
    // its start are dropped.
    static std::string_view DropStrays(std::string_view buffer, std::size_t from, bool afterAnswer,
                                       const StrayLine& stray) {
        std::string_view rest = buffer.substr(from);
        while (!rest.empty() && stray) {
            const auto end = rest.find('\n');
            if (end == std::string_view::npos || !stray(rest.substr(0, end), afterAnswer)) break;
            rest.remove_prefix(end + 1);
        }
        return rest;
    }

    static EStationOutOfStep Unasked() {
        return EStationOutOfStep(std::string("сервер АЗС прислал строку, о которой не просили"_cp));
    }

    // Resumes after partial writes. On false, part of the line may already be with the server, so
    // the link must not carry another request: its text would be joined to the fragment.
    bool Send(const std::string& line, Deadline deadline) {
        std::size_t sent = 0;
        while (sent < line.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE
            // would by default end the process.
            const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitReady(fd_, POLLOUT, deadline)) return false;
            } else if (errno != EINTR) {
                throw Exception(std::string(kServerClosed) + " (" + ErrorText(errno) + ")");
            }
        }
        return true;
    }

    // Only the bytes of each read are searched for the line end, and the
    // deadline is looked at before every read: a server that streams without
    // end neither costs a search of everything again nor outlives the call.
    std::optional<std::string> Receive(Deadline deadline, const StrayLine& stray) {
        std::string buffer;
        std::size_t lineStart = 0;  // where the line not yet known for a stray begins
        for (;;) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                std::size_t searched = buffer.size();
                buffer.append(chunk, static_cast<std::size_t>(n));
                for (auto end = buffer.find('\n', searched); end != std::string::npos;
                     end = buffer.find('\n', searched)) {
                    const std::string_view line(buffer.data() + lineStart, end - lineStart);
                    if (!stray || !stray(line, false))
                        return TheOneLine(buffer, lineStart, end, stray);
                    lineStart = end + 1;
                    searched = lineStart;
                }
                if (buffer.size() - lineStart > kMaxAnswerLineBytes) throw TooLong();
            } else if (n == 0) {
                throw Exception(std::string("сервер АЗС закрыл соединение, не ответив"_cp));
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitReady(fd_, POLLIN, deadline)) return std::nullopt;
            } else if (errno != EINTR) {
                throw Exception(std::string(kConnectionFailed) + ErrorText(errno));
            }
        }
    }

    // The answer is the line from `start` to `end`; what came with it may only
    // be strays.
    static std::string TheOneLine(const std::string& buffer, std::size_t start, std::size_t end,
                                  const StrayLine& stray) {
        if (end - start > kMaxAnswerLineBytes) throw TooLong();
        if (!DropStrays(buffer, end + 1, true, stray).empty())
            throw EStationOutOfStep(
                std::string("сервер АЗС прислал больше одной строки ответа"_cp));
        return buffer.substr(start, end - start);
    }

    static Exception TooLong() {
        return Exception(std::string("строка ответа сервера АЗС длиннее "_cp) +
                         std::to_string(kMaxAnswerLineBytes >> 20) + std::string(" МиБ"_cp));
    }

    int fd_;
};

}  // namespace

std::string StationServerAddress() {
    const auto folder = StationRoot() / "dcom";
    return (folder / (std::string(kStationServerClassId) + ".sock")).string();
}

std::unique_ptr<StationTransport> OpenStationTransport(StationTransport::Deadline deadline) {
    const std::string path = StationServerAddress();
    const auto unreachable = [&path](const std::string& why) {
        return Exception(std::string("сервер АЗС недоступен по адресу "_cp) + path + ": " + why);
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero must fit too: a path one byte shorter than
    // sun_path is the longest accepted, and the copy below takes size + 1 bytes.
    if (path.size() >= sizeof address.sun_path)
        throw unreachable(std::string("путь слишком длинный"_cp));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw unreachable(ErrorText(errno));
    // Ownership passes to the transport before connecting, so the throws below close the
    // descriptor. They read errno while building the exception, before that close can change it.
    auto transport = std::make_unique<UnixSocketTransport>(fd);
    // A local connect only waits when the server's backlog is full; the send
    // time-out bounds that wait.
    const int ms = MillisecondsLeft(deadline);
    // Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // A zero timeval would mean no time-out at all, so a deadline already passed gets 1 ms
    // instead.
    if (ms == 0) limit.tv_usec = 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        throw unreachable(ErrorText(errno));
    // Must follow connect: a non-blocking connect would fail at once on a full backlog instead of
    // waiting. Receive relies on the flag, since a blocking recv could sleep past the deadline.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
        throw unreachable(ErrorText(errno));
    return transport;
}

}  // namespace ormisto
