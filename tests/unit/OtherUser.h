// Running a piece of a test as another user, where the test may: as root, any user id the
// system has no account for is taken (no account needs to be made for the kernel's checks);
// otherwise the test skips with the reason.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace vorn::test {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string reason;  // why there is none

    OtherUser() {
        if (::geteuid() != 0) {
            reason = "only root can act as another user here";
            return;
        }
        for (uid_t candidate = 61000; candidate < 62000; ++candidate) {
            if (::getpwuid(candidate) == nullptr && ::getgrgid(candidate) == nullptr) {
                uid = candidate;
                gid = candidate;
                return;
            }
        }
        reason = "no free user id between 61000 and 62000";
    }
    bool usable() const { return reason.empty(); }
};

// What a piece run in a child process gave: its wait status and what it printed on stdout.
struct ChildOutcome {
    int status = -1;
    std::string printed;
    int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs body in a child, as the user uid/gid when uid is not 0 (standard input empty).
inline ChildOutcome runInChild(uid_t uid, gid_t gid, const std::function<void()>& body) {
    int out[2];
    ChildOutcome outcome;
    if (::pipe(out) != 0) return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) std::_Exit(99);
        body();
        std::_Exit(0);
    }
    ::close(out[1]);
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], piece, sizeof piece);
        if (n <= 0) break;
        outcome.printed.append(piece, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(child, &outcome.status, 0);
    return outcome;
}

}  // namespace vorn::test
