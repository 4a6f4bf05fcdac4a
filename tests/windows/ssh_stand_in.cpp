// A stand-in for the Windows OpenSSH client in the Wine tests of ssh: ports, called as vorn
// calls ssh.exe:
//   vornssh [--hang MARK] -T HOST COMMAND...
// and it runs COMMAND here. A real ssh sends the command words, joined by blanks, to the
// remote user's shell; the "other machine" here is the same Wine prefix, so the joined line
// goes straight to CreateProcess, which finds its program as it always does (beside this
// program, the current folder, the system folders, PATH). No shell reads the line, so words
// the client quoted for a POSIX shell arrive with their quotes. The child gets our standard
// handles as they are (the client's pipes and its standard error) and its exit code is ours.
// Our own failures end with 255, as ssh's do; a program that cannot be found ends with 127,
// as the remote shell ends then.
// --hang MARK stands for an ssh that never hears from its host: it writes its process id to
// MARK and waits, without starting anything, until it is ended (at most ten minutes).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSshFailure = 255;
constexpr int kNotFound = 127;
constexpr DWORD kHangMs = 600000;

int usage() {
    std::fprintf(stderr, "usage: vornssh [--hang MARK] -T HOST COMMAND...\n");
    return kSshFailure;
}

// MARK appears whole: written under another name, then renamed.
int hang(const char* mark) {
    const std::string part = std::string(mark) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (f == nullptr) return kSshFailure;
    std::fprintf(f, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    if (std::fclose(f) != 0 || !MoveFileExA(part.c_str(), mark, MOVEFILE_REPLACE_EXISTING)) return kSshFailure;
    Sleep(kHangMs);
    return kSshFailure;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    const char* hangMark = nullptr;
    if (at + 1 < argc && std::strcmp(argv[at], "--hang") == 0) {
        hangMark = argv[at + 1];
        at += 2;
    }
    if (at >= argc || std::strcmp(argv[at], "-T") != 0) return usage();
    at += 2;  // -T and the host
    if (at >= argc) return usage();
    if (hangMark != nullptr) return hang(hangMark);
    std::string line;
    for (int i = at; i < argc; ++i) line += std::string(i > at ? " " : "") + argv[i];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        std::fprintf(stderr, "vornssh: %s: %s (%lu)\n", line.c_str(), missing ? "not found" : "cannot start",
                     static_cast<unsigned long>(code));
        return missing ? kNotFound : kSshFailure;
    }
    CloseHandle(process.hThread);
    // Our copies of the pipes stay open while the child runs, as ssh's do.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kSshFailure;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
