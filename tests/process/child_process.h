#pragma once
// A program of the build run as a child process of a test, with its standard
// output and error in a file, stopped (SIGTERM, then SIGKILL) when the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ormisto::test {

struct ChildLaunch {
    std::vector<std::string> argv;
    // "NAME=value" entries put over the test's own environment.
    std::vector<std::string> environment;
    std::filesystem::path output;  // standard output and error
    std::filesystem::path input = "/dev/null";
};

class ChildProcess {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const ChildLaunch& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit code (128 + signal when a signal ended it) once the process
    // has ended within the bound.
    std::optional<int> WaitExit(std::chrono::milliseconds bound);
    // SIGTERM, up to the bound to end, then SIGKILL; the exit code.
    int Stop(std::chrono::milliseconds bound = std::chrono::seconds(30));
    std::string Output() const;

  private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::filesystem::path output_;
};

}  // namespace ormisto::test
