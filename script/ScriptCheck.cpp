// The script checker. Every line goes through the same step as in runScript (readScriptLine:
// the script file's reading rule, prepareLine, splitLine), then parseCommand and
// checkArguments; on top of that come the checks across lines: labels and jumps, reach, the
// analyzer base, and data files read before anything writes them. What a row's fields mean (a
// file, a label) is read from the parsed fields, never from the text again; only the
// underscore warning looks at the line as written.
#include "script/ScriptCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "cores/LogicAnalyzer.h"
#include "datafiles/DataFiles.h"
#include "memory/MemoryLimits.h"
#include "fpga/Bitstream.h"
#include "platform/Platform.h"
#include "script/CommandTable.h"
#include "report/Diagnostics.h"
#include "script/ScriptFile.h"
#include "script/ScriptLoop.h"
#include "text/CharClasses.h"

namespace vorn {
namespace {

// Text for a message: control and non-ASCII bytes escaped, so a tab or a byte-order mark shows.
std::string shown(const std::string& text) {
    std::string r;
    for (unsigned char c : text) {
        if (c == '\t') {
            r += "\\t";
        } else if (c == '\\') {
            r += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            r += buf;
        } else {
            r.push_back(static_cast<char>(c));
        }
    }
    return r;
}

std::string quoted(const std::string& text) { return "'" + shown(text) + "'"; }

std::string hex(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", value);
    return buf;
}

// What the missing-fields error names as the line's expected form, by row.
struct RowSyntax {
    const char* word;
    const char* syntax;
};
constexpr RowSyntax kSyntax[] = {
    {"config", "FILE [CHUNK]"},         {"readblock", "FILE START END"},   {"writebyte", "ADDRESS DIGITS"},
    {"readbyte", "START [END]"},        {"baseadr", "ADDRESS"},            {"run", "PROGRAM [ARGUMENTS]"},
    {"sleep", "MILLISECONDS"},          {"loop", "COUNT LABEL"},           {"fileconv", "SOURCE DESTINATION"},
    {"filecomp", "FIRST SECOND"},       {"fileappend", "N"},               {"waitbit", "MASK ADDRESS [POLLS]"},
    {"gobit", "MASK LABEL"},            {"go", "VALUE LABEL"},             {"i2cwrite", "SUB-ADDRESS DATA"},
    {"i2cread", "SUB-ADDRESS"},
};

std::string problemText(const ParsedCommand& c, ArgProblem problem) {
    const std::string word = c.word;
    switch (problem) {
        case ArgProblem::None: break;
        case ArgProblem::MissingFields:
            for (const RowSyntax& s : kSyntax) {
                if (std::strcmp(s.word, c.row->word) == 0) {
                    return "missing or unreadable arguments: expected '" + shown(word) + " " + s.syntax + "'";
                }
            }
            return "missing or unreadable arguments of " + quoted(word);
        case ArgProblem::BadComparison:
            return quoted(word) + " is a comparison jump: its third character must be <, = or >";
        case ArgProblem::SubAddressRange: return "I2C sub-address " + hex(c.args.hex[0]) + " is above 80";
        case ArgProblem::DataRange: return "I2C data " + hex(c.args.hex[1]) + " is above FF";
        case ArgProblem::StatOperand: return "stat operand " + quoted(c.rest) + " is not a hexadecimal number";
        case ArgProblem::StatOperator: return "unknown stat operator " + quoted(c.suffix);
        case ArgProblem::StatIndex: return "status-memory index " + quoted(c.rest) + " is above FF";
        case ArgProblem::DivideByZero: return "division by zero";
        case ArgProblem::LaSubCommand:
            return "unknown analyzer command " + quoted(std::string("la_") + c.suffix) +
                   " (every word starting with 'la' is one)";
        case ArgProblem::LaArgument:
            return quoted(std::string("la_") + c.suffix) + " needs exactly one " +
                   (std::strcmp(c.suffix, "awidth") == 0 ? "decimal" : "hexadecimal") + " number";
        case ArgProblem::LaWidthRange: return "la_awidth " + quoted(c.rest) + " is outside 7 to 19";
        case ArgProblem::LaBaseAlign: return "la_baseadr " + quoted(c.rest) + " is not a multiple of 80";
        case ArgProblem::ReversedRange:
        case ArgProblem::RangeTooLong: {
            std::uint32_t start = c.args.hex[0];
            std::uint32_t end = c.args.hex[1];
            std::int32_t limit = kReadblockLimit;
            if (c.row->handler == commandWriteblock) {
                const WriteblockForm form = writeblockForm(c);
                start = form.start;
                end = form.end;
                limit = form.name[0] != '\0' ? kMaxRequestedLength : kPatternLimit;
            }
            const std::string range = "range " + hex(start) + " to " + hex(end);
            if (problem == ArgProblem::ReversedRange) return "the end address lies below the start address: " + range;
            return range + " is longer than the " + hex(static_cast<std::uint32_t>(limit)) + " bytes " + word + " allows";
        }
    }
    return "bad arguments";
}

bool fileExists(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A label name holds white space that does not end it (a tab, a CR): jumps must carry the same.
bool holdsOddSpace(const std::string& key) {
    for (char c : key) {
        if (isCBlank(c)) return true;
    }
    return false;
}

std::string upToSpace(const std::string& text) {
    std::size_t n = 0;
    while (n < text.size() && !isCBlank(text[n])) ++n;
    return text.substr(0, n);
}

std::string withoutUnderscores(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (c != '_') r.push_back(c);
    }
    return r;
}

class Checker {
public:
    explicit Checker(ScriptFile& file) : file_(file) {}
    std::vector<Finding> run();

private:
    struct Label {
        std::uint32_t line;
        std::string text;
    };
    // One line for the reach pass: a label line (with its key) or a command line.
    struct Step {
        std::uint32_t line;
        bool label;
        std::string key;
        bool endsFlow;
        const char* what;
    };

