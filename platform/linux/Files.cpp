// Low-level file access on Linux.
#include <dirent.h>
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
#include <vector>

#include "common/SystemError.h"
#include "platform/Platform.h"
#include "platform/ReplacementNames.h"

namespace vorn::platform {

bool namesSameFile(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int openTraceFile(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int openReportFile(const char* name) { return openTraceFile(name); }

bool writeAt(int fd, std::uint64_t offset, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool truncateAt(int fd, std::uint64_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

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

bool keepPipeWriteOnly(const char* name, int& fd) {
    // Not waiting: the pipe has a reader (this process's own handle at least).
    const int writer = ::open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return false;
    struct stat now;
    struct stat before;
    if (fstat(writer, &now) != 0 || fstat(fd, &before) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino ||
        !S_ISFIFO(now.st_mode)) {
        ::close(writer);
        return false;
    }
    // The lock goes over from one handle to the other; should another run take it in between,
    // the old handle keeps the pipe as it was.
    (void)flock(fd, LOCK_UN);
    if (flock(writer, LOCK_EX | LOCK_NB) != 0) {
        ::close(writer);
        (void)flock(fd, LOCK_EX | LOCK_NB);
        return false;
    }
    ::close(fd);
    fd = writer;
    return true;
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

SourceOpen openDataSource(const char* name, std::uint32_t waitMs, std::FILE*& file, bool& stream) {
    file = nullptr;
    stream = false;
    struct stat st;
    if (::stat(name, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = openPipeForReading(name, waitMs);
        if (fd < 0) return errno == EINTR ? SourceOpen::NoWriter : SourceOpen::Failed;
        file = ::fdopen(fd, "rb");
        if (file == nullptr) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return SourceOpen::Failed;
        }
        stream = true;
        return SourceOpen::Opened;
    }
    file = std::fopen(name, "rb");
    if (file == nullptr) return SourceOpen::Failed;
    if (::fstat(fileno(file), &st) == 0) stream = !S_ISREG(st.st_mode) || st.st_size == 0;
    return SourceOpen::Opened;
}

std::FILE* openScratchFile() { return std::tmpfile(); }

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
using namespace replacement;

void closeQuietly(int fd) {
    if (fd < 0) return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The content goes straight into the file that was opened, as a plain write would put it.
bool writeInPlace(int fd, bool empty, const char* name, Replacement& r, bool besideOnly) {
    if (besideOnly || (empty && ::ftruncate(fd, 0) != 0)) {
        closeQuietly(fd);
        return false;
    }
    r.file = ::fdopen(fd, "wb");
    if (r.file == nullptr) {
        closeQuietly(fd);
        return false;
    }
    r.temp.clear();
    r.target = name;
    r.checked = -1;
    return true;
}

// A name created or emptied by a plain open: a dangling link (the file it names), a pipe, a
// device, a new file in a folder that takes no temporary.
bool createInPlace(const char* name, Replacement& r, bool besideOnly) {
    if (besideOnly) return false;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    return fd >= 0 && writeInPlace(fd, false, name, r, false);
}

void listFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
}

// Temporaries that a killed run left beside the target: vorn's naming, the user's own, a
// plain file with one link, not written to for long.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    const time_t now = ::time(nullptr);
    for (const std::string& name : takeTemporariesOf(folder, prefix, listFolder)) {
        const std::string path = folder + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
        if (now - st.st_mtime < kStaleSeconds) continue;
        (void)::unlink(path.c_str());
    }
}

// The new content goes to a temporary beside the target. checked is the target as opened by
// its name (-1 with old null: a new file).
bool openBeside(const char* name, const std::string& target, const struct stat* old, int checked, Replacement& r,
                bool besideOnly) {
    // Another user's file keeps its owner only when written in place (and in a sticky folder
    // a rename over it is refused).
    if (old != nullptr && old->st_uid != ::geteuid()) return writeInPlace(checked, true, name, r, besideOnly);
    std::string folder;
    std::string base;
    splitPath(target, "/", folder, base);
    const std::string prefix = temporaryPrefix(base);
    removeStaleTemporaries(folder, prefix);
    std::string temp = folder + prefix + std::string(kTailLength, 'X');
    // An end signal between making the temporary file and noting it for the handler would
    // leave the file behind.
    const bool held = blockEndSignals();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) notePending(temp);
    if (!held) unblockEndSignals();
    if (fd < 0) return old != nullptr ? writeInPlace(checked, true, name, r, besideOnly) : createInPlace(name, r, besideOnly);
    bool kept = true;
    if (old != nullptr) {
        kept = ::fchmod(fd, old->st_mode & 07777) == 0 && (old->st_gid == ::getegid() || ::fchown(fd, -1, old->st_gid) == 0);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
    r.file = kept ? ::fdopen(fd, "wb") : nullptr;
    if (r.file == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        clearPending();
        errno = saved;
        // A group the temporary cannot be given: the file keeps it when written in place.
        if (!kept) return writeInPlace(checked, true, name, r, besideOnly);
        closeQuietly(checked);
        return false;
    }
    r.temp = temp;
    r.target = target;
    r.checked = checked;
    return true;
}

// Whether the target's path still names the file that was opened and checked.
bool stillNames(const std::string& target, int checked) {
    if (checked < 0) return true;
    struct stat now;
    struct stat opened;
    return ::lstat(target.c_str(), &now) == 0 && ::fstat(checked, &opened) == 0 && now.st_dev == opened.st_dev &&
           now.st_ino == opened.st_ino;
}

// The finished temporary's content into the checked file, for when it cannot take its place.
bool copyInto(const std::string& temp, int checked) {
    if (checked < 0) return false;
    const int in = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = ::ftruncate(checked, 0) == 0 && ::lseek(checked, 0, SEEK_SET) == 0;
    char piece[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeFully(checked, piece, static_cast<std::size_t>(n));
    }
    closeQuietly(in);
    return ok;
}
}  // namespace

bool openReplacement(const char* name, Replacement& r, bool besideOnly) {
    r = Replacement{};
    struct stat st;
    // A pipe or a device is looked at before it is opened: with besideOnly it is not opened at
    // all (a pipe's reader would see an end).
    if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) return createInPlace(name, r, besideOnly);
    // Opened by its name for writing, not emptied: the kernel checks this open as any other
    // (permissions, a link another user left in a sticky folder), and the file it opened is
    // the one that gets the content.
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) return false;
        if (::lstat(name, &st) == 0) return createInPlace(name, r, besideOnly);  // a dangling link
        return openBeside(name, name, nullptr, -1, r, besideOnly);
    }
    if (::fstat(fd, &st) != 0) {
        closeQuietly(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return writeInPlace(fd, S_ISREG(st.st_mode), name, r, besideOnly);
    // A symbolic link keeps pointing at its file: that file is replaced, beside itself.
    std::string target = name;
    struct stat link;
    if (::lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(name, nullptr);
        if (real == nullptr) return writeInPlace(fd, true, name, r, besideOnly);
        target = real;
        std::free(real);
    }
    return openBeside(name, target, &st, fd, r, besideOnly);
}

bool commitReplacement(Replacement& r) {
    bool ok = std::fclose(r.file) == 0;
    r.file = nullptr;
    if (r.temp.empty()) return ok;
    int saved = errno;
    if (ok) {
        reachCommitPoint();
        // Renamed over the target only while its path names the file that was checked; else
        // (the path changed, or the rename is refused) the content goes in place.
        const bool renamed = stillNames(r.target, r.checked) && ::rename(r.temp.c_str(), r.target.c_str()) == 0;
        if (!renamed) {
            ok = copyInto(r.temp, r.checked);
            saved = errno;
            ::unlink(r.temp.c_str());
        }
    } else {
        ::unlink(r.temp.c_str());
    }
    clearPending();
    closeQuietly(r.checked);
    r.checked = -1;
    r.temp.clear();
    errno = saved;
    return ok;
}

void discardReplacement(Replacement& r) {
    int saved = errno;
    if (r.file != nullptr) std::fclose(r.file);
    r.file = nullptr;
    if (!r.temp.empty()) ::unlink(r.temp.c_str());
    clearPending();
    if (r.checked >= 0) ::close(r.checked);
    r.checked = -1;
    r.temp.clear();
    errno = saved;
}

void removePendingReplacement() {
    if (const char* temp = pendingName()) ::unlink(temp);
}

}  // namespace vorn::platform
