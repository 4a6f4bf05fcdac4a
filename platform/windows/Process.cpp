// Starting programs, sleeping, deleting files and the ends of a run from outside on Windows.
// Ctrl-C, Ctrl-Break and closing the console window end the run as SIGINT does on Linux
// (exit code 130). The console control handler runs on a thread of its own: it suspends the
// main thread and then uses plain Win32 calls only, so no C runtime lock that the suspended
// thread may hold is ever waited for. A console write the main thread is stuck in is
// cancelled, so the end comes with the count of bytes that went out.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/CutWrites.h"
#include "platform/windows/Handles.h"
#include "platform/windows/WideText.h"

namespace vorn::platform {

void sleepMs(std::uint32_t milliseconds) { Sleep(milliseconds); }

namespace {
// The program that run is waiting for, so an end from outside ends it too.
HANDLE volatile runningChild = nullptr;
}  // namespace

void stopChild(int signalNumber) {
    HANDLE child = runningChild;
    if (child != nullptr) TerminateProcess(child, static_cast<UINT>(128 + signalNumber));
}

namespace {
// The first word of a command line as CreateProcess reads it (a quoted word keeps its blanks).
std::string programWord(const char* commandLine) {
    const char* p = commandLine;
    while (*p == ' ' || *p == '\t') ++p;
    std::string word;
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) word.push_back(*p);
    } else {
        for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p) word.push_back(*p);
    }
    return word;
}

// Programs run starts belong to this job, which kills them when its last handle (ours) goes:
// a vorn that dies without passing an end on leaves no program behind.
HANDLE childJob() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (j != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}
}  // namespace

// The search CreateProcess makes for a program named without a path: beside vorn.exe, the
// current folder, the system folders, PATH; ".exe" is added to a name without extension.
bool programFound(const char* commandLine) {
    std::string program = programWord(commandLine);
    if (program.empty()) return false;
    char found[MAX_PATH];
    DWORD n = SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr);
    if (n == 0 || n >= sizeof found) return false;
    DWORD attributes = GetFileAttributesA(found);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The commands cmd.exe carries out itself: no file of that name exists for CreateProcess.
bool isShellBuiltin(const char* commandLine) {
    static const char* const kBuiltins[] = {
        "assoc", "break", "call", "cd", "chdir", "cls", "color", "copy", "date", "del", "dir", "echo",
        "endlocal", "erase", "exit", "for", "ftype", "goto", "if", "md", "mkdir", "mklink", "move", "path",
        "pause", "popd", "prompt", "pushd", "rd", "ren", "rename", "rmdir", "set", "setlocal", "shift", "start",
        "time", "title", "type", "ver", "verify", "vol"};
    std::string word = programWord(commandLine);
    for (const char* builtin : kBuiltins) {
        if (_stricmp(word.c_str(), builtin) == 0) return true;
    }
    return false;
}

std::string besideSelf(const char* program) {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    if (n == 0 || n >= 32768) return std::string();
    std::wstring path(self, n);
    path.erase(path.find_last_of(L"\\/") + 1);
    for (const char* c = program; *c != '\0'; ++c) path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    path += L".exe";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::string();
    return program;
}

std::string systemSshProgram() {
    if (programFound("ssh")) return "ssh";
    wchar_t root[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(root, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "ssh";
    // Only a 64-bit client is installed; a 32-bit program reaches the real System32 as Sysnative.
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = FALSE;
    std::wstring path(root, n);
    path += wow64 ? L"\\Sysnative\\OpenSSH\\ssh.exe" : L"\\System32\\OpenSSH\\ssh.exe";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "ssh";
    return utf8OfWide(path.c_str());
}

const char* sshMissingHelp() {
    return "zainstaluj klienta OpenSSH systemu Windows (Ustawienia > Aplikacje > Funkcje opcjonalne) lub wskaz "
           "program w VORN_SSH";
}

bool runCommandLine(const char* commandLine, ProgramEnd& end) {
    end = ProgramEnd{};
    std::string line(commandLine);
    if (line.find_first_not_of(" \t") == std::string::npos) {
        errno = 0;  // nothing to start: no system reason
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The child writes where we write, also when our output goes to a file or a pipe; our
    // own files are opened not inheritable, so only the standard handles go with it.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // The first word names the program, found the usual Windows way.
    // Suspended until it is in the job, so no child of its own escapes it.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        DWORD code = GetLastError();
        noteFailure();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) errno = ENOENT;
        return false;
    }
    if (HANDLE job = childJob()) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    runningChild = process.hProcess;
    Sleep(10);
    for (;;) {
        DWORD r = WaitForSingleObject(process.hProcess, INFINITE);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
        Sleep(10);
    }
    runningChild = nullptr;
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) end.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    return true;
}

