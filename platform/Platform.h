// Everything the interpreter needs from the operating system, behind small functions, so a
// Windows build replaces platform/linux/ with platform/windows/ (and the port drivers of
// board/ports/linux/ with board/ports/windows/) and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorn::platform {

// The words of the command line and the variables the options default to, in the form the
// names among them are opened in: on Windows UTF-8 of the wide command line and environment,
// so every letter of a name survives (the byte-string argv would turn ś into s on code page
// 1252); on Linux the bytes as they are. Names written in a script are its own bytes, opened
// as they are (on Windows the byte-string calls read them in the ANSI code page).
std::vector<std::string> commandLineWords(int argc, char** argv);
// Null when unset; the text stays valid for the run.
const char* optionVariable(const char* name);
// Opens a file named on the command line (the script), with fopen's modes.
std::FILE* openNamedFile(const char* name, const char* mode);
// A name of the command line as the console text shows it (on Windows the ANSI code page's
// bytes, '?' for a letter it lacks).
std::string nameAsText(const char* name);

bool isTerminal(int fd);
// A terminal that shows ANSI colour sequences (on Windows: a console that takes them once
// asked to, Windows 10 on).
bool terminalTakesColour(int fd);
// Both handles show on one terminal (Linux: the same terminal device; Windows: the console).
bool sameTerminal(int fd, int other);

// Whether the console shows UTF-8 (locale codeset) or a single-byte code page.
bool consoleUsesUtf8();

// Writes all bytes, retrying short writes and interruptions; async-signal-safe (on Windows:
// plain Win32 calls only, as the console control handler runs it on another thread).
// Handles 1 and 2 are standard output and error: on Linux bytes like any other; on Windows
// console text: to a console as UTF-16 (the bytes read as Windows-1250), so the Polish
// letters show whatever the console's code page; to a file or pipe each LF as CR LF.
bool writeFully(int fd, const void* data, std::size_t length);

// Standard output and error looked at once (at start, and again when standard output is
// replaced): where a write can wait for a reader (a pipe, a named pipe, a socket, a terminal)
// the console writes without waiting inside a write, so an end signal can come while it waits.
// (Windows: nothing to look at.)
void openStandardOutput();
// Writes data[done, length) to standard output; done grows with every piece that went out.
// The end signals are let in only while it waits for room, unless a holder outside keeps them
// out, so their handler finds done exact and writes on from there. False with errno when
// standard output cannot be written. (Windows: one write with the end held, as before.)
bool writeStandardOutput(const char* data, std::size_t length, volatile std::size_t& done);
// For the end of a run: writes what standard output (fd 1) or error (fd 2) takes within a
// bound, giving up once its reader has taken nothing for a while (then each later call on it
// only tries once); returns the count of bytes that went out. The data must stay as it is
// until the process ends. Async-signal-safe (Windows: callable from the control handler).
std::size_t writeStandardBounded(int fd, const void* data, std::size_t length);

// One key without echo from a terminal (the terminal's mode is restored afterwards); from a
// file or pipe one byte; returns at once at end of input or without standard input.
void waitKey();

// Puts the terminal back as it was if a key wait changed it; async-signal-safe.
void restoreTerminal();

void sleepMs(std::uint32_t milliseconds);

