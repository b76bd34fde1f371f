#pragma once
// Pseudo-terminal pairs standing in for serial lines in tests: the slave side is
// what the plug-in opens as a COM port, the master side is the far end.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ormisto::vserial {

class PtyPair {
  public:
    // Opens a new pair in raw mode, both ends non-blocking; throws std::runtime_error.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return master_; }
    // A descriptor of the slave kept open by the pair, so that the slave lives
    // on while ports open and close it, and its settings can be read.
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }
    unsigned Number() const { return number_; }  // N of /dev/pts/N

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    unsigned number_ = 0;
};

// Makes root/dosdevices/comN a symbolic link to target (replacing an old one).
std::filesystem::path LinkComPort(const std::filesystem::path& root, uint16_t portNumber,
                                  const std::filesystem::path& target);

// The output speed of a tty in bits per second, whatever the rate (termios2).
uint32_t TtySpeed(int fd);

}  // namespace ormisto::vserial
