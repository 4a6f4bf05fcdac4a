// Low-level file access on Windows: Win32 handles, binary, not inherited by started programs.
// Everything that a signal handler may run on Linux is plain Win32 here (the console control
// handler runs it on a thread of its own).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/SystemError.h"
#include "platform/Platform.h"
#include "platform/ReplacementNames.h"
#include "platform/windows/Handles.h"
#include "platform/windows/WideText.h"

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

bool namesSameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* names[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        // No access asked: only the file's identity is read.
        HANDLE h = CreateFileW(wideOfUtf8(names[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL got = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!got) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

int openTraceFile(const char* name) {
    return fdOf(CreateFileW(wideOfUtf8(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int openReportFile(const char* name) { return openTraceFile(name); }

namespace {
bool seekTo(HANDLE h, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}
}  // namespace

bool writeAt(int fd, std::uint64_t offset, const void* data, std::size_t length) {
    return seekTo(handleOf(fd), offset) && writeFully(fd, data, length);
}

bool truncateAt(int fd, std::uint64_t length) {
    HANDLE h = handleOf(fd);
    return seekTo(h, length) && SetEndOfFile(h) != 0;
}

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

// A Windows pipe is not opened by both ends through one name: nothing to give up.
bool keepPipeWriteOnly(const char* name, int& fd) {
    (void)name;
    (void)fd;
    return true;
}

SourceOpen openDataSource(const char* name, std::uint32_t waitMs, std::FILE*& file, bool& stream) {
    (void)waitMs;  // a pipe is opened by its writer's name and answers at once or not at all
    stream = false;
    file = std::fopen(name, "rb");
    if (file == nullptr) return SourceOpen::Failed;
    // A file on disk has its size (there is no /proc); a pipe or a device (NUL, CON) has none.
    stream = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK;
    return SourceOpen::Opened;
}

std::FILE* openScratchFile() {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "vrn", 0, name) == 0) {
        noteFailure();
        return nullptr;
    }
    // D: removed when the last handle closes, also when the process ends.
    std::FILE* file = std::fopen(name, "w+bD");
    if (file == nullptr) DeleteFileA(name);
    return file;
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
using namespace replacement;

void closeQuietly(int fd) {
    if (fd < 0) return;
    const int saved = errno;
    CloseHandle(handleOf(fd));
    errno = saved;
}

// A plain write by the name (a device, a folder, a link, a name the temporary cannot go beside).
bool openInPlace(const char* name, Replacement& r, bool besideOnly) {
    if (besideOnly) return false;
    r.temp.clear();
    r.target = name;
    r.file = std::fopen(name, "wb");
    return r.file != nullptr;
}

// The content straight into the file that was opened and checked, emptied first.
bool writeInPlace(int checked, const char* name, Replacement& r, bool besideOnly) {
    HANDLE h = handleOf(checked);
    if (besideOnly || SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h)) {
        if (!besideOnly) noteFailure();
        closeQuietly(checked);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        closeQuietly(checked);
        return false;
    }
    r.file = _fdopen(fd, "wb");
    if (r.file == nullptr) {
        _close(fd);
        return false;
    }
    r.temp.clear();
    r.target = name;
    r.checked = -1;
    return true;
}

void listFolder(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Temporaries that a killed run left beside the target: vorn's naming, not written to for long.
void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    };
    const std::uint64_t stale = static_cast<std::uint64_t>(kStaleSeconds) * 10000000u;  // 100 ns ticks
    for (const std::string& name : takeTemporariesOf(folder, prefix, listFolder)) {
        const std::string path = folder + name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) continue;
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        if (ticks(now) - ticks(data.ftLastWriteTime) < stale) continue;
        DeleteFileA(path.c_str());
    }
}

// Letters and digits for the temporary's name, different on every call.
void fillTail(char* tail, unsigned attempt) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned calls = 0;
    std::uint64_t x = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                      (static_cast<std::uint64_t>(++calls) << 16) ^ attempt;
    for (std::size_t i = 0; i < kTailLength; ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        tail[i] = letters[x % (sizeof letters - 1)];
    }
    tail[kTailLength] = '\0';
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x;
    BY_HANDLE_FILE_INFORMATION y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// Whether the target's name still reaches the file that was opened and checked.
bool stillNames(const std::string& target, int checked) {
    if (checked < 0) return true;
    HANDLE now = CreateFileA(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (now == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(now, handleOf(checked));
    CloseHandle(now);
    return same;
}

// The finished temporary's content into the checked file, for when it cannot take its place.
bool copyInto(const std::string& temp, int checked) {
    if (checked < 0) return false;
    HANDLE in = CreateFileA(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        noteFailure();
        return false;
    }
    HANDLE out = handleOf(checked);
    bool ok = SetFilePointer(out, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(out);
    static char piece[1 << 16];
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(in, piece, sizeof piece, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        ok = WriteFile(out, piece, got, &put, nullptr) && put == got;
    }
    if (!ok) noteFailure();
    closeQuietly(fdOf(in));
    return ok;
}
}  // namespace

bool openReplacement(const char* name, Replacement& r, bool besideOnly) {
    r = Replacement{};
    DWORD attributes = GetFileAttributesA(name);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A device, a folder or a linked file is written in place, as a plain write would.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return openInPlace(name, r, besideOnly);
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return openInPlace(name, r, besideOnly);
    // Opened by its name for writing, not emptied: a read-only file or one the user may not
    // write is refused here, as a plain write would be, and it is the file that was opened that
    // gets the content.
    int checked = -1;
    if (exists) {
        checked = fdOf(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (checked < 0) return false;
    }
    std::string target = name;
    std::string folder;
    std::string base;
    splitPath(target, "/\\:", folder, base);
    const std::string prefix = temporaryPrefix(base);
    removeStaleTemporaries(folder, prefix);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char tail[kTailLength + 1];
        fillTail(tail, attempt);
        std::string temp = folder + prefix + tail;
        HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            break;
        }
        CloseHandle(h);
        notePending(temp);
        r.file = std::fopen(temp.c_str(), "wb");
        if (r.file == nullptr) {
            int saved = errno;
            DeleteFileA(temp.c_str());
            clearPending();
            closeQuietly(checked);
            errno = saved;
            return false;
        }
        r.temp = temp;
        r.target = target;
        r.checked = checked;
        return true;
    }
    return checked >= 0 ? writeInPlace(checked, name, r, besideOnly) : openInPlace(name, r, besideOnly);
}

bool commitReplacement(Replacement& r) {
    bool ok = std::fclose(r.file) == 0;
    r.file = nullptr;
    if (r.temp.empty()) return ok;
    int saved = errno;
    if (ok) {
        reachCommitPoint();
        // Put in place only while the name reaches the file that was checked; else (the name
        // changed, or the move is refused) the content goes in place.
        const bool moved = stillNames(r.target, r.checked) &&
                           MoveFileExA(r.temp.c_str(), r.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!moved) {
            if (r.checked < 0) noteFailure();
            ok = r.checked >= 0 && copyInto(r.temp, r.checked);
            saved = errno;
            DeleteFileA(r.temp.c_str());
        }
    } else {
        DeleteFileA(r.temp.c_str());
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
    if (!r.temp.empty()) DeleteFileA(r.temp.c_str());
    clearPending();
    closeQuietly(r.checked);
    r.checked = -1;
    r.temp.clear();
    errno = saved;
}

void removePendingReplacement() {
    if (const char* temp = pendingName()) DeleteFileA(temp);
}

}  // namespace vorn::platform
