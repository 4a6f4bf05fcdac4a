// The stat commands: arithmetic and logic on the status register and moves to and from the
// status memory. The operator is the part of the command word after "stat".
#include <cstdio>
#include <cstring>

#include "script/CommandTable.h"
#include "script/Console.h"
#include "script/Diagnostics.h"
#include "script/Fatal.h"
#include "script/Format.h"
#include "script/ScriptRunner.h"

namespace vorn {
namespace {

enum class StatOp { AddMem, SubMem, Add, Sub, Mul, Div, And, Or, Xor, Store, Load, Swap, Set, Bad };

struct StatOperator {
    const char* text;
    StatOp op;
};

// Compared whole, in this order; "=>m" comes before the catch-all of a leading '='.
constexpr StatOperator kOperators[] = {
    {"+=m", StatOp::AddMem}, {"-=m", StatOp::SubMem}, {"+=", StatOp::Add},  {"-=", StatOp::Sub},
    {"*=", StatOp::Mul},     {"/=", StatOp::Div},     {"&=", StatOp::And},  {"|=", StatOp::Or},
    {"^=", StatOp::Xor},     {"=>m", StatOp::Store},  {"<=m", StatOp::Load}, {"<=>m", StatOp::Swap},
};

StatOp findOperator(const char* op) {
    for (const StatOperator& entry : kOperators) {
        if (std::strcmp(op, entry.text) == 0) return entry.op;
    }
    return op[0] == '=' ? StatOp::Set : StatOp::Bad;
}

std::uint32_t& cell(ScriptRunner& r, std::uint32_t index) {
    if (index > 255u) reportFatal(FatalStatusIndex, nullptr);
    return r.statusMemory[index];
}

}  // namespace

void ScriptRunner::statCommand(const char* op, const char* operand) {
    if (op[0] == '?') {
        outText("\tstat?,  stat= ");
        printAddress(stat);
        out(" (%d)\n", static_cast<std::int32_t>(stat));
        return;
    }
    unsigned int v = 0;
    if (std::sscanf(operand, "%x", &v) != 1) {
        out("\tstat%s %s\n", op, operand);
        reportFatal(FatalBadInstruction, nullptr);
    }
    out("\tstat%s %X\n", op, v);
    switch (findOperator(op)) {
        case StatOp::AddMem: stat += cell(*this, v); break;
        case StatOp::SubMem: stat -= cell(*this, v); break;
        case StatOp::Add: stat += v; break;
        case StatOp::Sub: stat -= v; break;
        case StatOp::Mul: stat *= v; break;
        case StatOp::Div:
            // A divisor of 0 is a fault in the script: stopping says so, a kept stat would not.
            if (v == 0) {
                diag::errorDetail("Dzielenie przez zero\n");
                reportFatal(FatalBadInstruction, nullptr);
            }
            stat /= v;
            break;
        case StatOp::And: stat &= v; break;
        case StatOp::Or: stat |= v; break;
        case StatOp::Xor: stat ^= v; break;
        case StatOp::Store: cell(*this, v) = stat; break;
        case StatOp::Load: stat = cell(*this, v); break;
        case StatOp::Swap: {
            std::uint32_t& m = cell(*this, v);
            std::uint32_t old = stat;
            stat = m;
            m = old;
            break;
        }
        case StatOp::Set: stat = v; break;
        case StatOp::Bad: reportFatal(FatalBadInstruction, nullptr);
    }
}

void commandStat(CommandContext& c) { c.runner.statCommand(c.suffix, c.rest); }

}  // namespace vorn
