// Runs the built program on a pseudo-terminal, as a user at a terminal starts it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef VORN_BINARY
namespace vorn {

struct TerminalRun {
    std::string seen;  // all the terminal showed
    int exitCode = -1;
};

// Runs vorn in dir on a fresh pseudo-terminal (stdin, stdout and stderr), or with stderr
// into the file stderrFile when one is named; env: NAME=VALUE settings added to its environment.
inline TerminalRun onTerminal(const std::string& dir, std::vector<std::string> args, const std::string& stderrFile = "",
                              const std::vector<std::string>& env = {}) {
    TerminalRun r;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (!stderrFile.empty()) {
            int fd = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(VORN_BINARY)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VORN_BINARY, argv.data());
        _exit(121);
    }
    if (child < 0) return r;
    // Far beyond what any of these runs needs on a loaded machine: only a run that hangs (waits
    // for a key nobody types, say) meets it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program ended and closed the terminal
        r.seen.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // One still waiting (for a key, say) at the deadline is ended, and counts as failed.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace vorn
#endif
