// Problems a run reports, for people and for tools. Each goes three ways from here: its console
// text on stdout exactly as the run has always printed it, one line "SCRIPT:LINE: error: ..."
// or "SCRIPT:LINE: warning: ..." on stderr (the line of the script that caused it, as it was
// read), and, for warnings, an entry of the --strict tally. The module knows the script being
// run and its current line, so no caller formats a location. It does not end the run: fatal
// errors still go through reportFatal, which hands its message here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::diag {

// The script runScript is reading, with what tells its current line (null position: none
// open, e.g. it could not be opened). Any reader with currentLine() will do, so this floor
// knows nothing of the interpreter's script file.
using CurrentLine = std::uint32_t (*)(const void* position);
void enterScript(const char* name, const void* position, CurrentLine lineOf);
template <class Script>
void enterScript(const char* name, const Script* script) {
    enterScript(name, script, [](const void* s) { return static_cast<const Script*>(s)->currentLine(); });
}
inline void enterScript(const char* name, std::nullptr_t) { enterScript(name, nullptr, nullptr); }
void leaveScript();

// The prepared line being carried out (valid until the next one): a verdict on the line that
// comes without the line itself names it on stderr.
void carryingOut(const char* preparedLine);
const char* lineCarriedOut();

// A command of the script begins and ends (the JUnit report's cases): check says whether the
// command is a check, a case whatever its result. Nothing is done without a report.
void commandStarts(bool check);
void commandEnds();

// A warning: prints the formatted text on stdout as it is, writes it as one warning line on
// stderr and counts it as a failed check.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failed check that the console does not show (a program run ended badly): the stderr
// line and the tally only.
void quietWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reason of a fatal error that follows at once: printed on stdout as it is, and used as
// the text of the stderr error line when reportFatal comes without a text of its own.
void errorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same without the console: the stderr text of the fatal error that follows, whose console
// shows only the closing message (a finding of ours, not the program's own message).
void errorDetailQuiet(const std::string& text);

// Where the run is: the script's name (empty outside a script) and its current line (0 before
// the first). Cheap enough to ask at every port access.
const std::string& scriptNow();
std::uint32_t scriptLineNow();

// The detail given so far for the fatal error that follows, taken away (a run that serves its
// port hands it to the other machine's run, which gives it to errorDetailQuiet).
std::string takeDetail();

// The system's reason (errno) for the fatal error that follows: added to its stderr line only,
// so the console keeps its message as it is. 0 adds nothing.
void errorReason(int errnoValue);

// What to do instead, for the fatal error that follows: added to its stderr line after the
// reason, the console keeping its message as it is.
void errorHint(const std::string& hint);

// reportFatal's stderr line: the detail given before, else this message (null: a generic one),
// then the reason given before.
void fatalLine(const char* message);

// The end of a run by a signal: "vorn: error: MESSAGE" on stderr, within the end's bound (see
// platform::writeStandardBounded). Async-signal-safe.
void lineFromSignal(const char* message);

// A finding about a line of a script that is not being run (vorn --check): "SCRIPT:LINE:COLUMN:
// error: ..." or "...: warning: ..." on stderr, in the form compilers write; COLUMN 0 leaves the
// column out, LINE 0 both (the script as a whole).
void scriptFinding(const std::string& script, std::uint32_t line, std::uint32_t column, bool error,
                   const std::string& message);

// A problem of the command line or the environment, before or outside a script:
// "vorn: error: ..." on stderr.
void usageError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void usageWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The severity words of the stderr lines in colour (bold red error, bold magenta warning).
void setColour(bool colour);

// --strict: at a normal end (script end or exit), failed checks make the exit code 1.
void setStrict(bool strict);
std::uint32_t failedChecks();
// A run that serves its port to another machine hands the stderr line of each warning (its
// one-line text) to that machine's run, which has the script and the tally; the console text
// is printed as always.
using WarningRelay = void (*)(const std::string& message);
void setWarningRelay(WarningRelay relay);
// Prints the summary of failed checks on stderr when strict and any; returns the exit code
// of a normal end (0, or 1 under --strict with failed checks).
int finishRun();

// The text of a message as one line: runs of white space (tabs, line breaks) become one blank,
// leading and trailing white space goes. Used for the stderr lines.
std::string oneLine(const char* text);

// For tests: forget the tally and the current script; send the stderr lines to fd (-1: nowhere),
// so a test that reads the console on stderr sees the console alone.
void resetForTest();
void setStreamForTest(int fd);

}  // namespace vorn::diag