// How a started program ended: its exit code, or the signal that ended it (then not 0).
struct ProgramEnd {
    int exitCode = 0;
    int signalNumber = 0;
};
// Splits the command line at blanks and tabs, starts the first word as a program found on
// PATH with the other words as its arguments (no shell), and waits for it to end.
// Returns false when the program could not be started, with errno telling why.
// The program ends with vorn: should vorn die without passing a signal on (SIGKILL, a
// crash), the program gets SIGTERM (Linux: the parent-death signal; Windows: a job object
// that kills on close).
bool runCommandLine(const char* commandLine, ProgramEnd& end);
// True when the first word of the command line names a program runCommandLine could start
// (an executable file, found on PATH unless the word holds a '/').
bool programFound(const char* commandLine);
// True when the first word of the command line is a command of the system's shell, not a
// program (Windows: cmd's built-ins such as echo, copy, del; none on Linux, where run's
// programs are found on PATH as a shell finds them).
bool isShellBuiltin(const char* commandLine);
// The word that starts the program of that name lying beside vorn's own executable, or empty
// when there is none (Linux: its full path, empty when that holds a blank, which the command
// line would split; Windows: the bare name, as CreateProcess looks beside vorn.exe first).
std::string besideSelf(const char* program);
// A program that runs beside vorn with its standard input and output on pipes of ours (its
// standard error is vorn's): the transport of a remote port. words: the program (found on
// PATH as runCommandLine finds it) and its arguments, passed as they are (no shell). Like run's
// programs it ends with vorn. Both handles are ours alone (never inherited by later programs).
struct PipedProgram {
    int toProgram = -1;
    int fromProgram = -1;
    std::intptr_t process = 0;  // Linux: the pid; Windows: the process handle
};
// False with errno when it could not be started.
bool startPipedProgram(const std::vector<std::string>& words, PipedProgram& program);
// Closes our ends of its pipes (it sees the end of its input); async-signal-safe.
void closePipedProgram(PipedProgram& program);
// Waits at most waitMs for it to end after its pipes were closed; true with how it ended,
// false when it is still running (it is then killed, so no process is left behind).
bool reapPipedProgram(PipedProgram& program, int waitMs, ProgramEnd& end);
// The system's OpenSSH client as the first word for startPipedProgram: "ssh", found on PATH.
// Windows keeps its client in System32\OpenSSH, on the default PATH; where PATH lacks it (or
// a 32-bit vorn, whose System32 is the 32-bit folder, looks there) that file's full path.
std::string systemSshProgram();
// What to do when that client is missing: where the system's own client comes from.
const char* sshMissingHelp();
// The serving side of such a transport: in and out are the handles of standard input and of
// standard output as they were, for binary frames (no text translation); from here on
// standard input and output are the null device, so nothing printed by mistake mixes with
// the frames. False with errno when the handles could not be made.
bool takeStandardStreams(int& in, int& out);
// Passes a signal that ends the run on to the program run is waiting for; async-signal-safe.
void stopChild(int signalNumber);

bool deleteFile(const char* name);

// Standard input as a binary stream (a script read from it), or nullptr.
std::FILE* standardInput();

// Size and modification time of an open file, to notice that it changed.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t modifiedNs = -1;
    bool operator==(const FileStamp&) const = default;
};
bool fileStamp(std::FILE* file, FileStamp& stamp);

// A monotonic clock in milliseconds, as coarse as the system keeps it cheaply (a few ms), read
// without a system call: for checks that need not run more often than that.
std::uint64_t coarseClockMs();

// Size of an open file in bytes, or -1.
std::int64_t fileSize(std::FILE* file);

// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP where they exist).
void installEndSignals(void (*handler)(int));
// Keeps those signals out while a shutdown step or a buffer flush runs, so it runs once and
// whole. Returns whether they were held already: a nested holder then leaves the unblocking
// to the outer one. (Windows: the console control handler takes the same lock.)
bool blockEndSignals();
void unblockEndSignals();

[[noreturn]] void exitFromSignal(int signalNumber);

// SIGPIPE and SIGXFSZ ignored, so a reader that has gone or a file-size limit makes the write
// fail (EPIPE, EFBIG) with its reason instead of killing the process; programs that run starts
// get them back at their defaults. (Windows: nothing to do.)
void ignoreWriteSignals();

}  // namespace vorn::platform

