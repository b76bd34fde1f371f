#pragma once
// The descriptor console-sim talks to the host through: its standard input and
// output (the master side of a pty pair, as vserial-pair runs it), or a serial
// device opened by path (a real adapter) and set to the line's format.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ormisto::consolesim {

class SerialLine {
  public:
    // Standard input and output. Throws std::runtime_error when standard
    // input is a terminal: the line would be the keyboard.
    static SerialLine Stdio();
    // Raw, 8 data bits, even parity, 1 stop bit, at one of the standard
    // speeds. Throws std::runtime_error.
    static SerialLine Open(const std::string& path, uint32_t baud);

    ~SerialLine();
    SerialLine(SerialLine&& other) noexcept;
    SerialLine& operator=(SerialLine&&) = delete;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    int ReadFd() const { return read_; }
    // What has arrived; empty at the end of the line (the far side is gone)
    // and sets Closed().
    std::vector<uint8_t> Read();
    // Throws std::runtime_error when the line cannot take the bytes.
    void Write(const std::vector<uint8_t>& bytes);
    bool Closed() const { return closed_; }

    // N of /dev/pts/N when the line is the master side of a pty pair.
    std::optional<unsigned> PtyNumber() const;

  private:
    SerialLine(int readFd, int writeFd, bool owned)
        : read_(readFd), write_(writeFd), owned_(owned) {}

    int read_ = -1;
    int write_ = -1;
    bool owned_ = false;
    bool closed_ = false;
};

}  // namespace ormisto::consolesim