bool deleteFile(const char* name) { return DeleteFileA(name) != 0; }

std::FILE* standardInput() {
    // A script's CR LF and Ctrl-Z are handled by its reader, as for a file opened "rb".
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) return nullptr;
    return stdin;
}

namespace {
HANDLE osHandle(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }
}  // namespace

bool fileStamp(std::FILE* file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(osHandle(file), &info)) return false;
    stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
    stamp.modifiedNs = static_cast<std::int64_t>(ticks * 100u);  // 100 ns ticks
    return true;
}

// GetTickCount64 reads a counter the system keeps in user memory: no kernel call.
std::uint64_t coarseClockMs() { return GetTickCount64(); }

std::int64_t fileSize(std::FILE* file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(osHandle(file), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

namespace {

void (*volatile endHandler)(int) = nullptr;
HANDLE mainThread = nullptr;
volatile LONG ending = 0;
volatile LONG blocked = 0;
volatile LONG pendingEnd = 0;
// The main thread is in a console write that an end cuts (CutWrites.h). The handler cancels
// under the lock, so no cancel outlives the write and reaches a later one of the end.
volatile LONG cuttable = 0;
SRWLOCK cutLock = SRWLOCK_INIT;

// How long the handler keeps cancelling: the main thread leaves a cancelled write at once,
// unless the write is one no cancel reaches (then the end waits for it, as before).
constexpr ULONGLONG kCutMs = 5000;

// A write to a pipe nobody reads may never end by itself. Cancelled until the main thread
// has left it: a cancel that comes before the write has started is lost, and the next one
// takes it. The main thread then sees the end pending and writes no more.
void cutConsoleWrite() {
    const ULONGLONG until = GetTickCount64() + kCutMs;
    for (;;) {
        AcquireSRWLockExclusive(&cutLock);
        const bool inside = InterlockedCompareExchange(&cuttable, 0, 0) != 0;
        if (inside) CancelSynchronousIo(mainThread);
        ReleaseSRWLockExclusive(&cutLock);
        if (!inside || GetTickCount64() >= until) return;
        Sleep(1);
    }
}

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (InterlockedExchange(&ending, 1) != 0) {
        // Another event is already ending the run; it terminates the process.
        Sleep(INFINITE);
    }
    SuspendThread(mainThread);
    if (blocked != 0) {
        // A shutdown step or a console write is running on the main thread: it ends the run
        // when it is done, or, for a write, once cut.
        InterlockedExchange(&pendingEnd, 1);
        ending = 0;
        ResumeThread(mainThread);
        cutConsoleWrite();
        // The system ends the process as this returns from a close; the end on the main
        // thread ends it first (its writes are bounded).
        if (event == CTRL_CLOSE_EVENT) Sleep(2 * kCutMs);
        return TRUE;
    }
    endHandler(SIGINT);  // does not return
    return TRUE;
}

}  // namespace

void installEndSignals(void (*handler)(int)) {
    endHandler = handler;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // The console text's code page is loaded now, not first on the control thread.
    wchar_t wide[2];
    MultiByteToWideChar(1250, 0, "a", 1, wide, 2);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// Only the main thread holds the lock; the control handler looks at it with that thread
// suspended.
bool blockEndSignals() {
    if (blocked != 0) return true;
    blocked = 1;
    return false;
}

bool enterCuttableWrite() {
    InterlockedExchange(&cuttable, 1);
    if (InterlockedCompareExchange(&pendingEnd, 0, 0) == 0) return true;
    InterlockedExchange(&cuttable, 0);
    return false;
}

void leaveCuttableWrite() {
    AcquireSRWLockExclusive(&cutLock);
    InterlockedExchange(&cuttable, 0);
    ReleaseSRWLockExclusive(&cutLock);
}

void unblockEndSignals() {
    blocked = 0;
    if (InterlockedExchange(&pendingEnd, 0) != 0) {
        void (*handler)(int) = endHandler;
        if (handler != nullptr && InterlockedExchange(&ending, 1) == 0) handler(SIGINT);
    }
}

// A closed pipe and a full disk are plain write errors here already.
void ignoreWriteSignals() {}

const char* outsideEndHelp() { return "130 Ctrl-C or console closed"; }
// What a batch file tests: ERRORLEVEL 255, which `if errorlevel 1` catches.
const char* fatalEndHelp() { return "255 error in the script (ERRORLEVEL 255)"; }
// In the folder the ZIP unpacks to, where Explorer starts vorn.exe.
const char* demoCommandHelp() { return "vorn.exe --port model:xsv300 examples\\demo.txt"; }

void exitFromSignal(int signalNumber) {
    // No exit handlers and no C runtime: the run was shut down by the caller.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signalNumber));
    for (;;) Sleep(INFINITE);
}

}  // namespace vorn::platform

namespace vorn::platform {
namespace {
// One argument as the C runtime of the started program splits its command line: quoted when
// it holds a blank, a tab or a quote, backslashes before a quote doubled.
void appendArgument(std::wstring& line, const std::wstring& word) {
    if (!line.empty()) line.push_back(L' ');
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}
}  // namespace

bool startPipedProgram(const std::vector<std::string>& words, PipedProgram& program) {
    program = PipedProgram{};
    if (words.empty()) {
        errno = 0;
        return false;
    }
    std::wstring line;
    for (const std::string& w : words) appendArgument(line, wideOf(w));
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) {
        noteFailure();
        return false;
    }
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        noteFailure();
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    // Our ends stay ours.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &process);
    const DWORD code = GetLastError();
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!started) {
        SetLastError(code);
        noteFailure();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) errno = ENOENT;
        CloseHandle(inWrite);
        CloseHandle(outRead);
        return false;
    }
    if (HANDLE job = childJob()) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    program.toProgram = fdOf(inWrite);
    program.fromProgram = fdOf(outRead);
    program.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    return true;
}

