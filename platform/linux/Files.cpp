// Low-level file access on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace vorn::platform {

int openVectorFile(const char* name) {
    return ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

int openResponseFile(const char* name) { return ::open(name, O_RDONLY | O_CLOEXEC); }

long readSome(int fd, void* data, std::size_t length) {
    for (;;) {
        ssize_t n = ::read(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void closeFile(int fd) { ::close(fd); }

const char* lastErrorText() { return std::strerror(errno); }

}  // namespace vorn::platform
