// The one way a failure ends a run: a message chosen by the error kind, the closing message,
// the board link shut down (which completes the simulation files), a key wait, exit code 255.
// What is shut down is not known here: the runner registers it when it is made.
#pragma once

#include <cstdint>

namespace vorn {

using FatalKind = std::uint32_t;

inline constexpr FatalKind FatalMessage = 0;
inline constexpr FatalKind FatalCannotOpen = 1;
inline constexpr FatalKind FatalOutOfMemory = 2;
inline constexpr FatalKind FatalBadInstruction = 3;
inline constexpr FatalKind FatalCpldAddress = 4;
inline constexpr FatalKind FatalBaseAddress = 6;
inline constexpr FatalKind FatalStatusIndex = 13;

// The exit code of a fatal end. The original program's -1 is 255 where exit codes are 8 bits,
// but a Windows parent sees all 32 (ERRORLEVEL -1 slips past `if errorlevel 1`): 255 on every
// system.
inline constexpr int kFatalExitCode = 255;

[[noreturn]] void reportFatal(FatalKind kind, const char* text);
// Whether kind is one of the above (a kind that came from elsewhere).
bool isFatalKind(FatalKind kind);

// What an end shuts down before the process goes: the normal shut-down, and the one that is
// async-signal-safe. Registered once at start, before any signal handler; unset, an end
// shuts nothing down.
using EndHook = void (*)();
void setEndHooks(EndHook shutDown, EndHook shutDownFromSignal);

// A run that serves its port to another machine hands its fatal errors to that machine's run
// instead of printing them: relay never returns. Unset, reportFatal ends the run itself.
using FatalRelay = void (*)(FatalKind kind, const char* text);
void setFatalRelay(FatalRelay relay);

// Prints the kind's message only (no closing message, no exit); reportFatal's first step.
void printFatalMessage(FatalKind kind, const char* text);

// Ends the run when standard output cannot be written (error: errno's value): the reason on
// stderr, the simulation files closed as after any error, exit code 255.
[[noreturn]] void endOnConsoleFailure(int error);

// Ends the run after a signal from outside: like a fatal error, without the key wait,
// with exit code 128 + signal number. Async-signal-safe.
[[noreturn]] void endFromSignal(int signalNumber);

}  // namespace vorn
