#pragma once
// A station server played by the test itself on the station server's socket:
// one connection at a time, each request line handed to a script that says
// what goes back, and raw bytes sent whenever the test wants. It shows what
// station-sim cannot time: a line that arrives between two calls.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "station/station_transport.h"

namespace ormisto::test {

class ScriptedServer {
  public:
    // Gets each request line (without its line end), returns what is sent back
    // as it is (line ends included; empty: nothing).
    using Script = std::function<std::string(const std::string& request)>;

    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        const std::string path = StationServerAddress();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0 ||
            ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 8) != 0)
            throw std::runtime_error("cannot listen on " + path);
        path_ = path;
        thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }

    ~ScriptedServer() {
        thread_.request_stop();
        thread_.join();
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Sends bytes on the current connection; once it returns they wait in the
    // client's receive queue (a local stream socket hands them over at once).
    void SendNow(const std::string& bytes) {
        std::unique_lock lock(mutex_);
        if (clientFd_ < 0) throw std::runtime_error("no client connected");
        if (::send(clientFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    int Connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

  private:
    // The poll time-out only lets the thread notice that the test is done.
    void Serve(const std::stop_token& stop) {
        std::string pending;
        while (!stop.stop_requested()) {
            int client = -1;
            {
                std::lock_guard lock(mutex_);
                client = clientFd_;
            }
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
            if (::poll(fds, client < 0 ? 1 : 2, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard lock(mutex_);
                    if (clientFd_ >= 0) ::close(clientFd_);
                    clientFd_ = fd;
                    ++connections_;
                    pending.clear();
                }
                continue;
            }
            if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[4096];
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    std::lock_guard lock(mutex_);
                    ::close(clientFd_);
                    clientFd_ = -1;
                    continue;
                }
                pending.append(chunk, static_cast<std::size_t>(n));
                for (auto end = pending.find('\n'); end != std::string::npos;
                     end = pending.find('\n')) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(line);
                    }
                    const std::string reply = script_(line);
                    if (!reply.empty()) SendNow(reply);
                }
            }
        }
        std::lock_guard lock(mutex_);
        if (clientFd_ >= 0) ::close(clientFd_);
    }

    Script script_;
    std::string path_;
    int listenFd_ = -1;
    mutable std::mutex mutex_;
    int clientFd_ = -1;  // guarded by mutex_
    int connections_ = 0;
    std::vector<std::string> requests_;
    std::jthread thread_;
};

}  // namespace ormisto::test
