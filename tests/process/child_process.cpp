/*
 * Starts a program with posix_spawn, both its output streams going to one file, and collects its
 * exit status. Running, WaitExit and Stop all go through Reap, which stores the code in exitCode_
 * the first time it sees the process ended. The destructor calls Stop, so a child still running is
 * ended with its object.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "temp_root.h"

extern char** environ;

namespace ormisto::test {

namespace {

// Entries are keyed by the text before '=', and the overrides go in last: A=1 from the test and
// A=2 from the caller leave only A=2.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> entries;
    const auto put = [&](const std::string& entry) {
        entries[entry.substr(0, entry.find('='))] = entry;
    };
    for (char** e = environ; *e != nullptr; ++e) put(*e);
    for (const auto& entry : overrides) put(entry);
    std::vector<std::string> merged;
    for (const auto& [name, entry] : entries) merged.push_back(entry);
    return merged;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn.
// The closing null ends the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const ChildLaunch& setup) : output_(setup.output) {
    std::vector<std::string> args = setup.argv;
    std::vector<std::string> env = MergedEnvironment(setup.environment);
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, setup.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, setup.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1, or standard error would go to the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + setup.argv[0] + ": " + std::strerror(error));
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Reap(bool block) {
    // A process can be reaped only once, so later calls answer from the stored code.
    if (exitCode_) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    // A child ended by SIGKILL, signal 9, gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::Running() {
    return !Reap(false);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds bound) {
    WaitFor([this] { return Reap(false); }, bound);
    return exitCode_;
}

int ChildProcess::Stop(std::chrono::milliseconds bound) {
    if (Running()) {
        ::kill(pid_, SIGTERM);
        // Tests whether there is a code, not its value, so an exit with 0 counts as ended.
        if (!WaitExit(bound)) {
            ::kill(pid_, SIGKILL);
            Reap(true);
        }
    }
    return *exitCode_;
}

std::string ChildProcess::Output() const {
    return ReadFileBytes(output_);
}

}  // namespace ormisto::test
