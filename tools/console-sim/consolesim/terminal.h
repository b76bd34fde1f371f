#pragma once
// The person's terminal (/dev/tty, whatever standard input and output are):
// raw keyboard input and a screen of its own (the alternate screen), both
// given back as they were when the object goes.

#include <string>

#include <termios.h>

namespace ormisto::consolesim {

class Terminal {
  public:
    // Throws std::runtime_error when the process has no terminal.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int Fd() const { return fd_; }
    // What the keyboard sent; empty when nothing was there.
    std::string Read();
    void Write(const std::string& text);
    // Whole screen wiped on the next draw, after a size change.
    void Clear();

  private:
    int fd_ = -1;
    termios saved_{};
};

}  // namespace ormisto::consolesim
