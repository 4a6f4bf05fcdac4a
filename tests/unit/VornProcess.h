// The built vorn run as a process in a folder of its own, for the ends that only a whole
// process shows: its exit status, what it printed on stdout and stderr, and the files left.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorn::test {

struct VornEnd {
    int status = -1;  // wait status; -1: did not end within the deadline (then killed)
    std::string out;
    std::string err;
    bool exited(int code) const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

struct VornStart {
    std::string folder;
    std::vector<std::string> args;  // after the program's name
    bool stdoutReaderGone = false;  // standard output a pipe whose reader has closed it
    long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes
    int stdoutTo = -1;              // standard output this descriptor (the test's own pipe), not wait()'s
    unsigned runAs = 0;             // another user's id (user and group) to run as, when not 0
    std::string stdinFile = {};     // a file of the folder as standard input; empty: /dev/null
};

class VornProcess {
public:
    explicit VornProcess(const VornStart& start) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(start.folder.c_str()) != 0) ::_exit(120);
            const int input = ::open(start.stdinFile.empty() ? "/dev/null" : start.stdinFile.c_str(), O_RDONLY);
            if (input < 0) ::_exit(124);
            ::dup2(input, 0);
            if (start.stdoutReaderGone) {
                int gone[2];
                if (::pipe(gone) != 0) ::_exit(121);
                ::close(gone[0]);
                ::dup2(gone[1], 1);
            } else if (start.stdoutTo >= 0) {
                ::dup2(start.stdoutTo, 1);
            } else {
                ::dup2(out[1], 1);
            }
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            if (start.fileSizeLimit >= 0) {
                struct rlimit r;
                r.rlim_cur = r.rlim_max = static_cast<rlim_t>(start.fileSizeLimit);
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            if (start.runAs != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(start.runAs) != 0 || ::setuid(start.runAs) != 0))
                ::_exit(123);
            // The signals as a shell leaves them: nothing ignored, nothing blocked.
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGXFSZ, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VORN_BINARY));
            for (const std::string& a : start.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(VORN_BINARY, argv.data());
            ::_exit(122);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~VornProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    VornProcess(const VornProcess&) = delete;
    VornProcess& operator=(const VornProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Collects the output until vorn ends, at most limit; killed then, with status -1.
    VornEnd wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        VornEnd end;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool outOpen = out_ >= 0;
        bool errOpen = err_ >= 0;
        while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            char piece[4096];
            for (int i = 0; i < 2; ++i) {
                if (p[i].revents == 0) continue;
                const ssize_t n = ::read(i == 0 ? out_ : err_, piece, sizeof piece);
                if (n <= 0) {
                    (i == 0 ? outOpen : errOpen) = false;
                } else {
                    (i == 0 ? end.out : end.err).append(piece, static_cast<std::size_t>(n));
                }
            }
        }
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                ended_ = true;
                end.status = status;
                return end;
            }
            ::poll(nullptr, 0, 10);
        }
        return end;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
};

}  // namespace vorn::test
