/*
 * Runs one poll loop on one thread, which passes JSON request lines from many clients to a single
 * Station and sends back what it decides. Read collects a client's bytes, TakeLines cuts them into
 * lines, and Serve turns a line into queued Pending entries. ReleaseDue moves entries whose time
 * has come into the client's out buffer, which Write sends. Clients share the Station, so a lock
 * taken over one connection is seen over the others. Run calls Listen before its loop, because the
 * loop polls the signal and listening descriptors that Listen opens.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ormisto::sim {

namespace {

// A request line longer than this is refused.
constexpr std::size_t kMaxRequestBytes = 1u << 20;

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + ErrorText(errno));
}

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps a byte for the terminating NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket file outlives its server, so its presence proves nothing. Connecting to an abandoned
// one is refused, while success means that a server is there.
bool SomeoneListens(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool live =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return live;
}

// Invalid UTF-8 is replaced instead of throwing, since a malformed request is journaled with the
// bytes it came with. Line breaks inside strings are escaped, so a dump stays on one line.
std::string Dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ErrorLine(const std::string& text) {
    return Dump(Json{{"error", text}}) + "\n";
}

}  // namespace

Server::Server(ServerOptions options, Config config)
    : options_(std::move(options)), station_(std::make_unique<Station>(std::move(config))) {}

Server::~Server() {
    for (Client& c : clients_) ::close(c.fd);
    // listenFd_ is set only after a successful bind, so a server that gave up because another one
    // listens does not remove that one's socket.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(options_.socketPath.c_str());
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (journalFd_ >= 0) ::close(journalFd_);
}

void Server::Listen() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // The signals must be blocked before they are read through signalfd; otherwise their default
    // action would end the process without removing the socket.
    if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) Fail("sigprocmask");
    signalFd_ = ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) Fail("signalfd");
    ::signal(SIGPIPE, SIG_IGN);

    if (!options_.journalPath.empty()) {
        // Appending keeps what an earlier server wrote, but seq starts at 1 again with this one.
        journalFd_ =
            ::open(options_.journalPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (journalFd_ < 0) Fail("cannot open the journal " + options_.journalPath);
    }

    const sockaddr_un address = Address(options_.socketPath);
    std::filesystem::create_directories(std::filesystem::path(options_.socketPath).parent_path());
    struct stat st {};
    // bind fails on a path that exists, so a stale socket must go first. Another kind of file is
    // left alone and stops the start.
    if (::stat(options_.socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(options_.socketPath + " exists and is not a socket");
        if (SomeoneListens(address))
            throw std::runtime_error("another server listens on " + options_.socketPath);
        ::unlink(options_.socketPath.c_str());  // left by a server that did not end cleanly
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        Fail("cannot bind " + options_.socketPath);
    }
    // Stored before listen is tried, so that the destructor also removes the socket file if listen
    // fails.
    listenFd_ = fd;
    if (::listen(fd, 128) != 0) Fail("listen");
    // Accept loops until accept4 fails; on a blocking socket it would stop there and hold up all
    // clients.
    SetNonBlocking(fd);
}

int Server::Run() {
    Listen();
    bool running = true;
    while (running) {
        // Rebuilt each round because clients come and go. Slots 0 and 1 are fixed, and client i
        // sits in slot i + 2.
        std::vector<pollfd> fds{{signalFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Client& c : clients_) {
            // A socket at end of stream stays readable, so a closing client is not polled for
            // input. POLLOUT is asked for only with data waiting, as an idle socket is usually
            // writable and would wake poll at once.
            short events = c.closing ? 0 : POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), PollTimeoutMs()) < 0 && errno != EINTR) Fail("poll");

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd_, &info, sizeof info) == sizeof info) running = false;
        }
        // Reading comes before Accept, which appends to clients_: a new client has no slot in fds
        // until the next round.
        const std::size_t polled = fds.size() - 2;
        for (std::size_t i = 0; i < polled; ++i)
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) Read(clients_[i]);
        if (fds[1].revents & POLLIN) Accept();
        // In this order, an answer that falls due or a blank that is added now is sent in the same
        // round.
        for (Client& c : clients_) {
            ReleaseDue(c);
            Trickle(c);
            Write(c);
        }
        // Clients are removed here, after the loops that hold references to them. One that is
        // closing stays until its delayed answers are released and written.
        std::erase_if(clients_, [](const Client& c) {
            const bool finished = c.dead || (c.closing && c.out.empty() && c.pending.empty());
            if (finished) ::close(c.fd);
            return finished;
        });
        // When a parent ends, its child gets another parent, so a changed getppid means that the
        // watched process is gone.
        if (options_.parentPid != 0 && ::getppid() != options_.parentPid) running = false;
    }
    return 0;
}

void Server::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or a client that gave up meanwhile
        Client c;
        c.fd = fd;
        // Unlike a descriptor, this number is not used again for a later connection, so "conn"
        // tells connections apart in the journal.
        c.id = nextClientId_++;
        clients_.push_back(std::move(c));
    }
}

void Server::Read(Client& c) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            c.in.append(chunk, static_cast<std::size_t>(n));
            // Called after every chunk, so that an overlong line is noticed early and cannot grow
            // the buffer without bound.
            TakeLines(c);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        // End of the client's requests: answer what it sent, then close.
        c.closing = true;
        break;
    }
    // A last request without a line end is still served, unless it is the tail of a line already
    // refused.
    if (c.closing && !c.discarding && !c.in.empty()) {
        Serve(c, c.in);
        c.in.clear();
    }
}

// An overlong line is refused as soon as it is known to be one; the rest of it
// is read and dropped, so that the client can finish sending and read the answer.
void Server::TakeLines(Client& c) {
    for (;;) {
        const auto end = c.in.find('\n');
        if (end == std::string::npos) break;
        const std::string line = c.in.substr(0, end);
        // The line is taken out before Serve runs, because a close fault clears c.in on the way
        // through Queue and ReleaseDue. The next find then ends the loop.
        c.in.erase(0, end + 1);
        // This line end finishes the refused line; its tail is dropped and the following line is
        // served normally.
        if (c.discarding)
            c.discarding = false;
        else
            Serve(c, line);
    }
    if (c.discarding) {
        c.in.clear();
    } else if (c.in.size() > kMaxRequestBytes) {
        c.in.clear();
        c.discarding = true;
        Journal(
            {{"conn", c.id}, {"malformed", "(a line longer than 1 MiB)"}, {"error", "too long"}});
        Queue(c, {Clock::now(), ErrorLine("request line longer than 1 MiB")});
    }
}

void Server::Serve(Client& c, const std::string& text) {
    // Accepts CRLF line ends too. An empty line is not skipped: it fails to parse and gets an
    // error answer.
    const std::string line =
        !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
    const auto refuse = [&](const std::string& why) {
        Journal({{"conn", c.id}, {"malformed", line}, {"error", why}});
        Queue(c, {Clock::now(), ErrorLine(why)});
    };
    Json request;
    try {
        request = Json::parse(line);
    } catch (const Json::exception& e) {
        refuse(std::string("malformed request: ") + e.what());
        return;
    }
    // Missing args count as an empty list, but args that are present must be an array, so null is
    // refused.
    const auto method = request.is_object() ? request.find("method") : request.end();
    const auto args = request.is_object() ? request.find("args") : request.end();
    if (!request.is_object() || method == request.end() || !method->is_string() ||
        (args != request.end() && !args->is_array())) {
        refuse("malformed request: expected {\"method\": name, \"args\": [...]}");
        return;
    }
    const std::string name = method->get<std::string>();
    const Json arguments = args != request.end() ? *args : Json::array();
    // A control call takes effect at once, but its answer still waits behind earlier delayed ones.
    // It carries no id.
    if (name.rfind("Sim.", 0) == 0) {
        Queue(c, {Clock::now(), Control(name, arguments)});
        return;
    }
    Json entry{{"conn", c.id}, {"method", name}, {"args", arguments}};
    if (const std::string r = Station::RequestName(name, arguments); !r.empty())
        entry["request"] = r;
    // Journaled before the call is made, so calls that end in silence or a closed connection are
    // recorded as well.
    Journal(std::move(entry));

    const auto id = request.find("id");
    const Outcome o = station_->Call(name, arguments, id != request.end() ? *id : Json());
    // An entry leaves at its own due time or when those before it have left, whichever is later.
    // If one answer is delayed by 300 ms and a request 10 ms later has no delay, both leave at 300
    // ms.
    const auto due = Clock::now() + std::chrono::milliseconds(o.delayMs);
    switch (o.kind) {
        case Outcome::Kind::Silence:
            break;
        case Outcome::Kind::Close:
            Queue(c, {due, "", true});
            break;
        case Outcome::Kind::Trickle:
            Queue(c, {due, "", false, std::chrono::milliseconds(o.trickleMs)});
            break;
        case Outcome::Kind::Answer:
            // The extra line shares the answer's entry, so nothing comes between them. The repeat
            // is an entry of its own, without the extra: with delayMs 100 and againMs 50 the line
            // goes out at 100 and 150 ms.
            Queue(c, {due, o.line + "\n" + (o.extra.empty() ? "" : o.extra + "\n")});
            if (o.againMs) Queue(c, {due + std::chrono::milliseconds(*o.againMs), o.line + "\n"});
            break;
    }
}

// Control calls of the test harness; they are not part of the station's journal.
std::string Server::Control(const std::string& method, const Json& args) {
    if (method != "Sim.Configure") return ErrorLine("unknown control " + method);
    if (args.size() != 1) return ErrorLine("Sim.Configure: expected the configuration");
    try {
        // A new Station forgets locks, spent faults and the order counter, for all clients. If
        // ParseConfig throws, the assignment does not happen and the old station goes on.
        station_ = std::make_unique<Station>(ParseConfig(args[0]));
    } catch (const std::exception& e) {
        return ErrorLine(e.what());
    }
    return Dump(Json{{"result", true}}) + "\n";
}

void Server::Queue(Client& c, Pending p) {
    // Answers leave in the order of their requests, a delayed one holding back the next.
    c.pending.push_back(std::move(p));
    ReleaseDue(c);
}

void Server::ReleaseDue(Client& c) {
    const auto now = Clock::now();
    while (!c.pending.empty() && c.pending.front().due <= now) {
        Pending& p = c.pending.front();
        // Entries queued behind a close are dropped, but text already in out is still written
        // before Run closes the socket.
        if (p.close) {
            c.pending.clear();
            c.closing = true;
            c.in.clear();
            break;
        }
        if (p.trickle.count() > 0) {
            c.trickleEvery = p.trickle;
            // Starting at now makes the first blank go out in the same round.
            c.trickleNext = now;
        }
        c.out += p.line;
        c.pending.pop_front();
    }
}

void Server::Write(Client& c) {
    while (!c.out.empty() && !c.dead) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // A partial send keeps the rest in out, for which Run then polls with POLLOUT.
            c.out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            c.dead = true;
        }
    }
}

// An answer that never ends: a blank at a time, for as long as the client stays.
void Server::Trickle(Client& c) {
    if (c.trickleEvery.count() == 0) return;
    const auto now = Clock::now();
    if (now < c.trickleNext) return;
    c.out += ' ';
    // Counted from now, so blanks missed while the loop was busy are not made up for.
    c.trickleNext = now + c.trickleEvery;
}

int Server::PollTimeoutMs() const {
    // Often enough to notice that the parent has gone.
    auto wait = std::chrono::milliseconds(500);
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point due) {
        // Rounded up: 0.4 ms left becomes 1 ms. Rounding down would give 0 and make the loop spin
        // until the entry is due.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        // An overdue time gives a negative value, which poll would take as waiting without limit,
        // hence the floor of 0.
        wait = std::max(std::chrono::milliseconds(0), std::min(wait, left));
    };
    for (const Client& c : clients_) {
        // The front entry is enough, since the ones behind it cannot leave earlier.
        if (!c.pending.empty()) until(c.pending.front().due);
        if (c.trickleEvery.count() > 0) until(c.trickleNext);
    }
    return static_cast<int>(wait.count());
}

void Server::Journal(Json entry) {
    if (journalFd_ < 0) return;
    entry["seq"] = nextSeq_++;
    const std::string line = Dump(entry) + "\n";
    // One write per line, so that a reader polling the file finds whole lines
    // (and at worst an unfinished last one, which it leaves for later).
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(journalFd_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A failed write gives up on this line without stopping the server.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace ormisto::sim
