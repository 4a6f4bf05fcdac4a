// Low-level file access on Windows: Win32 handles, binary, not inherited by started programs.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/windows/Handles.h"

namespace vorn::platform {

HANDLE handleOf(int fd) {
    switch (fd) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        default: return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd));
    }
}

int fdOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        noteFailure();
        return -1;
    }
    return static_cast<int>(reinterpret_cast<INT_PTR>(handle));
}

void noteFailure() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: errno = EPIPE; break;
        case ERROR_INVALID_HANDLE: errno = EBADF; break;
        default: errno = EIO; break;
    }
}

namespace {
int openFile(const char* name, DWORD access, DWORD disposition) {
    return fdOf(CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}
}  // namespace

int openVectorFile(const char* name) { return openFile(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS); }

int openTraceFile(const char* name) { return openFile(name, GENERIC_WRITE, CREATE_ALWAYS); }

int openResponseFile(const char* name) { return openFile(name, GENERIC_READ, OPEN_EXISTING); }

long readSome(int fd, void* data, std::size_t length) {
    DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!ReadFile(handleOf(fd), data, part, &got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        noteFailure();
        return -1;
    }
    return static_cast<long>(got);
}

void closeFile(int fd) {
    if (fd > 2) CloseHandle(handleOf(fd));
}

const char* lastErrorText() { return std::strerror(errno); }

}  // namespace vorn::platform
