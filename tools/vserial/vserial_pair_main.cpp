// vserial-pair: makes a pseudo-terminal pair the COM port of the plug-in.
//
//     vserial-pair N [command [args...]]
//
// Links $ORMISTO_ROOT/dosdevices/comN (ORMISTO_ROOT defaults to
// /var/lib/ormisto) to the slave side. With a command, runs it with the master
// side as its standard input and output (a console simulator, say) and ends
// with it; without, copies between the master side and its own standard input
// and output until input ends or it is interrupted. The link goes at the end.
// Run the plug-in's process with LD_PRELOAD=libvserial-shim.so to give the
// pty working modem lines.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolargs/tool_args.h"
#include "vserial/pty_pair.h"

namespace {

volatile sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

std::filesystem::path Root() {
    return std::getenv("ORMISTO_ROOT");
}

// Copies what one descriptor has to the other; false at end of input.
bool Pump(int from, int to) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (w > 0) done += w;
        if (w < 0) poll(nullptr, 0, 1);  // the far side is full: give it a moment
    }
    return true;
}

int Bridge(int master) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}};
    while (!gStop) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) && !Pump(STDIN_FILENO, master)) return 0;
        if ((fds[1].revents & POLLIN) && !Pump(master, STDOUT_FILENO)) return 0;
    }
    return 0;
}

int RunWithMaster(int master, char** command) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        // The command reads and writes the way ordinary programs do.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
        dup2(master, STDIN_FILENO);
        dup2(master, STDOUT_FILENO);
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        if (gStop) kill(child, SIGTERM);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: vserial-pair N [command [args...]]\n"
    "  Links $ORMISTO_ROOT/dosdevices/comN to the slave side of a new pseudo-terminal\n"
    "  pair, so that the plug-in's COM port N is that line (N from 1 to 255). With a\n"
    "  command, runs it with the master side as its standard input and output;\n"
    "  without, copies between the master side and standard input and output.\n"
    "  The link goes when the pair ends. ORMISTO_ROOT must be set.\n"
    "  --version  print the version and exit\n"
    "  --help     print this and exit\n";

int main(int argc, char** argv) {
    constexpr const char* kTool = "vserial-pair";
    // Options come before N: what follows N is the command's own.
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::printf("%s %s\n", kTool, ormisto::kVersion);
        return 0;
    }
    if (argc < 2) toolargs::Refuse(kTool, "the COM port number N is missing");
    const auto port = static_cast<uint16_t>(toolargs::Number(kTool, "N", argv[1], 1, 255));
    const char* root = std::getenv("ORMISTO_ROOT");
    if (root == nullptr || *root == '\0')
        toolargs::Refuse(kTool, "set ORMISTO_ROOT to the station folder the plug-in uses");
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    ormisto::vserial::PtyPair pty;
    const auto link = ormisto::vserial::LinkComPort(Root(), port, pty.SlavePath());
    std::fprintf(stderr, "COM%u -> %s\n", port, pty.SlavePath().c_str());
    const int result = argc > 2 ? RunWithMaster(pty.Master(), argv + 2) : Bridge(pty.Master());
    std::filesystem::remove(link);
    return result;
}
