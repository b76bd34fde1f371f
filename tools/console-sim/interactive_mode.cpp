#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <stdexcept>

#include "consolesim/display_view.h"
#include "consolesim/file_tail.h"
#include "consolesim/key_decoder.h"
#include "consolesim/screen.h"
#include "consolesim/script.h"
#include "consolesim/terminal.h"
#include "modes.h"

namespace consolesim_main {

namespace {

using namespace ormisto::consolesim;

// Visit counters are redrawn at this pace; display changes at once.
constexpr auto kRefresh = std::chrono::milliseconds(500);
// A console not visited for this long is shown as not polled.
constexpr auto kPolledWithin = std::chrono::seconds(2);

std::string KeyCaption(int code) {
    switch (code) {
        case 10:
            return "0";
        case 11:
            return "<-";
        case 12:
            return "->";
        case 13:
            return "Стоп";
        case 14:
            return "Отмена";
        case 16:
            return "Ввод";
        default:
            return std::to_string(code);
    }
}

class InteractiveSession {
  public:
    InteractiveSession(LineService& service, const Options& options)
        : service_(service), options_(options) {
        if (!options.hostLog.empty()) hostLog_.emplace(options.hostLog);
    }

    int Run(int signalFd);

  private:
    // False when the person asked to quit.
    bool Handle(const UiCommand& command);
    SimulatedConsole& Active() { return service_.Consoles().Consoles()[active_]; }
    std::string Signature() const;
    void DrawIfDue(Clock::time_point now);
    Screen BuildScreen(Clock::time_point now) const;
    void RefuseSmallTerminal() const;

    LineService& service_;
    const Options& options_;
    Terminal terminal_;
    KeyDecoder decoder_;
    std::size_t active_ = 0;
    std::string status_ = "F1…F4 подносят ключ к выбранному пульту.";
    std::string drawn_;
    Clock::time_point lastDraw_{};
    bool lineClosedShown_ = false;
    std::optional<FileTail> hostLog_;
    std::string hostLine_;
};

// A screen cut at the terminal's edge hides consoles and keys: refused at the
// start, with the size it needs.
void InteractiveSession::RefuseSmallTerminal() const {
    winsize size{};
    if (::ioctl(terminal_.Fd(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
    const ScreenSize needed = NeededSize(BuildScreen(Clock::now()));
    if (size.ws_col >= needed.columns && size.ws_row >= needed.rows) return;
    throw std::runtime_error("the terminal is " + std::to_string(size.ws_col) + " x " +
                             std::to_string(size.ws_row) + "; the screen needs " +
                             std::to_string(needed.columns) + " x " + std::to_string(needed.rows) +
                             ": make it larger");
}

int InteractiveSession::Run(int signalFd) {
    RefuseSmallTerminal();
    for (;;) {
        if (hostLog_) {
            const std::string& latest = hostLog_->Latest();
            hostLine_ = latest.rfind("host-sim: ", 0) == 0 ? latest.substr(10) : latest;
        }
        if (service_.LineClosed() && !lineClosedShown_) {
            status_ = "Линия закрыта: хост больше не слышен.";
            lineClosedShown_ = true;
        }
        DrawIfDue(Clock::now());
        auto fds = service_.PollFds();
        const std::size_t keyboard = fds.size();
        fds.push_back({terminal_.Fd(), POLLIN, 0});
        fds.push_back({signalFd, POLLIN, 0});
        PollUntil(fds, Earliest(service_.NextCheck(), lastDraw_ + kRefresh));
        service_.Service(fds.data(), Clock::now());
        if (fds[keyboard].revents & (POLLHUP | POLLERR | POLLNVAL)) return 0;
        if (fds[keyboard].revents & POLLIN)
            for (const auto& command : decoder_.Feed(terminal_.Read()))
                if (!Handle(command)) return 0;
        if (fds[keyboard + 1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == sizeof info && info.ssi_signo != SIGWINCH)
                return 0;
            terminal_.Clear();
            drawn_.clear();
        }
    }
}

bool InteractiveSession::Handle(const UiCommand& command) {
    const std::size_t count = service_.Consoles().Consoles().size();
    switch (command.kind) {
        case UiCommand::Kind::kQuit:
            return false;
        case UiCommand::Kind::kKey:
            Active().logic.QueueKeyPair(static_cast<uint8_t>(command.value), 0);
            status_ = Active().label + ": «" + KeyCaption(command.value) + "»";
            break;
        case UiCommand::Kind::kIButton: {
            const auto index = static_cast<std::size_t>(command.value);
            // F3 arrives as index 2; with only two samples configured it is reported in the status
            // line and nothing is queued.
            if (index >= options_.samples.size()) {
                status_ = "Ключа F" + std::to_string(index + 1) + " нет.";
                break;
            }
            const SampleKey& sample = options_.samples[index];
            Active().logic.QueueIButton(IButtonBytes(sample.id));
            status_ = Active().label + ": поднесён ключ " + sample.id + " (" + sample.label + ")";
            break;
        }
        case UiCommand::Kind::kNextConsole:
            active_ = (active_ + 1) % count;
            status_ = "Выбран: " + Active().label;
            break;
        case UiCommand::Kind::kPrevConsole:
            // Adding count before subtracting keeps the unsigned value from wrapping below zero:
            // with 3 consoles, going back from 0 gives (0 + 3 - 1) % 3 = 2.
            active_ = (active_ + count - 1) % count;
            status_ = "Выбран: " + Active().label;
            break;
        case UiCommand::Kind::kSelectConsole:
            // A function key beyond the last console is ignored and the selection stays, which
            // keeps active_ a valid index for Active().
            if (static_cast<std::size_t>(command.value) < count) {
                active_ = static_cast<std::size_t>(command.value);
                status_ = "Выбран: " + Active().label;
            }
            break;
    }
    return true;
}

// What must be redrawn at once when it changes: displays, cursors, the
// active console and the status line.
std::string InteractiveSession::Signature() const {
    std::string signature = status_ + '\n' + hostLine_ + '\n' + std::to_string(active_);
    for (const auto& console : service_.Consoles().Consoles())
        signature += '\n' + console.logic.Display() + static_cast<char>(console.logic.Cursor());
    return signature;
}

void InteractiveSession::DrawIfDue(Clock::time_point now) {
    std::string signature = Signature();
    if (signature == drawn_ && now < lastDraw_ + kRefresh) return;
    terminal_.Write(RenderScreen(BuildScreen(now)));
    drawn_ = std::move(signature);
    lastDraw_ = now;
}

Screen InteractiveSession::BuildScreen(Clock::time_point now) const {
    Screen screen;
    screen.title = options_.title;
    screen.active = active_;
    screen.samples = options_.samples;
    screen.status = status_;
    if (hostLog_) screen.host = hostLine_;
    for (const auto& console : service_.Consoles().Consoles()) {
        ScreenConsole shown;
        shown.label = console.label;
        shown.device = console.logic.Number();
        shown.view = RenderDisplay(console.logic.Display(), console.logic.Cursor());
        shown.visits = console.frames;
        shown.polled = console.frames > 0 && now - console.lastFrame < kPolledWithin;
        screen.consoles.push_back(std::move(shown));
    }
    return screen;
}

}  // namespace

// The session owns the terminal, so returning from here, or an exception unwinding through it,
// gives the person's screen and keyboard settings back.
int RunInteractive(LineService& service, const Options& options, int signalFd) {
    InteractiveSession session(service, options);
    return session.Run(signalFd);
}

}  // namespace consolesim_main
