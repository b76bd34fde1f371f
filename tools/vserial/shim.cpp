// vserial-shim: gives pseudo-terminals working modem lines, for tests that run
// the plug-in's unchanged serial code on a pty pair. Preloaded (LD_PRELOAD), it
// takes over the modem-control ioctls on pty descriptors; every other call goes
// to the C library.
//
// - Each side of each pty pair has its RTS and DTR, as this process set them
//   (TIOCMGET reads them back); a pair made with posix_openpt starts with both
//   off. The state is per process: the far end, usually another process,
//   learns of it from the file below.
// - Each change of RTS or DTR is appended as one line to the file named by
//   VSERIAL_EVENTS (when set), for the far end to read:
//       <pty number> <slave|master> <RTS|DTR> <0|1> <CLOCK_MONOTONIC nanoseconds>
//   One write() per line on an O_APPEND file keeps lines from several processes whole.
//
// Plain C library calls only: the shim runs inside any process, sanitized ones
// included, and keeps no state that needs constructing.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr unsigned kMaxPtys = 4096;
constexpr unsigned kPtySlaveMajorFirst = 136;  // Unix98 pty slaves: majors 136..143
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
constexpr int kOwnLines = TIOCM_RTS | TIOCM_DTR;

using IoctlFn = int (*)(int, unsigned long, ...);
using OpenptFn = int (*)(int);

struct Side {
    int lines;  // TIOCM_RTS / TIOCM_DTR as this side set them
};

struct Pty {
    Side side[2];  // 0 slave, 1 master
};

pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
Pty gPtys[kMaxPtys];
pthread_once_t gOnce = PTHREAD_ONCE_INIT;
IoctlFn gRealIoctl = nullptr;
OpenptFn gRealOpenpt = nullptr;

void FindRealFunctions() {
    gRealIoctl = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    gRealOpenpt = reinterpret_cast<OpenptFn>(dlsym(RTLD_NEXT, "posix_openpt"));
}

IoctlFn RealIoctl() {
    pthread_once(&gOnce, FindRealFunctions);
    return gRealIoctl;
}

OpenptFn RealOpenpt() {
    pthread_once(&gOnce, FindRealFunctions);
    return gRealOpenpt;
}

bool IsModemRequest(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

// The pty number and side of fd, or false when fd is no pty.
bool PtyOf(int fd, unsigned& number, int& side) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev);
    if (maj >= kPtySlaveMajorFirst && maj <= kPtySlaveMajorLast) {
        number = (maj - kPtySlaveMajorFirst) * 256 + minor(st.st_rdev);
        side = 0;
    } else if (maj == kPtmxMajor && minor(st.st_rdev) == kPtmxMinor) {
        unsigned n = 0;
        if (RealIoctl()(fd, TIOCGPTN, &n) != 0) return false;
        number = n;
        side = 1;
    } else {
        return false;
    }
    return number < kMaxPtys;
}

void Report(unsigned number, int side, const char* line, bool on) {
    const char* path = getenv("VSERIAL_EVENTS");
    if (path == nullptr || *path == '\0') return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[128];
    const int n =
        snprintf(text, sizeof text, "%u %s %s %d %lld\n", number, side == 0 ? "slave" : "master",
                 line, on ? 1 : 0, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const auto written = write(fd, text, static_cast<size_t>(n));
    close(fd);
}

int Modem(unsigned number, int side, unsigned long request, int* arg) {
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    pthread_mutex_lock(&gMutex);
    Side& own = gPtys[number].side[side];
    const int before = own.lines;
    if (request == TIOCMGET)
        *arg = own.lines;
    else if (request == TIOCMSET)
        own.lines = *arg & kOwnLines;
    else if (request == TIOCMBIS)
        own.lines |= *arg & kOwnLines;
    else
        own.lines &= ~(*arg & kOwnLines);
    const int changed = before ^ own.lines;
    // Reported under the lock, so the file shows each pty's edges in order.
    if (changed & TIOCM_RTS) Report(number, side, "RTS", (own.lines & TIOCM_RTS) != 0);
    if (changed & TIOCM_DTR) Report(number, side, "DTR", (own.lines & TIOCM_DTR) != 0);
    pthread_mutex_unlock(&gMutex);
    return 0;
}

}  // namespace

namespace {

// The modem requests on ptys here, everything else to `real`.
int Ioctl(IoctlFn real, int fd, unsigned long request, void* arg) {
    unsigned number = 0;
    int side = 0;
    if (IsModemRequest(request) && PtyOf(fd, number, side))
        return Modem(number, side, request, static_cast<int*>(arg));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, request, arg);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    return Ioctl(RealIoctl(), fd, request, arg);
}

#if defined(__i386__)
// 32-bit programs built with 64-bit time (Debian's 32-bit wine) call the C
// library's ioctl by this name.
extern "C" __attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request,
                                                                     ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    static const auto real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "__ioctl_time64"));
    return Ioctl(real, fd, request, arg);
}
#endif

// A new pair may reuse the number of a closed one: its lines start off.
extern "C" __attribute__((visibility("default"))) int posix_openpt(int flags) {
    const OpenptFn real = RealOpenpt();
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = real(flags);
    unsigned number = 0;
    if (fd >= 0 && RealIoctl()(fd, TIOCGPTN, &number) == 0 && number < kMaxPtys) {
        pthread_mutex_lock(&gMutex);
        gPtys[number] = Pty{};
        pthread_mutex_unlock(&gMutex);
    }
    return fd;
}

// Lets a process find out that the shim is loaded.
extern "C" __attribute__((visibility("default"))) int vserial_shim_version() {
    return 1;
}
