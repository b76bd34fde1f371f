#pragma once
// station-sim's socket side: listens on the station server's Unix socket,
// serves any number of clients from one poll loop, journals every call, and
// ends on SIGTERM/SIGINT (or when the process that started it is gone),
// removing the socket.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "sim_station.h"

namespace ormisto::sim {

struct ServerOptions {
    std::string socketPath;
    std::string journalPath;  // empty: no journal
    pid_t parentPid = 0;      // 0: not watched
};

class Server {
  public:
    Server(ServerOptions options, Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until asked to end; returns the process's exit code.
    int Run();

  private:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        Clock::time_point due;
        std::string line;  // written with its line end
        bool close = false;
        std::chrono::milliseconds trickle{0};  // from then on, a blank every so often
    };

    struct Client {
        int fd = -1;
        int id = 0;
        std::string in;
        std::string out;
        std::deque<Pending> pending;
        bool closing = false;     // close once everything queued is written
        bool discarding = false;  // the rest of an overlong line
        bool dead = false;
        std::chrono::milliseconds trickleEvery{0};  // 0: not trickling
        Clock::time_point trickleNext;
    };

    void Listen();
    void Accept();
    void Read(Client& c);
    void TakeLines(Client& c);
    void Write(Client& c);
    void Serve(Client& c, const std::string& line);
    void Queue(Client& c, Pending p);
    void ReleaseDue(Client& c);
    void Trickle(Client& c);
    int PollTimeoutMs() const;
    std::string Control(const std::string& method, const Json& args);
    void Journal(Json entry);

    ServerOptions options_;
    std::unique_ptr<Station> station_;
    std::vector<Client> clients_;
    int listenFd_ = -1;
    int signalFd_ = -1;
    int journalFd_ = -1;
    int nextClientId_ = 1;
    long long nextSeq_ = 1;
};

}  // namespace ormisto::sim
