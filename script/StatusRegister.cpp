// The stat commands: arithmetic and logic on the status register and moves to and from the
// status memory. The operator is the part of the command word after "stat". A line is read
// (parseStatLine) before anything changes; the row's check uses the same reading.
#include <cstdio>
#include <cstring>

#include "script/CommandTable.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "script/EchoText.h"
#include "report/Format.h"
#include "text/NumberFields.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

enum class StatOp { AddMem, SubMem, Add, Sub, Mul, Div, And, Or, Xor, Store, Load, Swap, Set, Bad };

// Each operator is matched whole; a word starting with '=' that is none of them sets.
StatOp findOperator(const char* op) {
    const auto is = [op](const char* text) {
        std::size_t k = 0;
        while (text[k] != '\0' && op[k] == text[k]) ++k;
        return text[k] == '\0' && op[k] == '\0';
    };
    switch (op[0]) {
        case '+': return is("+=") ? StatOp::Add : is("+=m") ? StatOp::AddMem : StatOp::Bad;
        case '-': return is("-=") ? StatOp::Sub : is("-=m") ? StatOp::SubMem : StatOp::Bad;
        case '*': return is("*=") ? StatOp::Mul : StatOp::Bad;
        case '/': return is("/=") ? StatOp::Div : StatOp::Bad;
        case '&': return is("&=") ? StatOp::And : StatOp::Bad;
        case '|': return is("|=") ? StatOp::Or : StatOp::Bad;
        case '^': return is("^=") ? StatOp::Xor : StatOp::Bad;
        case '=': return is("=>m") ? StatOp::Store : StatOp::Set;
        case '<': return is("<=m") ? StatOp::Load : is("<=>m") ? StatOp::Swap : StatOp::Bad;
        default: return StatOp::Bad;
    }
}

std::uint32_t& cell(ScriptRunner& r, std::uint32_t index) {
    if (index > 255u) reportFatal(FatalStatusIndex, nullptr);
    return r.statusMemory[index];
}

bool usesCell(StatOp op) {
    return op == StatOp::AddMem || op == StatOp::SubMem || op == StatOp::Store || op == StatOp::Load ||
           op == StatOp::Swap;
}

// A stat line as read, before anything changes: the operator, the operand and what is wrong.
struct StatLine {
    bool query = false;
    StatOp op = StatOp::Bad;
    std::uint32_t value = 0;
    ArgProblem problem = ArgProblem::None;
};

StatLine parseStatLine(const char* op, const char* operand) {
    StatLine line;
    if (op[0] == '?') {
        line.query = true;
        return line;
    }
    std::uint32_t v = 0;
    int used = 0;
    if (!scanHexField(operand, v, used)) {
        line.problem = ArgProblem::StatOperand;
        return line;
    }
    line.value = v;
    line.op = findOperator(op);
    if (line.op == StatOp::Bad) {
        line.problem = ArgProblem::StatOperator;
    } else if (usesCell(line.op) && v > 255u) {
        line.problem = ArgProblem::StatIndex;
    } else if (line.op == StatOp::Div && v == 0) {
        line.problem = ArgProblem::DivideByZero;
    }
    return line;
}

}  // namespace

void ScriptRunner::statCommand(const char* op, const char* operand) {
    const StatLine line = parseStatLine(op, operand);
    if (line.query) {
        outText("\tstat?,  stat= ");
        printAddress(stat);
        out(" (%d)\n", static_cast<std::int32_t>(stat));
        return;
    }
    if (line.problem == ArgProblem::StatOperand) {
        out("\tstat%s %s\n", op, operand);
        reportFatal(FatalBadInstruction, nullptr);
    }
    const std::uint32_t v = line.value;
    EchoText().literal("\tstat").text(op).ch(' ').hex(v).ch('\n');
    switch (line.problem) {
        case ArgProblem::StatOperator: reportFatal(FatalBadInstruction, nullptr);
        case ArgProblem::StatIndex: reportFatal(FatalStatusIndex, nullptr);
        case ArgProblem::DivideByZero:
            // A divisor of 0 is a fault in the script: stopping says so, a kept stat would not.
            diag::errorDetail("Dzielenie przez zero\n");
            reportFatal(FatalBadInstruction, nullptr);
        default: break;
    }
    switch (line.op) {
        case StatOp::AddMem: stat += cell(*this, v); break;
        case StatOp::SubMem: stat -= cell(*this, v); break;
        case StatOp::Add: stat += v; break;
        case StatOp::Sub: stat -= v; break;
        case StatOp::Mul: stat *= v; break;
        case StatOp::Div: stat /= v; break;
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
        case StatOp::Bad: break;
    }
}

ArgProblem checkStat(const ParsedCommand& c) { return parseStatLine(c.suffix, c.rest).problem; }

void commandStat(CommandContext& c) { c.runner.statCommand(c.suffix, c.rest); }

}  // namespace vorn
