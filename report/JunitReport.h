// The JUnit XML report of a run (--junit FILE): one test suite for the script, one test case
// for each check it made (the commands the table marks as checks, and any other command that
// met a failed check), a failure with the message and the console lines of that command, the
// run's fatal error as an error case. The file is rewritten in place after every case, so it
// is a whole document at every moment; an end by a signal finishes it from the handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::junit {

// Creates or empties the file and writes the empty suite; false with errno when it cannot.
bool start(const char* path, const std::string& suiteName);
bool active();
// The file's name as given to start.
const std::string& path();

// A command of the script begins (name: "SCRIPT:LINE line") and ends; a check is always a case,
// another command only when it met a failed check.
void commandStarts(const std::string& name, bool isCheck);
void commandEnds();

// A failed check: the open command's case fails; outside a command it is a case of its own,
// named where.
void failure(const std::string& where, const std::string& message);

// The fatal error that ends the run: the open command (or where) becomes an error case and the
// report is complete.
void fatal(const std::string& where, const std::string& message);

// A normal end: the last figures. False when the file could not be written, at any time
// (errno of the first failure in error).
bool finish(int& error);

// An end by a signal: the open command becomes an error case. Async-signal-safe.
void finishFromSignal(int signalNumber);

// For tests: stop reporting (the file stays as it is).
void resetForTest();

}  // namespace vorn::junit
