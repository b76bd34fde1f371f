// The POSIX side of base/atomic_file.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"

namespace ormisto {

namespace {

constexpr int kNameAttempts = 100;

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, int error) {
    throw EInOutError(std::string(what) + " " + path.string() + ": " +
                      std::generic_category().message(error));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    // close() reports errors that the writes did not (NFS, quotas).
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// O_EXCL makes the name ours alone: another process (or thread) saving the
// same file at the same moment gets another name. The mode 0666 goes through
// the umask, as for any new file.
Descriptor CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temp = TemporaryPathFor(target, random());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Descriptor(fd);
        if (errno != EEXIST) Fail("Cannot create", temp, errno);
    }
    Fail("Cannot find a free temporary name for", target, EEXIST);
}

// The new file takes the old one's permissions (and owner, where this process
// may give it), so an operator's chmod survives a save.
void CopyPermissions(const std::filesystem::path& target, const Descriptor& fd) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return;  // a new file keeps the umask's mode
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) Fail("Cannot set the mode of", target, errno);
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        // Only the owner's own saves or root's can keep another owner; the
        // content matters more than who owns it.
    }
}

void WriteAll(const Descriptor& fd, std::string_view bytes, const std::filesystem::path& temp) {
    while (!bytes.empty()) {
        const auto written = ::write(fd.Get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write", temp, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A rename is only durable once the folder holding both names is on the disk.
// Some file systems cannot sync a folder (EINVAL); they order the rename anyway.
void SyncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) Fail("Cannot open the folder", folder, errno);
    if (::fsync(fd.Get()) != 0 && errno != EINVAL) Fail("Cannot flush the folder", folder, errno);
}

void WriteTemporary(const std::filesystem::path& target, Descriptor& fd,
                    const std::filesystem::path& temp, std::string_view bytes) {
    CopyPermissions(target, fd);
    WriteAll(fd, bytes, temp);
    if (::fsync(fd.Get()) != 0) Fail("Cannot flush", temp, errno);
    if (const int error = fd.Close(); error != 0) Fail("Cannot close", temp, error);
}

}  // namespace

void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes) {
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::filesystem::path temp;
    Descriptor fd = CreateTemporary(target, temp);
    try {
        WriteTemporary(target, fd, temp, bytes);
        SyncFolder(folder);
        if (::rename(temp.c_str(), target.c_str()) != 0) Fail("Cannot replace", target, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(folder);
}

}  // namespace ormisto
