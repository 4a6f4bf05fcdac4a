// A small Windows program that scripts under test start with run: it prints its arguments
// (proving it ran and what command line it got), writes files of a given size, or sleeps.
//   vornhelper echo WORDS...      prints "helper: WORDS" on one line
//   vornhelper file NAME BYTES    writes BYTES bytes 00 01 02 ... FF 00 ... to NAME
//   vornhelper cfg NAME BYTES     writes a configuration stream of BYTES bytes to NAME: four
//                                  FF, the sync word 55 99 AA 66, then zeros
//   vornhelper stream FORM DEVICE NAME
//                                 writes DEVICE's (xcv300, xcv800, xc2s300e) configuration
//                                  stream to NAME: as cfg above, or as bit, the .bit file of
//                                  the design tools (a header, then every byte bit-reversed)
//   vornhelper fill NAME COUNT BYTE
//                                 overwrites the first COUNT bytes of NAME with BYTE
//   vornhelper hexgen -u 0 NAME.bit ...
//                                 a PROM file generator: writes NAME.hex, the XCV300 stream
//                                  as hex digit pairs
//   vornhelper append NAME WORDS...
//                                 appends the words, blank-separated, to NAME, each "\n" in
//                                  them a line feed
//   vornhelper copy FROM NAME N   replaces NAME with a copy of FROM, then ends with exit
//                                  code N (a program that rewrote the script and failed)
//   vornhelper args NAME N WORDS...
//                                 prints "args: WORDS" on one line, writes the first word and
//                                  a line feed to NAME, ends with exit code N (what arrived
//                                  as its arguments, shown and kept)
//   vornhelper sleep MS [MARK]    sleeps MS milliseconds, after making the empty file MARK
//                                  (a sign for the test that the program runs)
//   vornhelper exit N ...         ends with exit code N (further words, a generator's
//                                  arguments, are left alone)
//   vornhelper cat                copies standard input to standard output
//   vornhelper status WORDS...    runs the words as a command line and prints "status: N",
//                                  the program's exit code whole, as a Windows parent (a
//                                  batch file's ERRORLEVEL) sees it
//   vornhelper wait PID MS        waits at most MS milliseconds for process PID to end and
//                                  prints "ended" or "running"
//   vornhelper pipe WHEN MARK OUT COMMAND...
//                                 runs COMMAND with its standard output on a pipe of 4096
//                                  bytes that nobody reads until it is full (what is in it
//                                  and a write waiting: the program is stuck), then makes the
//                                  empty file MARK; it reads the pipe to its end into OUT
//                                  once the program has ended (WHEN none) or once the file
//                                  MARK.sent appears (WHEN after); prints "exit: N", or
//                                  "running" when the program did not end within 60 s (it is
//                                  then killed)
//   vornhelper --serve-port=SPEC  stands for a vorn --serve-port of another wire version (99,
//                                  vorn 0.9): answers the greeting with its version, no more
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes a configuration stream of n bytes: four FF, the sync word, zeros; head is the .bit
// file's header (empty for a .cfg) and reversed says every stream byte is bit-reversed.
int writeStream(const char* name, long n, const unsigned char* head, std::size_t headSize, bool reversed) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return 1;
    const unsigned char start[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
    for (std::size_t i = 0; i < headSize; ++i) std::fputc(head[i], f);
    for (long i = 0; i < n; ++i) {
        unsigned b = i < 8 ? start[i] : 0;
        if (reversed) {
            unsigned r = 0;
            for (int bit = 0; bit < 8; ++bit) r |= ((b >> bit) & 1u) << (7 - bit);
            b = r;
        }
        std::fputc(static_cast<int>(b), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int writeDeviceStream(const char* form, const char* device, const char* name) {
    long n = 0;
    if (std::strcmp(device, "xcv300") == 0) n = 218976;
    else if (std::strcmp(device, "xcv800") == 0) n = 589452;
    else if (std::strcmp(device, "xc2s300e") == 0) n = 234456;
    else return 2;
    if (std::strcmp(form, "cfg") == 0) return writeStream(name, n, nullptr, 0, false);
    if (std::strcmp(form, "bit") != 0) return 2;
    // The .bit header: its fixed start, the fields a, b, d, and e with the stream's length.
    unsigned char head[] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01,
                            'a',  0x00, 0x02, 'd',  0x00, 'b',  0x00, 0x02, 'v',  0x00, 'e',  0, 0, 0, 0};
    const unsigned long length = static_cast<unsigned long>(n);
    for (int i = 0; i < 4; ++i) head[sizeof head - 4 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    return writeStream(name, n, head, sizeof head, true);
}

// Appends the words blank-separated to name, each "\n" in them a line feed.
bool appendWords(const char* name, char** words, int count) {
    std::FILE* f = std::fopen(name, "ab");
    if (f == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (i > 0) std::fputc(' ', f);
        for (const char* c = words[i]; *c != '\0'; ++c) {
            const bool lineFeed = c[0] == '\\' && c[1] == 'n';
            std::fputc(lineFeed ? '\n' : *c, f);
            if (lineFeed) ++c;
        }
    }
    return std::fclose(f) == 0;
}

// The 32-bit exit code of a command line, as cmd and CI runners read it (a Unix parent of
// Wine sees only its low 8 bits).
int printStatus(char** words, int count) {
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(i > 0 ? " " : "") + words[i];
    std::fflush(stdout);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // its output goes where ours goes
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("status: not started (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("status: %lu\n", static_cast<unsigned long>(code));
    return 0;
}

// The greeting's reply of a serving side of wire version 99: Ok, nothing printed, no
// warnings, the version, its program version text, no error.
int answerAsOtherVersion() {
    static const unsigned char kReply[] = {24, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0,
                                           3,  0, 0, 0, '0',  '.', '9', 0, 0, 0, 0};
    unsigned char header[4];
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), header, sizeof header, &got, nullptr)) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kReply, sizeof kReply, &written, nullptr);
    return ok && written == sizeof kReply ? 0 : 1;
}