    void add(std::uint32_t line, Severity severity, std::string message) {
        findings_.push_back({line, severity, std::move(message)});
    }
    void indexLabels();
    void checkLine(std::uint32_t number, const char* raw, const ParsedCommand& c);
    void checkJump(std::uint32_t number, const std::string& target);
    void checkReadFile(std::uint32_t number, const std::string& name);
    void checkUnderscores(std::uint32_t number, const char* raw, const std::string& name);
    void checkReach();

    ScriptFile& file_;
    std::vector<Finding> findings_;
    std::unordered_map<std::string, Label> labels_;  // the first of each key
    std::vector<ScriptFile::LabelLine> labelLines_;
    std::set<std::string> jumpTargets_;
    std::vector<Step> steps_;
    std::set<std::string> written_;
    bool programRun_ = false;  // a run line came before: it may write any file
    bool simulating_ = false;  // a vhdlsim line came before
    bool laBaseSet_ = false;
    bool laBaseWarned_ = false;
    std::uint32_t laSpanForgotten_ = 0;  // the la_highadr line that left the span unknown, 0: none
};

void Checker::indexLabels() {
    labelLines_ = file_.labelLines();
    for (const ScriptFile::LabelLine& l : labelLines_) {
        const std::uint32_t number = file_.lineAt(l.lineStart);
        auto [it, fresh] = labels_.emplace(l.key, Label{number, l.text});
        if (!fresh) {
            add(number, Severity::Warning,
                "label " + quoted(l.key) + " is already defined on line " + std::to_string(it->second.line) +
                    "; jumps go to the first");
        }
        if (holdsOddSpace(l.key)) {
            add(number, Severity::Warning,
                "label name " + quoted(l.key) + " holds a tab or other white space: only a blank ends a label's name");
        }
        steps_.push_back({number, true, l.key, false, ""});
    }
}

void Checker::checkJump(std::uint32_t number, const std::string& target) {
    jumpTargets_.insert(target);
    if (labels_.count(target) != 0) return;
    std::string message = "jump to missing label " + quoted(target);
    if (programRun_) {
        // A program run before may have rewritten the script (the run reads it again).
        add(number, Severity::Warning, message + "; unless a program run before this line adds it to the script");
        return;
    }
    for (const ScriptFile::LabelLine& l : labelLines_) {
        const std::string where = " on line " + std::to_string(file_.lineAt(l.lineStart));
        if (withoutUnderscores(l.key) == target && l.key != target) {
            message += "; the label " + quoted(l.key) + where +
                       " keeps its underscores: put the jump's label in double quotes";
            break;
        }
        if (upToSpace(l.key) == upToSpace(target)) {
            message += "; it matches the label " + quoted(l.key) + where +
                       " only up to a tab or other white space, which belongs to the name";
            break;
        }
    }
    add(number, Severity::Error, message);
}

void Checker::checkReadFile(std::uint32_t number, const std::string& name) {
    if (programRun_ || written_.count(name) != 0 || fileExists(name)) return;
    add(number, Severity::Warning, "data file " + quoted(name) + " does not exist and no earlier line writes it");
}

// A name that lost underscores: a word of the line as written that becomes the name once its
// underscores are gone. Words inside double quotes keep theirs and so never match.
void Checker::checkUnderscores(std::uint32_t number, const char* raw, const std::string& name) {
    const char* p = raw;
    while (*p != '\0') {
        while (*p != '\0' && (isCBlank(*p) || *p == '"')) ++p;
        const char* start = p;
        while (*p != '\0' && !isCBlank(*p) && *p != '"') ++p;
        const std::string word(start, static_cast<std::size_t>(p - start));
        if (word.find('_') != std::string::npos && withoutUnderscores(word) == name) {
            add(number, Severity::Warning,
                "underscores outside double quotes are dropped: the file name " + quoted(word) + " reads as " +
                    quoted(name));
            return;
        }
    }
}

void Checker::checkLine(std::uint32_t number, const char* raw, const ParsedCommand& c) {
    const CommandRow& row = *c.row;
    const ArgProblem problem = checkArguments(c);
    if (problem != ArgProblem::None) add(number, Severity::Error, problemText(c, problem));
    const bool complete = hasRequiredFields(c);
    const CommandHandler h = row.handler;
    Step step{number, false, "", false, row.word};

    if (h == commandGoto) {
        checkJump(number, ScriptFile::labelKey(c.rest));
        step.endsFlow = true;
    } else if (h == commandExit) {
        step.endsFlow = true;
    } else if ((h == commandLoop || h == commandGobit || h == commandGoCompare) && problem == ArgProblem::None) {
        checkJump(number, ScriptFile::labelKey(c.args.text[0]));
    } else if (h == commandRun) {
        programRun_ = true;
        if (problem == ArgProblem::None && !platform::programFound(c.rest)) {
            std::string message = "program " + quoted(upToSpace(c.rest)) + " is not found: run cannot start it";
            if (platform::isShellBuiltin(c.rest)) message += " (a cmd built-in: run cmd /c " + std::string(c.rest) + ")";
            add(number, Severity::Warning, message);
        }
    } else if (h == commandVhdlsim) {
        simulating_ = true;
    } else if (h == commandReadblock && complete) {
        checkUnderscores(number, raw, c.args.text[0]);
        written_.insert(c.args.text[0]);
    } else if (h == commandWriteblock) {
        const WriteblockForm form = writeblockForm(c);
        if (form.name[0] != '\0') {
            checkUnderscores(number, raw, form.name);
            checkReadFile(number, form.name);
        }
    } else if ((h == commandFileconv || h == commandFilecomp) && complete) {
        checkUnderscores(number, raw, c.args.text[0]);
        checkUnderscores(number, raw, c.args.text[1]);
        checkReadFile(number, c.args.text[0]);
        if (h == commandFilecomp) {
            checkReadFile(number, c.args.text[1]);
        } else {
            written_.insert(c.args.text[1]);
        }
    } else if (h == commandConfig && complete) {
        const std::string argument = c.args.text[0];
        const BitstreamNames names = bitstreamNames(argument);
        checkUnderscores(number, raw, argument);
        const std::size_t dot = argument.find('.');
        const std::size_t slash = argument.rfind('/');
        if (dot != argument.rfind('.') || (slash != std::string::npos && dot < slash)) {
            add(number, Severity::Warning,
                "config cuts its argument at the first '.': " + quoted(argument) + " loads " + quoted(names.download));
        }
        if (!simulating_ && !programRun_ && written_.count(names.download) == 0 &&
            written_.count(names.bitstream) == 0 && !fileExists(names.download) && !fileExists(names.bitstream)) {
            add(number, Severity::Warning,
                "neither " + quoted(names.download) + " nor " + quoted(names.bitstream) +
                    " exists, and no earlier line writes them");
        }
        written_.insert(names.download);
    } else if (h == commandWritebyte && complete) {
        const std::string digits = c.args.text[0];
        std::size_t run = 0;
        while (run < digits.size() && isHexDigit(digits[run])) ++run;
        if (run < digits.size()) {
            add(number, Severity::Warning,
                "writebyte value " + quoted(digits) + " holds non-hex characters: " +
                    (run == 0 ? std::string("nothing") : "only " + quoted(digits.substr(0, run))) + " is written");
        } else if (run > 16) {
            add(number, Severity::Warning, "writebyte writes at most 16 digits; the rest of " + quoted(digits) + " is ignored");
        }
    } else if (h == commandReadbyte && complete && problem == ArgProblem::None) {
        const std::uint32_t end = c.args.filled >= 2 ? c.args.hex[1] : c.args.hex[0];
        if (rangeLength(c.args.hex[0], end) > kReadbyteLimit) {
            add(number, Severity::Warning, "readbyte shows at most 400 (1024) bytes; the rest of the range is not read");
        }
    } else if (h == commandLa) {
        const LaLineFacts facts = laLineFacts(c.suffix, c.rest);
        if (facts.needsBase && !laBaseSet_ && !laBaseWarned_ && problem == ArgProblem::None) {
            add(number, Severity::Warning,
                quoted(std::string("la_") + c.suffix) + " comes before any la_baseadr: the run ends here");
            laBaseWarned_ = true;
        }
        laBaseSet_ = laBaseSet_ || facts.setsBase;
        if (!facts.captureFile.empty() && laSpanForgotten_ != 0) {
            add(number, Severity::Error,
                "la_read after the la_highadr on line " + std::to_string(laSpanForgotten_) +
                    " with no la_baseadr between: the span is unknown and the sample range ends below its start");
        }
        if (facts.forgetsSpan) laSpanForgotten_ = number;
        if (facts.setsSpan) laSpanForgotten_ = 0;
        if (!facts.captureFile.empty()) {
            checkUnderscores(number, raw, facts.captureFile);
            written_.insert(facts.captureFile);
        }
    }
    steps_.push_back(step);
}

// Labels that some jump names make lines reachable again; nothing else does. A line after a
// goto or exit is reported once for each stretch that nothing reaches.
void Checker::checkReach() {
    std::stable_sort(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) { return a.line < b.line; });
    std::set<std::string> seen;
    bool reachable = true;
    bool reported = false;
    std::uint32_t endLine = 0;
    const char* endWord = "";
    for (const Step& s : steps_) {
        if (s.label) {
            const bool first = seen.insert(s.key).second;
            if (first && jumpTargets_.count(s.key) != 0) reachable = true;
            continue;
        }
        if (!reachable && !reported) {
            add(s.line, Severity::Warning,
                std::string("unreachable: no jump reaches this line after the ") + endWord + " on line " +
                    std::to_string(endLine));
            reported = true;
        }
        if (s.endsFlow) {
            reachable = false;
            reported = false;
            endLine = s.line;
            endWord = s.what;
        }
    }
}

std::vector<Finding> Checker::run() {
    indexLabels();
    char line[kLineCapacity];
    char raw[kLineCapacity];
    char word[kWordCapacity];
    const char* rest = "";
    for (;;) {
        const ScriptLine step = readScriptLine(file_, line, word, &rest, raw);
        if (step == ScriptLine::End) break;
        const std::uint32_t number = file_.currentLine();
        if (step == ScriptLine::LineTooLong) {
            add(number, Severity::Error, "line longer than 1023 characters");
            continue;
        }
        if (step == ScriptLine::Skipped) {
            // A label may be reached from anywhere: what the lines above left is not known there.
            if (raw[0] == ':') laSpanForgotten_ = 0;
            continue;
        }
        if (step == ScriptLine::WordTooLong) {
            add(number, Severity::Error, "command word or rest of the line longer than 259 characters");
            continue;
        }
        const ParsedCommand command = parseCommand(word, rest);
        if (command.row == nullptr) {
            add(number, Severity::Error, "unknown command " + quoted(word));
            continue;
        }
        checkLine(number, raw, command);
    }
    checkReach();
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings_;
}

}  // namespace

CheckResult checkScript(const char* path) {
    CheckResult result;
    ScriptFile file;
    if (!file.open(path)) return result;
    result.opened = true;
    if (file.isUtf16()) {
        // The run refuses it at once, before its first line.
        result.findings.push_back({0, Severity::Error, "the script is saved as UTF-16: save it as ANSI or UTF-8"});
        return result;
    }
    Checker checker(file);
    result.findings = checker.run();
    return result;
}

int checkScripts(const std::vector<std::string>& scripts, bool werror) {
    bool failed = false;
    for (const std::string& script : scripts) {
        const CheckResult result = checkScript(script.c_str());
        const std::string name = ScriptFile::shownName(script.c_str());
        if (!result.opened) {
            diag::scriptFinding(name, 0, true, "cannot open the script");
            failed = true;
            continue;
        }
        for (const Finding& f : result.findings) {
            diag::scriptFinding(name, f.line, f.severity == Severity::Error, f.message);
            failed = failed || f.severity == Severity::Error || werror;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace vorn