namespace vorn::platform {

// How --help tells the exit code of a run ended from outside, and of one ended by an error in
// the script (Process.cpp).
const char* outsideEndHelp();
const char* fatalEndHelp();
// The command that runs the demo from where vorn lies, for a vorn started without a script
// that finds no vorn.txt (Process.cpp).
const char* demoCommandHelp();

// Low-level binary files (the simulation files, the port trace): small integer handles, -1
// when not open, never inherited by programs that run starts.

// Whether both names reach one existing file (a link or another spelling of the same path).
bool namesSameFile(const char* a, const char* b);

// The port trace: write-only, created or emptied, read/write for all that the umask allows;
// its name is one of the command line's (see commandLineWords).
int openTraceFile(const char* name);

// A report rewritten in place (the JUnit report): write-only, created or emptied, like the
// trace. writeAt and truncateAt are async-signal-safe, so an end by a signal can finish it.
int openReportFile(const char* name);
bool writeAt(int fd, std::uint64_t offset, const void* data, std::size_t length);
bool truncateAt(int fd, std::uint64_t length);

// The vector file: read/write, created with owner read/write permission, and emptied only
// after an exclusive lock is held, so a second run in the same folder neither mixes its
// records in nor empties the first run's file. Regular files and named pipes are locked;
// devices are not. Returns -1 on failure, with inUse set when another process holds the lock.
// (Windows: LockFileEx on the whole file, with LOCKFILE_FAIL_IMMEDIATELY.)
int openVectorFile(const char* name, bool& inUse);
// For a vector file that is a named pipe a simulation reads: fd (from openVectorFile, which
// opens it read/write so that the open never waits) is replaced by a write-only handle of the
// same pipe, which takes over the lock, so that a reader that has gone shows (EPIPE) instead
// of vorn being the pipe's reader itself. False, fd unchanged, where that cannot be done.
// (Windows: nothing to do.)
bool keepPipeWriteOnly(const char* name, int& fd);

// The response file, read-only. A named pipe waits at most waitMs for a process that writes
// to it (opening one for reading waits for a writer); anything that exists but cannot be
// read (no permission, a folder) is Unreadable, with errno telling why.
enum class ResponseOpen { Opened, Missing, NoWriter, Unreadable };
ResponseOpen openResponseFile(const char* name, std::uint32_t waitMs, int& fd);
// A data file opened for reading, in binary mode. A named pipe waits at most waitMs for a
// process that writes to it (NoWriter then). stream: what it gives has no size to go by (not a
// regular file, or one that shows a size of 0, as the files of /proc do), so it is read to its
// end. Failed: errno tells why.
enum class SourceOpen { Opened, NoWriter, Failed };
// A file in the system's temporary folder, read/write, gone when closed; nullptr with errno.
// (Windows: the user's temporary folder, not the drive's root that tmpfile takes.)
std::FILE* openScratchFile();
SourceOpen openDataSource(const char* name, std::uint32_t waitMs, std::FILE*& file, bool& stream);
// Reads up to length bytes; returns the count read (0 at end), -1 on error.
long readSome(int fd, void* data, std::size_t length);
void closeFile(int fd);

// The system's reason for the last failed call (errno), in Polish.
std::string lastErrorText();

// Replacing a file whole, so that a failure part way (a full disk) leaves the earlier version
// as it was. The target is first opened by its name for writing (not emptied), so the system
// checks it as it checks a plain write: a read-only file or a link another user left in a
// sticky folder is refused. For a regular file, or a name not there yet, the new content goes
// to a temporary file beside it (with the old file's permissions, or the usual ones for a new
// file) that is renamed over it when complete, and only while the path still names the file
// that was opened; a symbolic link keeps pointing at its file. Otherwise the content goes in
// place through what was opened: a device, a pipe, a file with more hard links, another
// user's file, a folder where no temporary file can be made, a rename refused. The first
// replacement of a target in a run removes the stale temporaries a killed run left beside it
// (vorn's naming, the user's own, unwritten for an hour). False with errno on failure.
// (Windows: MoveFileExA with MOVEFILE_REPLACE_EXISTING.)
struct Replacement {
    std::FILE* file = nullptr;
    std::string temp;    // empty when written in place
    std::string target;  // the file that gets the content
    int checked = -1;    // the target as opened by its name, while the content goes beside it
};
// With besideOnly a file that would be written in place is not opened: false, nothing done.
bool openReplacement(const char* name, Replacement& replacement, bool besideOnly = false);
// Closes the stream and puts the new content in place; on failure the earlier file is kept.
bool commitReplacement(Replacement& replacement);
// Closes the stream and removes the temporary file (the earlier file is kept).
void discardReplacement(Replacement& replacement);
// Removes the temporary file of a replacement in progress; async-signal-safe.
void removePendingReplacement();
// Tests only: hook runs in commitReplacement once the content is complete, before the target
// is checked and the temporary put in its place (nullptr: none).
void setReplacementCommitHookForTest(void (*hook)());

// Live co-simulation: vorn.tst and vorn.out as named pipes to a running simulation.

// Whether an open handle is a named pipe (or any pipe).
bool isPipe(int fd);
// Writes to the handle return at once with what fits instead of waiting.
bool setNonBlocking(int fd);
// What waitPipes saw: out can take bytes; in has bytes, or its writer has gone (a read then
// returns 0).
struct PipeReady {
    bool writable = false;
    bool readable = false;
};
// Waits until out (-1: not looked at) can take bytes or in has something to read, at most
// timeoutMs (-1: no bound). False on timeout or error; an interruption by a signal returns
// true with nothing ready. Async-signal-safe.
bool waitPipes(int outFd, int inFd, int timeoutMs, PipeReady& ready);
// One write to a non-blocking handle: the count written, 0 when it is full, -1 on error
// (the reader gone: EPIPE, without SIGPIPE ending the process). Async-signal-safe.
long writeSome(int fd, const void* data, std::size_t length);
// Milliseconds of a monotonic clock, for bounded waits; async-signal-safe.
std::int64_t steadyMs();

}  // namespace vorn::platform