constexpr DWORD kPipeSize = 4096;
constexpr ULONGLONG kDeadlineMs = 60000;

// Polls until ready() holds; false when the deadline passed first.
template <class Ready>
bool waitFor(Ready ready) {
    const ULONGLONG until = GetTickCount64() + kDeadlineMs;
    while (GetTickCount64() < until) {
        if (ready()) return true;
        Sleep(5);
    }
    return false;
}

bool exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool makeEmpty(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    return f != nullptr && std::fclose(f) == 0;
}

struct PipeReader {
    HANDLE pipe = nullptr;
    std::string got;
};

DWORD WINAPI readToEnd(LPVOID parameter) {
    PipeReader* r = static_cast<PipeReader*>(parameter);
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n > 0) r->got.append(buf, n);
    return 0;
}

int runOnStuckPipe(const char* when, const std::string& mark, const char* outName, char** words, int count) {
    const bool readAfterSignal = std::strcmp(when, "after") == 0;
    if (!readAfterSignal && std::strcmp(when, "none") != 0) return 2;
    std::string line;
    for (int i = 0; i < count; ++i) line += std::string(i > 0 ? " " : "") + words[i];
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, kPipeSize)) return 1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("not started (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(writeEnd);  // the program's copy is the pipe's only writer
    const bool full = waitFor([&] {
        DWORD available = 0;
        return PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available >= kPipeSize;
    });
    if (!full) std::printf("the pipe never filled\n");
    else if (!makeEmpty(mark)) return 1;
    if (full && readAfterSignal && !waitFor([&] { return exists(mark + ".sent"); })) std::printf("no signal sent\n");
    PipeReader reader;
    reader.pipe = readEnd;
    HANDLE thread = nullptr;
    if (readAfterSignal) thread = CreateThread(nullptr, 0, readToEnd, &reader, 0, nullptr);
    const bool ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(kDeadlineMs)) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    if (thread == nullptr) thread = CreateThread(nullptr, 0, readToEnd, &reader, 0, nullptr);
    // With the program gone the pipe has no writer: the reader comes to its end.
    if (WaitForSingleObject(thread, static_cast<DWORD>(kDeadlineMs)) != WAIT_OBJECT_0) {
        std::printf("the pipe has a writer still\n");
        return 1;
    }
    CloseHandle(thread);
    std::FILE* out = std::fopen(outName, "wb");
    if (out == nullptr) return 1;
    std::fwrite(reader.got.data(), 1, reader.got.size(), out);
    if (std::fclose(out) != 0) return 1;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (ended) std::printf("exit: %lu\n", static_cast<unsigned long>(code));
    else std::printf("running\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--serve-port", 12) == 0) return answerAsOtherVersion();
    if (argc >= 2 && std::strcmp(argv[1], "echo") == 0) {
        std::printf("helper:");
        for (int i = 2; i < argc; ++i) std::printf(" %s", argv[i]);
        std::printf("\n");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "file") == 0) {
        std::FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr) return 1;
        long n = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < n; ++i) std::fputc(static_cast<int>(i & 0xFF), f);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "cfg") == 0) {
        return writeStream(argv[2], std::strtol(argv[3], nullptr, 10), nullptr, 0, false);
    }
    if (argc == 5 && std::strcmp(argv[1], "stream") == 0) return writeDeviceStream(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "fill") == 0) {
        std::FILE* f = std::fopen(argv[2], "r+b");
        if (f == nullptr) return 1;
        long n = std::strtol(argv[3], nullptr, 10);
        int byte = static_cast<int>(std::strtol(argv[4], nullptr, 10) & 0xFF);
        for (long i = 0; i < n; ++i) std::fputc(byte, f);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc >= 5 && std::strcmp(argv[1], "hexgen") == 0) {
        std::string name = argv[4];
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bit") == 0) name.resize(name.size() - 4);
        std::FILE* f = std::fopen((name + ".hex").c_str(), "wb");
        if (f == nullptr) return 1;
        std::fputs("ff ff ff ff 55 99 aa 66\n", f);
        for (long i = 8; i < 218976; ++i) std::fputs(i % 16 == 15 ? " 00\n" : " 00", f);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "cat") == 0) {
        char buf[4096];
        DWORD n = 0;
        DWORD written = 0;
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
            if (!WriteFile(out, buf, n, &written, nullptr) || written != n) return 1;
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "append") == 0) return appendWords(argv[2], argv + 3, argc - 3) ? 0 : 1;
    if (argc == 5 && std::strcmp(argv[1], "copy") == 0) {
        // Rewritten in place, as a shell's > does: the reader's open handle sees the new text.
        std::FILE* in = std::fopen(argv[2], "rb");
        if (in == nullptr) return 1;
        std::FILE* out = std::fopen(argv[3], "wb");
        if (out == nullptr) {
            std::fclose(in);
            return 1;
        }
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
        const bool read = std::ferror(in) == 0;
        std::fclose(in);
        return std::fclose(out) == 0 && read ? std::atoi(argv[4]) : 1;
    }
    if (argc >= 5 && std::strcmp(argv[1], "args") == 0) {
        std::printf("args:");
        for (int i = 4; i < argc; ++i) std::printf(" %s", argv[i]);
        std::printf("\n");
        std::FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr) return 1;
        std::fprintf(f, "%s\n", argv[4]);
        return std::fclose(f) == 0 ? std::atoi(argv[3]) : 1;
    }
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "wait") == 0) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        // No such process any more: it has ended.
        const bool running = process != nullptr &&
                             WaitForSingleObject(process, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10))) != WAIT_OBJECT_0;
        if (process != nullptr) CloseHandle(process);
        std::printf("%s\n", running ? "running" : "ended");
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "status") == 0) return printStatus(argv + 2, argc - 2);
    if (argc >= 6 && std::strcmp(argv[1], "pipe") == 0) return runOnStuckPipe(argv[2], argv[3], argv[4], argv + 5, argc - 5);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "sleep") == 0) {
        if (argc == 4) {
            std::FILE* mark = std::fopen(argv[3], "wb");
            if (mark == nullptr || std::fclose(mark) != 0) return 1;
        }
        Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        return 0;
    }
    std::fprintf(stderr, "usage: vornhelper echo WORDS... | file NAME BYTES | cfg NAME BYTES\n"
                 "       | stream FORM DEVICE NAME | fill NAME COUNT BYTE\n"
                 "       | hexgen -u 0 NAME.bit ... | append NAME WORDS...\n"
                 "       | copy FROM NAME N | args NAME N WORDS...\n"
                 "       | sleep MS [MARK] | exit N | cat | status WORDS... | wait PID MS\n"
                 "       | pipe WHEN MARK OUT COMMAND...\n"
                 "       | --serve-port=SPEC\n");
    return 2;
}
