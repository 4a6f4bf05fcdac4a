// Standard output and error where a write can wait for a reader (a pipe, a named pipe, a
// socket, a terminal stopped with Ctrl-S): the console never waits inside write(2) there, so
// an end signal comes only while it waits for room, with the count of bytes written exact,
// and the end of a run writes there within a bound.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/linux/EndSignals.h"

namespace vorn::platform {
namespace {

enum class Way {
    Plain,   // a regular file or a device: write(2) as it is
    Own,     // a description of our own of the same pipe or terminal, one that never waits
    Socket,  // send with MSG_DONTWAIT
    Pieces,  // a pipe that could not be opened again: at most PIPE_BUF bytes once poll sees room
};

struct Stream {
    Way way = Way::Plain;
    int own = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool stalled = false;  // the end of a run gave up on it
};
Stream streams[3];  // [1] and [2]

// The end of a run waits for a reader that takes nothing at most this long, in all at most
// kEndMs: a stuck log reader must not keep a CI timeout's SIGTERM from ending the run.
constexpr int kStallMs = 2000;
constexpr std::int64_t kEndMs = 5000;
std::int64_t endBy = 0;

void look(int fd) {
    Stream& s = streams[fd];
    if (s.own >= 0) ::close(s.own);
    s = Stream{};
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    if (S_ISSOCK(st.st_mode)) {
        s.way = Way::Socket;
        return;
    }
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!pipe && !(S_ISCHR(st.st_mode) && ::isatty(fd) == 1)) return;
    char path[] = "/proc/self/fd/0";
    path[sizeof path - 2] = static_cast<char>('0' + fd);
    // O_NONBLOCK on a description of our own: the one shared with the shell and the programs
    // run starts keeps its flags.
    const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat ownSt;
    if (own >= 0 && ::fstat(own, &ownSt) == 0 && ownSt.st_dev == st.st_dev && ownSt.st_ino == st.st_ino) {
        s.way = Way::Own;
        s.own = own;
        return;
    }
    if (own >= 0) ::close(own);
    s.way = pipe ? Way::Pieces : Way::Plain;
}

Stream& streamOf(int fd) {
    static Stream plain;
    return fd == 1 || fd == 2 ? streams[fd] : plain;
}

// One write that does not wait (for Pieces: called only once poll has seen room): the count
// written, 0 when there is no room, -1 on error.
long writeNow(int fd, const Stream& s, const char* data, std::size_t length) {
    ssize_t n;
    do {
        if (s.way == Way::Own) {
            n = ::write(s.own, data, length);
        } else if (s.way == Way::Socket) {
            n = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            n = ::write(fd, data, length < PIPE_BUF ? length : PIPE_BUF);
        }
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return static_cast<long>(n);
}

// Waits for room: 1 room (or an error the next write tells), 0 timeout, -1 interrupted by
// another signal. mask: the signal mask while waiting (nullptr: as it is).
int waitRoom(int fd, const Stream& s, int timeoutMs, const sigset_t* mask) {
    struct pollfd p = {s.way == Way::Own ? s.own : fd, POLLOUT, 0};
    struct timespec bound = {timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    const int rc = ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &bound, mask);
    if (rc < 0) return -1;
    return rc > 0 ? 1 : 0;
}

}  // namespace

void openStandardOutput() {
    look(1);
    look(2);
}

bool writeStandardOutput(const char* data, std::size_t length, volatile std::size_t& done) {
    const Stream& s = streams[1];
    const sigset_t ends = endSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &ends, &before);
    const bool held = sigismember(&before, SIGINT) == 1;
    // Only the wait lets the end signals in, unless a holder outside keeps them out.
    sigset_t waiting = before;
    if (!held) {
        sigdelset(&waiting, SIGINT);
        sigdelset(&waiting, SIGTERM);
        sigdelset(&waiting, SIGHUP);
    }
    bool ok = true;
    if (s.way == Way::Plain) {
        ok = writeFully(1, data + done, length - done);
        if (ok) done = length;
    }
    while (ok && done < length) {
        if (s.way == Way::Pieces && waitRoom(1, s, -1, &waiting) <= 0) continue;
        const long n = writeNow(1, s, data + done, length - done);
        if (n < 0) {
            ok = false;
        } else if (n > 0) {
            done = done + static_cast<std::size_t>(n);
        } else if (s.way != Way::Pieces) {
            (void)waitRoom(1, s, -1, &waiting);
        }
    }
    const int saved = errno;
    if (!held) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return ok;
}

std::size_t writeStandardBounded(int fd, const void* data, std::size_t length) {
    Stream& s = streamOf(fd);
    const char* p = static_cast<const char*>(data);
    if (s.way == Way::Plain) return writeFully(fd, p, length) ? length : 0;
    // Standard error on the pipe that standard output stalled on stalls too.
    const Stream& other = streams[fd == 1 ? 2 : 1];
    if (other.stalled && other.way != Way::Plain && other.device == s.device && other.inode == s.inode) s.stalled = true;
    if (endBy == 0) endBy = steadyMs() + kEndMs;
    std::size_t done = 0;
    bool room = s.way != Way::Pieces;
    while (done < length) {
        if (room) {
            const long n = writeNow(fd, s, p + done, length - done);
            if (n < 0) break;
            done += static_cast<std::size_t>(n);
            if (n > 0) continue;
        }
        if (s.stalled) break;
        const std::int64_t left = endBy - steadyMs();
        const int rc = left <= 0 ? 0 : waitRoom(fd, s, left < kStallMs ? static_cast<int>(left) : kStallMs, nullptr);
        if (rc == 0) {
            s.stalled = true;
            break;
        }
        room = rc > 0;
    }
    return done;
}

}  // namespace vorn::platform
