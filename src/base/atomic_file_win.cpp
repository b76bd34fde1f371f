// The Win32 side of base/atomic_file.h.

#include <windows.h>

#include <random>
#include <string>

#include "base/atomic_file.h"
#include "base/errors.h"

namespace ormisto {

namespace {

constexpr int kNameAttempts = 100;

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& path, DWORD error) {
    throw EInOutError(std::string(what) + " " + path.string() + ": error " + std::to_string(error));
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return handle_; }
    DWORD Close() {
        if (handle_ == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed ? ERROR_SUCCESS : GetLastError();
    }

  private:
    HANDLE handle_;
};

// CREATE_NEW makes the name ours alone, as O_EXCL does elsewhere.
Handle CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temp = TemporaryPathFor(target, random());
        HANDLE handle = CreateFileA(temp.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return Handle(handle);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            Fail("Cannot create", temp, error);
    }
    Fail("Cannot find a free temporary name for", target, ERROR_FILE_EXISTS);
}

void WriteTemporary(Handle& file, const std::filesystem::path& temp, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file.Get(), bytes.data(), chunk, &written, nullptr))
            Fail("Cannot write", temp, GetLastError());
        bytes.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.Get())) Fail("Cannot flush", temp, GetLastError());
    if (const DWORD error = file.Close(); error != ERROR_SUCCESS) Fail("Cannot close", temp, error);
}

// ReplaceFileA gives the new file the old one's attributes and security, as
// the POSIX side keeps the mode; it cannot write through, so the temporary
// was flushed before. A target that does not exist yet is a plain move,
// written through to the disk before the call returns.
void MoveOver(const std::filesystem::path& temp, const std::filesystem::path& target) {
    const std::string from = temp.string();
    const std::string to = target.string();
    if (GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ReplaceFileA(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr))
            return;
        const DWORD error = GetLastError();
        // ReplaceFileA refuses some targets (another volume, no right to read
        // the old file's security); a move still replaces the content whole.
        if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_ACCESS_DENIED)
            Fail("Cannot replace", target, error);
    }
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Cannot replace", target, GetLastError());
}

}  // namespace

void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temp;
    Handle file = CreateTemporary(target, temp);
    try {
        WriteTemporary(file, temp, bytes);
        MoveOver(temp, target);
    } catch (...) {
        file.Close();  // a file open without sharing cannot be deleted
        DeleteFileA(temp.string().c_str());
        throw;
    }
}

}  // namespace ormisto
