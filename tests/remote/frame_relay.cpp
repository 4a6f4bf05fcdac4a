// A relay between vorn and the command that reaches its remote port (used as VORN_SSH):
//   frame_relay [--delay-ms N] [--cut-after N] [--cut-after-request N] [--cut-closes]
//               [--count FILE] COMMAND...
// starts COMMAND, passes the bytes both ways, counts the frames that come back (one per round
// trip), waits N ms before passing anything on in either direction (a slow link), and with
// --cut-after cuts the connection instead of passing on the reply after the Nth (vorn sees a
// lost connection; exit 255, as ssh's). --count writes the number of replies passed on.
// A cut kills COMMAND; with --cut-closes it closes COMMAND's input and output instead and
// leaves it to end by itself, as sshd does with a session whose connection went.
// --cut-after-request N passes on the Nth request vorn sends (the greeting is the first),
// then cuts that way, so COMMAND carries it out with nobody left to take the reply.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long delayMs = 0;
long cutAfter = -1;
long cutAfterRequest = -1;
bool cutCloses = false;
std::string countFile;
long replies = 0;

void holdBack() {
    if (delayMs <= 0) return;
    struct timespec t = {delayMs / 1000, (delayMs % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void saveCount() {
    if (countFile.empty()) return;
    if (std::FILE* f = std::fopen(countFile.c_str(), "w")) {
        std::fprintf(f, "%ld\n", replies);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--delay-ms" && i + 1 < argc) delayMs = std::atol(argv[++i]);
        else if (a == "--cut-after" && i + 1 < argc) cutAfter = std::atol(argv[++i]);
        else if (a == "--cut-after-request" && i + 1 < argc) cutAfterRequest = std::atol(argv[++i]);
        else if (a == "--cut-closes") cutCloses = true;
        else if (a == "--count" && i + 1 < argc) countFile = argv[++i];
        else break;
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: frame_relay [--delay-ms N] [--cut-after N] [--cut-after-request N] [--cut-closes] "
                     "[--count FILE] COMMAND...\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 255;
    pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    int up = toChild[1];
    bool clientOpen = true;
    std::vector<std::uint8_t> back;  // bytes from the serving side, cut into frames
    std::vector<std::uint8_t> ahead;  // bytes from vorn, cut into frames for --cut-after-request
    long requests = 0;
    // The connection goes: COMMAND is killed, or (--cut-closes) finds its input at its end and
    // its output without a reader, and is not waited for.
    auto cut = [&]() {
        saveCount();
        if (cutCloses) {
            if (clientOpen) close(up);
            close(fromChild[0]);
            return 255;
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 255;
    };
    std::uint8_t buffer[65536];
    for (;;) {
        struct pollfd fds[2] = {{clientOpen ? 0 : -1, POLLIN, 0}, {fromChild[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) {
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) {
                clientOpen = false;
                close(up);
            } else if (cutAfterRequest < 0) {
                holdBack();
                (void)writeAll(up, buffer, static_cast<std::size_t>(n));
            } else {
                ahead.insert(ahead.end(), buffer, buffer + n);
                while (ahead.size() >= 4) {
                    std::uint32_t length =
                        ahead[0] | ahead[1] << 8 | ahead[2] << 16 | static_cast<std::uint32_t>(ahead[3]) << 24;
                    if (ahead.size() < 4u + length) break;
                    // The reply to the last request finds its reader gone, whenever it comes.
                    const bool last = ++requests == cutAfterRequest;
                    if (last) close(fromChild[0]);
                    holdBack();
                    (void)writeAll(up, ahead.data(), 4u + length);
                    ahead.erase(ahead.begin(), ahead.begin() + 4 + length);
                    if (last) {
                        saveCount();
                        close(up);
                        return 255;
                    }
                }
            }
        }
        if (fds[1].revents != 0) {
            ssize_t n = read(fromChild[0], buffer, sizeof buffer);
            if (n <= 0) break;
            back.insert(back.end(), buffer, buffer + n);
            // Whole frames only, so a cut falls between them.
            while (back.size() >= 4) {
                std::uint32_t length = back[0] | back[1] << 8 | back[2] << 16 | static_cast<std::uint32_t>(back[3]) << 24;
                if (back.size() < 4u + length) break;
                if (cutAfter >= 0 && replies >= cutAfter) return cut();
                holdBack();
                if (!writeAll(1, back.data(), 4u + length)) break;
                ++replies;
                back.erase(back.begin(), back.begin() + 4 + length);
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    saveCount();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
