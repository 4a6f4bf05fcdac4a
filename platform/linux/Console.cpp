// Terminal facts and the unechoed key wait on Linux.
#include <langinfo.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/Platform.h"

namespace vorn::platform {
namespace {
struct termios savedMode;
volatile int modeSaved = 0;
}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

bool terminalTakesColour(int fd) {
    const char* term = std::getenv("TERM");
    return isTerminal(fd) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

bool sameTerminal(int fd, int other) {
    struct stat a {};
    struct stat b {};
    return isTerminal(fd) && isTerminal(other) && ::fstat(fd, &a) == 0 && ::fstat(other, &b) == 0 &&
           a.st_rdev == b.st_rdev;
}

bool consoleUsesUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    // Only the code page decision is wanted; number formatting stays in the C locale.
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

bool writeFully(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void waitKey() {
    unsigned char key = 0;
    if (isTerminal(0)) {
        struct termios mode;
        if (tcgetattr(0, &mode) == 0) {
            savedMode = mode;
            modeSaved = 1;
            mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            mode.c_cc[VMIN] = 1;
            mode.c_cc[VTIME] = 0;
            tcsetattr(0, TCSANOW, &mode);
            while (::read(0, &key, 1) < 0 && errno == EINTR) {
            }
            restoreTerminal();
            return;
        }
    }
    // Not a terminal: one byte, and end of input (or a closed descriptor) returns at once.
    while (::read(0, &key, 1) < 0 && errno == EINTR) {
    }
}

void restoreTerminal() {
    if (modeSaved) {
        tcsetattr(0, TCSANOW, &savedMode);
        modeSaved = 0;
    }
}

}  // namespace vorn::platform
