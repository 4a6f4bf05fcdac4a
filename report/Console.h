// Console output of the interpreter: everything the program says goes to standard output
// through here. A terminal sees each print at once (prompts without a line end included);
// a file or pipe gets buffered output that is flushed before key waits, child processes
// and every end, so the order of lines is the order of events.
#pragma once

#include <cstddef>
#include <string>

namespace vorn {

// Decides buffering (terminal or not) and the code page of the few Polish letters.
void consoleInit();

// printf-style output; the formatted text may be of any length.
void out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raw bytes, printed as data (no format interpretation).
void outText(const char* data, std::size_t length);
void outText(const char* text);

// Printing in place, without a copy: outReserve gives the free end of the console buffer
// (at least kConsoleReserve bytes, its size in room), outCommit prints the first length bytes
// written there. Nothing else may print in between; only a commit counts the bytes in, so a
// signal's flush never sends half a print.
constexpr std::size_t kConsoleReserve = 512;
char* outReserve(std::size_t& room);
void outCommit(std::size_t length);

void outFlush();

// On a terminal, the text printed since the last line feed (length bytes), as the screen
// shows it; nullptr when standard output is no terminal or that text is too long to keep.
// Async-signal-safe.
const char* consoleOpenLine(std::size_t& length);

// Ends a line that a print left open (an echo waiting for its result), so a message of its
// own that follows starts on a line of its own.
void outEndOpenLine();
// Whether a print left the line open; set from outside by a run that prints for another run's
// console (the serving side of a remote port), so outEndOpenLine follows that console.
bool outLineOpen();
void outSetLineOpen(bool open);

// --batch: no key wait ever, whatever standard input is.
void setBatch(bool batch);
bool batchMode();
// The run's key waits (end of the default script, waitforkey, after an error): the console
// is flushed first; nothing is read in batch mode.
void consoleWaitKey();

// Before a line of our own goes to stderr: what the console holds goes out first, so a log
// of both streams keeps the order of events.
void consoleBeforeStderr();

// Async-signal-safe: writes what is buffered and a flush under way has not written yet, with
// write(2) and nothing else, within the end's bound (a reader that takes nothing does not
// keep the run from ending). Returns the count of bytes standard output did not take.
std::size_t outFlushFromSignal();
// Whether the end of a run by a signal has begun (outFlushFromSignal came): what is written
// to the terminal then must not wait long either. Async-signal-safe.
bool consoleEnding();

// What must leave the terminal before the console writes to it (the progress line, which
// registers itself when it first shows): called before every print, every flush for stderr
// and the flush from a signal, so it is cheap and async-signal-safe.
// Sees every print of the console, as printed (the JUnit report keeps a command's lines);
// nullptr: none.
using ConsoleTap = void (*)(const char* data, std::size_t length);
void setConsoleTap(ConsoleTap tap);

using BeforeConsoleOutput = void (*)();
void setBeforeConsoleOutput(BeforeConsoleOutput hook);

// Message text written with the letters ś and ć in UTF-8: returned as UTF-8 on a UTF-8
// terminal, with the single Windows-1250 bytes otherwise.
std::string localText(const char* utf8);

// Where the console's bytes go instead of standard output (the serving side of a remote port
// sends them back in its replies); nullptr: standard output. A signal's flush drops them.
using ConsoleSink = void (*)(const char* data, std::size_t length);
void setConsoleSink(ConsoleSink sink);

// Called once, outside the write, when standard output could not be written (errno's value
// given); the output from then on is dropped.
void setConsoleFailureHandler(void (*handler)(int error));

// For tests: force the code page decision.
void setConsoleUtf8(bool utf8);

}  // namespace vorn
