#pragma once
// The host's RTS on one pty pair, as vserial-shim reports it to the far end:
// the shim appends a line per modem-line change to the file named by
// VSERIAL_EVENTS, and this follows the file as it grows (inotify), keeping the
// state of the slave side's RTS of one pair.

#include <filesystem>
#include <string>

namespace ormisto::consolesim {

class RtsWatch {
  public:
    // Creates the file when it is missing, so that it can be watched before
    // the host has switched anything; records already in it are passed over.
    // Throws std::runtime_error.
    RtsWatch(const std::filesystem::path& file, unsigned ptyNumber);
    ~RtsWatch();
    RtsWatch(const RtsWatch&) = delete;
    RtsWatch& operator=(const RtsWatch&) = delete;

    // Readable when the file has grown.
    int Fd() const { return notify_; }
    // Takes in the records appended since the last call.
    void Refresh();

    // An RTS edge of this pair has been seen: the host runs with the shim.
    bool Known() const { return known_; }
    bool On() const { return on_; }
    const std::filesystem::path& File() const { return path_; }

  private:
    void TakeLine(const std::string& line);

    std::filesystem::path path_;
    unsigned pty_;
    int file_ = -1;
    int notify_ = -1;
    std::string partial_;
    bool known_ = false;
    bool on_ = false;
};

}  // namespace ormisto::consolesim
