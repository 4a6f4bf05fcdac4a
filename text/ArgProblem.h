// The verdicts on a line's arguments, found from the line alone: the command table's rows and
// the commands that read their own operands give them, the checker and the run act on them.
#pragma once

#include <cstdint>

namespace vorn {

// What a line's arguments lack or hold wrong, found from the line alone, before anything runs.
enum class ArgProblem : std::uint8_t {
    None,
    MissingFields,    // fewer fields than the row needs (run: nothing to start)
    BadComparison,    // a go word whose third character is not <, = or >
    SubAddressRange,  // an I2C sub-address above 80
    DataRange,        // I2C data above FF
    StatOperand,      // a stat operand that is no hexadecimal number
    StatOperator,     // a stat operator that matches none
    StatIndex,        // a status-memory index above FF
    DivideByZero,     // stat/= 0
    LaSubCommand,     // a word starting with la that names no analyzer command
    LaArgument,       // an analyzer argument that is not exactly one number
    LaWidthRange,     // la_awidth outside 7 to 19
    LaBaseAlign,      // la_baseadr not a multiple of 80
    ReversedRange,    // an end address below the start where the command refuses it
    RangeTooLong,     // a range above the command's limit
};

}  // namespace vorn