void closePipedProgram(PipedProgram& program) {
    if (program.toProgram >= 0) CloseHandle(handleOf(program.toProgram));
    if (program.fromProgram >= 0) CloseHandle(handleOf(program.fromProgram));
    program.toProgram = -1;
    program.fromProgram = -1;
}

bool reapPipedProgram(PipedProgram& program, int waitMs, ProgramEnd& end) {
    end = ProgramEnd{};
    if (program.process == 0) return false;
    HANDLE process = reinterpret_cast<HANDLE>(program.process);
    program.process = 0;
    const DWORD r = WaitForSingleObject(process, waitMs < 0 ? 0 : static_cast<DWORD>(waitMs));
    if (r != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        CloseHandle(process);
        return false;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) end.exitCode = static_cast<int>(code);
    CloseHandle(process);
    return true;
}

bool takeStandardStreams(int& in, int& out) {
    HANDLE self = GetCurrentProcess();
    HANDLE channel = nullptr;
    HANDLE input = nullptr;
    // Copies of our own, not inherited: the C runtime's descriptors 0 and 1 close the handles
    // they hold when they become the null device below.
    if (!DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &channel, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        noteFailure();
        return false;
    }
    if (!DuplicateHandle(self, GetStdHandle(STD_INPUT_HANDLE), self, &input, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        noteFailure();
        CloseHandle(channel);
        return false;
    }
    std::fflush(stdout);
    // Both the C runtime's streams and the Win32 standard handles: a printf by mistake, or a
    // write to GetStdHandle, lands in NUL, never between two frames.
    const int null = _open("NUL", _O_RDWR | _O_BINARY);
    const bool done = null >= 0 && _dup2(null, 0) == 0 && _dup2(null, 1) == 0;
    const int saved = errno;
    if (null >= 0) _close(null);
    if (!done) {
        CloseHandle(channel);
        CloseHandle(input);
        errno = saved;
        return false;
    }
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    in = fdOf(input);
    out = fdOf(channel);
    return true;
}

}  // namespace vorn::platform
