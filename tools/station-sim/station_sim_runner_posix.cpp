// The simulator as a child process on the station server's Unix socket.
#include "station_sim_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "station/station_transport.h"

// Writes the configuration to a scratch folder, spawns the simulator on it and tries the Unix
// socket until a connection succeeds. Reconfiguring goes over that same socket, one JSON line out
// and one back. The child's pid and exit code live in one record, and whichever of the start loop,
// Running and Stop first sees the child's end stores its exit code there. Stop has to come before
// the folder is removed, since the child works with files in it.
extern char** environ;

namespace ormisto::test {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A connected socket, or -1.
int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero: with Linux's 108-byte sun_path, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request and its answer line on a connection of its own.
std::string Ask(const std::string& path, const std::string& request,
                std::chrono::milliseconds bound) {
    const int fd = Connect(path);
    if (fd < 0) throw std::runtime_error("station-sim does not accept connections");
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the test
    // process. A send that is not complete skips the loop and ends as "did not answer".
    const bool sent =
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    std::string answer;
    const auto deadline = Clock::now() + bound;
    while (sent && answer.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is checked again; a timeout or an
        // interrupted poll just goes round once more.
        if (::poll(&p, 1, 50) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto end = answer.find('\n');
    if (end == std::string::npos) throw std::runtime_error("station-sim did not answer " + request);
    // Only the first line counts; bytes received after its line end are dropped.
    return answer.substr(0, end);
}

}  // namespace

struct StationSim::Process {
    // -1 means there is no child left to signal or wait for.
    pid_t pid = -1;
    int exitCode = -1;

    // Whether the child has ended (its exit code kept); `wait` waits for its end.
    bool Reap(bool wait) {
        if (pid < 0) return true;
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
        if (done == 0) return false;
        // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
        if (done == pid)
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once waited for, the pid may be reused by the system, so it is forgotten before anything
        // could signal it again.
        pid = -1;
        return true;
    }
};

std::string MissingStationServerReason() {
    return "сервер АЗС недоступен по адресу " + StationServerAddress() +
           ": сервер не запущен (нет сокета)";
}

StationSim::StationSim(const Json& config, StationSimOptions options)
    : dir_(NewFolder()),
      address_(options.socketPath.empty() ? StationServerAddress() : options.socketPath),
      process_(std::make_unique<Process>()) {
    const auto configPath = (dir_ / "config.json").string();
    const auto journalPath = (dir_ / "journal.jsonl").string();
    const auto outputPath = (dir_ / "output.txt").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child starts.
    std::ofstream(configPath) << config.dump(2);
    std::ofstream(journalPath).close();

    const std::string parent = std::to_string(::getpid());
    std::vector<std::string> args{STATION_SIM_EXECUTABLE,
                                  "--config",
                                  configPath,
                                  "--socket",
                                  address_,
                                  "--journal",
                                  journalPath,
                                  "--parent-pid",
                                  parent};
    // These pointers lead into the strings of `args`, which must stay unchanged until the spawn;
    // the null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Duplicated rather than opened twice: both streams share one file offset and do not overwrite
    // each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&process_->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // After a failed spawn the pid's value is unspecified. The destructor does not run when a
        // constructor throws, so the folder is removed here.
        process_->pid = -1;
        RemoveFolder();
        throw std::runtime_error(std::string("cannot start station-sim: ") + std::strerror(rc));
    }

    const auto deadline = Clock::now() + options.startBound;
    for (;;) {
        if (const int fd = Connect(address_); fd >= 0) {
            ::close(fd);
            return;
        }
        // A child that has already ended fails the start at once instead of using up the whole
        // bound.
        if (process_->Reap(false) || Clock::now() > deadline) {
            // Read before the folder goes, as the message carries it.
            const std::string output = Output();
            Stop();
            RemoveFolder();
            throw std::runtime_error("station-sim did not start: " + output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

StationSim::~StationSim() {
    Stop();
    RemoveFolder();
}

void StationSim::Configure(const Json& config) {
    const Json request{{"method", "Sim.Configure"}, {"args", Json::array({config})}};
    const Json answer = Json::parse(Ask(address_, request.dump(), std::chrono::seconds(20)));
    if (answer.contains("error"))
        throw std::runtime_error("station-sim refused the configuration: " +
                                 answer["error"].get<std::string>());
}

bool StationSim::Running() {
    // Also collects a child that has ended, keeping its exit code for a later Stop.
    return !process_->Reap(false);
}

int StationSim::Stop() {
    Process& p = *process_;
    if (p.pid < 0) return p.exitCode;
    ::kill(p.pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!p.Reap(false)) {
        if (Clock::now() > deadline) {
            ::kill(p.pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait has no deadline; the exit code
            // becomes 128 + 9 = 137.
            p.Reap(true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return p.exitCode;
}

}  // namespace ormisto::test
