// Low-level file access on Linux.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/SystemError.h"
#include "platform/Platform.h"

namespace vorn::platform {

int openTraceFile(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int openVectorFile(const char* name, bool& inUse) {
    inUse = false;
    // Not O_TRUNC: a file another run is writing must not be emptied before its lock is seen.
    int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
        int rc;
        do {
            rc = flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            int saved = errno;
            ::close(fd);
            inUse = saved == EWOULDBLOCK;
            errno = saved;
            return -1;
        }
    }
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

namespace {
void onWaitTick(int) {}

std::int64_t monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Opening a named pipe for reading blocks until a writer opens it. A repeating timer breaks
// that wait every 50 ms (a single alarm could fire before the open starts and be lost), so
// the deadline is kept without a thread. The earlier SIGALRM action and timer are restored.
int openPipeForReading(const char* name, std::uint32_t waitMs) {
    struct sigaction tick {};
    struct sigaction before {};
    tick.sa_handler = onWaitTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: the open must come back with EINTR
    sigaction(SIGALRM, &tick, &before);
    struct itimerval every {};
    struct itimerval timerBefore {};
    every.it_interval.tv_usec = 50000;
    every.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &every, &timerBefore);

    const std::int64_t deadline = monotonicMs() + static_cast<std::int64_t>(waitMs);
    int fd = -1;
    int saved = 0;
    for (;;) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
        saved = errno;
        if (fd >= 0 || saved != EINTR || monotonicMs() >= deadline) break;
    }
    struct itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    setitimer(ITIMER_REAL, &timerBefore, nullptr);
    errno = saved;
    return fd;
}
}  // namespace

ResponseOpen openResponseFile(const char* name, std::uint32_t waitMs, int& fd) {
    fd = -1;
    struct stat st;
    if (::stat(name, &st) != 0) {
        if (errno == ENOENT) return ResponseOpen::Missing;
        return ResponseOpen::Unreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return ResponseOpen::Unreadable;
    }
    if (S_ISFIFO(st.st_mode)) {
        fd = openPipeForReading(name, waitMs);
        if (fd >= 0) return ResponseOpen::Opened;
        return errno == EINTR ? ResponseOpen::NoWriter : ResponseOpen::Unreadable;
    }
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return ResponseOpen::Opened;
    // Gone between the look and the open: as missing as it was before.
    return errno == ENOENT ? ResponseOpen::Missing : ResponseOpen::Unreadable;
}

long readSome(int fd, void* data, std::size_t length) {
    for (;;) {
        ssize_t n = ::read(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void closeFile(int fd) { ::close(fd); }

std::string lastErrorText() { return systemErrorText(errno); }

}  // namespace vorn::platform

namespace vorn::platform {

namespace {
// The temporary file being written, for a signal handler to remove: a fixed buffer, since
// the handler may not allocate.
char pendingTemp[4096];
volatile sig_atomic_t pendingSet = 0;

void setPending(const std::string& temp) {
    pendingSet = 0;
    if (temp.empty() || temp.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    pendingSet = 1;
}

bool openInPlace(const char* name, Replacement& r, bool besideOnly) {
    if (besideOnly) return false;
    r.temp.clear();
    r.target = name;
    r.file = std::fopen(name, "wb");
    return r.file != nullptr;
}
}  // namespace

bool openReplacement(const char* name, Replacement& r, bool besideOnly) {
    r = Replacement{};
    struct stat st;
    bool exists = ::lstat(name, &st) == 0;
    std::string target = name;
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(name, nullptr);
        if (real == nullptr) return openInPlace(name, r, besideOnly);  // a dangling link: as before
        target = real;
        std::free(real);
        if (::stat(target.c_str(), &st) != 0) return openInPlace(name, r, besideOnly);
    }
    if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return openInPlace(name, r, besideOnly);

    std::string::size_type slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "." + base + ".vorn-XXXXXX";
    // An end signal between making the temporary file and noting it for the handler would
    // leave the file behind.
    const bool held = blockEndSignals();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) setPending(temp);
    if (!held) unblockEndSignals();
    if (fd < 0) return openInPlace(name, r, besideOnly);
    if (exists) {
        (void)fchmod(fd, st.st_mode & 07777);
        if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)fchown(fd, st.st_uid, st.st_gid);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    r.file = ::fdopen(fd, "wb");
    if (r.file == nullptr) {
        int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        pendingSet = 0;
        errno = saved;
        return false;
    }
    r.temp = temp;
    r.target = target;
    return true;
}

bool commitReplacement(Replacement& r) {
    bool ok = std::fclose(r.file) == 0;
    r.file = nullptr;
    if (r.temp.empty()) return ok;
    int saved = errno;
    if (ok && ::rename(r.temp.c_str(), r.target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) ::unlink(r.temp.c_str());
    pendingSet = 0;
    r.temp.clear();
    errno = saved;
    return ok;
}

void discardReplacement(Replacement& r) {
    int saved = errno;
    if (r.file != nullptr) std::fclose(r.file);
    r.file = nullptr;
    if (!r.temp.empty()) ::unlink(r.temp.c_str());
    pendingSet = 0;
    r.temp.clear();
    errno = saved;
}

void removePendingReplacement() {
    if (pendingSet != 0) ::unlink(pendingTemp);
}

}  // namespace vorn::platform
