// What the la_ commands know about the logic-analyzer core of the loaded design: where it
// sits, how much address space it takes and the widths its identification block gave. One
// instance lives for the whole run and is never reset.
#pragma once

#include <cstdint>
#include <string>

#include "cores/LaVcdWriter.h"
#include "text/ArgProblem.h"

namespace vorn {

struct LogicAnalyzerState {
    std::int32_t laBase = -1;         // low 7 bits 0 when set; -1: not set
    std::uint32_t highAddress = 0;    // la_highadr; 0: not given
    std::int32_t addressSpan = -1;    // bytes of address space; 0 or less: not determined
    std::int32_t mem_adr_width = 0;
    std::int32_t data_width = -1;
    std::int32_t trig_width = 8;
    std::int32_t ce_dwidth = 8;
};

// The run's state, used by ScriptRunner::laCommand.
extern LogicAnalyzerState logicAnalyzer;

// How la_read writes a capture into a .vcd name (sample clock, form); set from the command
// line before the run.
extern VcdSettings laVcdSettings;

// What an la_ line means for the lines around it, read as laCommand reads it: whether it needs
// a valid la_baseadr first, whether it sets one, whether it leaves the span unknown (la_highadr)
// or sets it (la_awidth, la_baseadr), and the file la_read writes (else empty).
struct LaLineFacts {
    bool needsBase;
    bool setsBase;
    bool forgetsSpan;
    bool setsSpan;
    std::string captureFile;
};
LaLineFacts laLineFacts(const char* subCommand, const char* argument);
// What is wrong with an la_ line as laCommand reads it (None: nothing).
ArgProblem laLineProblem(const char* subCommand, const char* argument);

// The number of 0 bits below the lowest 1 bit of a non-zero value (a power of two's
// exponent); 32 for 0.
std::int32_t lowestSetBit(std::uint32_t value);

}  // namespace vorn
