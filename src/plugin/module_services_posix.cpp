#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/text.h"
#include "plugin/module_services.h"

namespace ormisto::module_platform {

namespace {

constexpr const char* kUtilityLibraryName = "zoZivad.so";
// A system-wide name needs a system-wide folder; /dev/shm is the one every
// process of the machine shares, as the platform's named objects are.
constexpr const char* kNamedObjectFolder = "/dev/shm";

// Whether the open file is still the one the path names.
bool IsNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string OpenedPath(int fd) {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : path.string();
}

}  // namespace

std::string HostExecutablePath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string PathText(const std::string& path) {
    return Utf8ToCp1251(path);
}

// The mutex is a file of that name, held open with a shared lock for the life
// of the plug-in: every process of the same executable opens the same file,
// and a program that wants to know whether one runs tries an exclusive lock.
// The last holder removes the file, as the platform drops a named object when
// its last handle closes.
Handle CreateInstanceMutex(const std::string& name) {
    const std::string path = std::string(kNamedObjectFolder) + "/" + Cp1251ToUtf8(name);
    // A holder that is just removing the file may leave us an orphan: retry on
    // a fresh file until the one we hold is the one of that name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return kNoHandle;
        // Like opening a mutex that another process owns, a held exclusive lock
        // does not stop start-up: the file stays open without the shared lock.
        (void)::flock(fd, LOCK_SH | LOCK_NB);
        if (IsNamed(fd, path)) return fd;
        ::close(fd);
    }
    return kNoHandle;
}

void CloseInstanceMutex(Handle mutex) {
    const int fd = static_cast<int>(mutex);
    // An exclusive lock is granted only when no other holder is left.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::string path = OpenedPath(fd);
        if (!path.empty() && IsNamed(fd, path)) ::unlink(path.c_str());
    }
    ::close(fd);
}

// An absolute path: dlopen then searches nothing, so a library of that name in
// the current folder or on LD_LIBRARY_PATH is never taken instead.
Handle LoadUtilityLibrary(const std::string& hostExePath) {
    if (hostExePath.empty()) return kNoHandle;
    const auto path = std::filesystem::path(hostExePath).parent_path() / kUtilityLibraryName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? kNoHandle : reinterpret_cast<Handle>(library);
}

void FreeUtilityLibrary(Handle library) {
    ::dlclose(reinterpret_cast<void*>(library));
}

void EndHostProcess() {
    ::_exit(0);
}

// Unloading here runs the module's destructors without a lock that ending
// threads need, so the threads left running are joined then instead.
void KeepModuleLoaded() {}
void AddModuleReference() {}
void ReleaseModuleReference() {}
bool RunThenReleaseModule(std::function<void()>) {
    return false;
}

}  // namespace ormisto::module_platform
