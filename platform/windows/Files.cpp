// Low-level file access on Windows: Win32 handles, binary, not inherited by started programs.
// Everything that a signal handler may run on Linux is plain Win32 here (the console control
// handler runs it on a thread of its own).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/SystemError.h"
#include "platform/Platform.h"
#include "platform/windows/Handles.h"

namespace vorn::platform {

// Files are passed around as small integers that stand for Win32 handles, and failures come back
// as errno values translated from the last Win32 error. Opening goes through one helper that
// applies the same sharing rules, while reading and closing turn the integer back into its handle.
// Output that replaces a file is written to a temporary file in the target's folder, then either
// renamed over the target by the commit or deleted by the discard. The temporary name is also kept
// in a static buffer guarded by a flag, so another thread can delete the file if the run ends
// early.
HANDLE handleOf(int fd) {
    switch (fd) {
        case 0: return GetStdHandle(STD_INPUT_HANDLE);
        case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return GetStdHandle(STD_ERROR_HANDLE);
        // The cast through INT_PTR sign-extends, so -1 becomes INVALID_HANDLE_VALUE again in a
        // 64-bit process.
        default: return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd));
    }
}

// Call it directly on the result of the opening call: on failure errno is derived from
// GetLastError(), which any Win32 call in between could overwrite.
int fdOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        noteFailure();
        return -1;
    }
    return static_cast<int>(reinterpret_cast<INT_PTR>(handle));
}

// Leaves the Win32 error code itself untouched; openVectorFile reads it again afterwards. Codes
// without a case become EIO.
void noteFailure() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_LOCK_VIOLATION: errno = EWOULDBLOCK; break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: errno = EPIPE; break;
        case ERROR_INVALID_HANDLE: errno = EBADF; break;
        case ERROR_BAD_EXE_FORMAT: errno = ENOEXEC; break;
        default: errno = EIO; break;
    }
}

namespace {
// Sharing read, write and delete lets other programs read, rename or remove the file while it is
// open here.
int openFile(const char* name, DWORD access, DWORD disposition) {
    return fdOf(CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}
}  // namespace

int openTraceFile(const char* name) { return openFile(name, GENERIC_WRITE, CREATE_ALWAYS); }

int openVectorFile(const char* name, bool& inUse) {
    inUse = false;
    // Not emptied on opening: a file another run is writing must keep its records.
    int fd = openFile(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (fd < 0) return -1;
    HANDLE h = handleOf(fd);
    // Only disk files are locked and emptied; a pipe or a console goes straight to the caller.
    if (GetFileType(h) == FILE_TYPE_DISK) {
        OVERLAPPED whole{};
        // Fails at once instead of waiting when another handle holds the lock. The lock lasts
        // until the handle is closed.
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            noteFailure();
            inUse = GetLastError() == ERROR_LOCK_VIOLATION;
            CloseHandle(h);
            return -1;
        }
        // The file pointer is still at 0 after opening, so this cuts the file to nothing. It must
        // follow the lock, or another run's records would be lost.
        if (!SetEndOfFile(h)) {
            noteFailure();
            CloseHandle(h);
            return -1;
        }
    }
    return fd;
}

ResponseOpen openResponseFile(const char* name, std::uint32_t waitMs, int& fd) {
    (void)waitMs;  // a pipe is opened by its writer's name and answers at once or not at all
    fd = -1;
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        noteFailure();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ResponseOpen::Missing
                                                                              : ResponseOpen::Unreadable;
    }
    // Opening a folder this way would report a denied access; EISDIR names the real reason.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return ResponseOpen::Unreadable;
    }
    fd = openFile(name, GENERIC_READ, OPEN_EXISTING);
    if (fd >= 0) return ResponseOpen::Opened;
    // The file can vanish between the attribute query and the opening, so ENOENT still counts as
    // missing.
    return errno == ENOENT ? ResponseOpen::Missing : ResponseOpen::Unreadable;
}

// Reads at most 1 GiB a call, which fits a 32-bit long: a request of 0x50000000 bytes returns
// 0x40000000 at most. A closed pipe counts as end of data, 0.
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

std::string lastErrorText() { return systemErrorText(errno); }

}  // namespace vorn::platform

namespace vorn::platform {

namespace {
// The temporary file being written, for the console control handler to remove: a fixed
// buffer, since that thread may not allocate.
char pendingTemp[MAX_PATH + 64];
volatile LONG pendingSet = 0;

// The flag drops before the name changes and rises after it, so a half-copied name is never
// deleted. The longest name that fits is 323 characters plus its terminator.
void setPending(const std::string& temp) {
    pendingSet = 0;
    if (temp.empty() || temp.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
    pendingSet = 1;
}

// The empty temp marks a direct write, for which commit and discard only close the file.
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
    DWORD attributes = GetFileAttributesA(name);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A device, a folder or a linked file is written in place, as a plain write would.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return openInPlace(name, r, besideOnly);
    // A plain missing target still gets a temporary file; with other errors, such as a missing
    // folder, the direct open decides.
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return openInPlace(name, r, besideOnly);
    std::string target = name;
    // For "out\a.txt" the folder is "out\" and the temporary name starts "out\.a.txt.vorn-".
    // Staying in one folder keeps the final rename on one volume.
    std::string::size_type slash = target.find_last_of("/\\:");
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".vorn-%08lX%02X", static_cast<unsigned long>(GetTickCount() ^ GetCurrentProcessId()),
                      attempt);
        std::string temp = folder + "." + base + tail;
        // CREATE_NEW claims the name atomically; if it is taken, the next attempt changes the last
        // two hex digits.
        HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return openInPlace(name, r, besideOnly);
        }
        // This handle shares nothing, so fopen would fail while it is open.
        CloseHandle(h);
        r.file = std::fopen(temp.c_str(), "wb");
        if (r.file == nullptr) {
            int saved = errno;
            DeleteFileA(temp.c_str());
            errno = saved;
            return false;
        }
        r.temp = temp;
        r.target = target;
        setPending(temp);
        return true;
    }
    return openInPlace(name, r, besideOnly);
}

bool commitReplacement(Replacement& r) {
    // Closing flushes the last buffered bytes, so a full disk may show only here; the target is
    // then left as it was.
    bool ok = std::fclose(r.file) == 0;
    r.file = nullptr;
    if (r.temp.empty()) return ok;
    int saved = errno;
    if (ok && !MoveFileExA(r.temp.c_str(), r.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        noteFailure();
        saved = errno;
    }
    if (!ok) DeleteFileA(r.temp.c_str());
    // Cleared only once the temporary file is renamed or deleted, so an end of the run before that
    // still removes it.
    pendingSet = 0;
    r.temp.clear();
    errno = saved;
    return ok;
}

// Closes before deleting, since the open stream would block the deletion, and hands back the errno
// the caller had.
void discardReplacement(Replacement& r) {
    int saved = errno;
    if (r.file != nullptr) std::fclose(r.file);
    r.file = nullptr;
    if (!r.temp.empty()) DeleteFileA(r.temp.c_str());
    pendingSet = 0;
    r.temp.clear();
    errno = saved;
}

void removePendingReplacement() {
    if (pendingSet != 0) DeleteFileA(pendingTemp);
}

}  // namespace vorn::platform
