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
#include "datafiles/DataFileReader.h"
#include "memory/MemoryLimits.h"
#include "fpga/Bitstream.h"
#include "platform/Platform.h"
#include "script/CommandTable.h"
#include "report/Diagnostics.h"
#include "script/NearestWord.h"
#include "text/NumberFields.h"
#include "script/ScriptFile.h"
#include "script/ScriptLoop.h"
#include "text/CharClasses.h"

namespace vorn {
namespace {

// Text for a message: control and non-ASCII bytes escaped, so a tab or a byte-order mark shows.
std::string shown(const std::string& text) {
    // The loop variable is unsigned char because a signed one would make byte EF negative, and
    // %02X would then print FFFFFFEF instead of EF. Backslashes are doubled so that a tab (\t) and
    // a typed backslash followed by t (\\t) look different in the message.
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

// Upper-case digits with no prefix, so 1024 gives 400. Eight digits and the terminator are the
// longest result, which fits the buffer.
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
    {"config", "PLIK [PORCJA]"},        {"readblock", "PLIK POCZATEK KONIEC"}, {"writebyte", "ADRES CYFRY"},
    {"readbyte", "POCZATEK [KONIEC]"},  {"baseadr", "ADRES"},                  {"run", "PROGRAM [ARGUMENTY]"},
    {"sleep", "MILISEKUNDY"},           {"loop", "LICZNIK ETYKIETA"},          {"fileconv", "ZRODLO CEL"},
    {"filecomp", "PIERWSZY DRUGI"},     {"fileappend", "N"},                   {"waitbit", "MASKA ADRES [ODCZYTY]"},
    {"gobit", "MASKA ETYKIETA"},        {"go", "WARTOSC ETYKIETA"},            {"i2cwrite", "PODADRES DANE"},
    {"i2cread", "PODADRES"},
};

std::string problemText(const ParsedCommand& c, ArgProblem problem) {
    const std::string word = c.word;
    switch (problem) {
        case ArgProblem::None: break;
        case ArgProblem::MissingFields:
            for (const RowSyntax& s : kSyntax) {
                if (std::strcmp(s.word, c.row->word) == 0) {
                    return "brak lub nieczytelne argumenty: oczekiwano '" + shown(word) + " " + s.syntax + "'";
                }
            }
            return "brak lub nieczytelne argumenty " + quoted(word);
        case ArgProblem::BadComparison:
            return quoted(word) + " to skok warunkowy: jego trzecim znakiem musi byc <, = lub >";
        case ArgProblem::SubAddressRange: return "podadres I2C " + hex(c.args.hex[0]) + " jest wiekszy niz 80";
        case ArgProblem::DataRange: return "dane I2C " + hex(c.args.hex[1]) + " sa wieksze niz FF";
        case ArgProblem::StatOperand: return "argument stat " + quoted(c.rest) + " nie jest liczba szesnastkowa";
        case ArgProblem::StatOperator: return "nieznany operator stat " + quoted(c.suffix);
        case ArgProblem::StatIndex:
            return "Zla wartosc indeksu pamieci statusowej: " + quoted(c.rest) + " jest wiekszy niz FF";
        case ArgProblem::DivideByZero: return "dzielenie przez zero";
        case ArgProblem::LaSubCommand:
            return "nieznana komenda analizatora " + quoted(std::string("la_") + c.suffix) +
                   " (kazde slowo zaczynajace sie od 'la' nia jest)";
        case ArgProblem::LaArgument:
            return quoted(std::string("la_") + c.suffix) + " wymaga dokladnie jednej liczby " +
                   (std::strcmp(c.suffix, "awidth") == 0 ? "dziesietnej" : "szesnastkowej");
        case ArgProblem::LaWidthRange: return "la_awidth " + quoted(c.rest) + " jest poza zakresem 7 do 19";
        case ArgProblem::LaBaseAlign: return "la_baseadr " + quoted(c.rest) + " nie jest wielokrotnoscia 80";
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
            const std::string range = "zakres " + hex(start) + " do " + hex(end);
            if (problem == ArgProblem::ReversedRange) return "adres koncowy lezy ponizej poczatkowego: " + range;
            return range + " jest dluzszy niz " + hex(static_cast<std::uint32_t>(limit)) + " bajtow, na ktore pozwala " +
                   word;
        }
    }
    return "bledne argumenty";
}

// Tests by opening for reading, so a file that is there but cannot be read counts as missing. A
// relative name is looked up from the checker's current directory.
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

// Repeats what happens to an unquoted name on a script line, so a_b.bin becomes ab.bin and can be
// compared with the parsed field.
std::string withoutUnderscores(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (c != '_') r.push_back(c);
    }
    return r;
}

// The words a mistyped command word may have meant: the whole words of the table, and the
// usual forms of the prefix rows that a word can miss (a word that starts with the prefix
// always matches its row).
std::vector<std::string> commandWords() {
    std::vector<std::string> words;
    for (const CommandRow& row : commandTable()) {
        if (row.match == Match::Whole) words.emplace_back(row.word);
    }
    for (const char* form : {"waitbit0", "waitbit1", "gobit0", "gobit1"}) words.emplace_back(form);
    return words;
}

std::string suggestion(const std::string& nearest) {
    return nearest.empty() ? std::string() : "; czy chodzilo o " + quoted(nearest) + "?";
}

// Where a field of a line's rest stands: [start, end) as offsets of the rest.
struct FieldSpan {
    char conversion;
    std::size_t start;
    std::size_t end;
};

// The fields a format fills in text, found with the readers the table's parsing uses; stop
// receives where reading ended (after the last filled field).
std::vector<FieldSpan> fieldSpans(const char* format, const char* text, std::size_t& stop) {
    std::vector<FieldSpan> spans;
    std::size_t at = 0;
    stop = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%' || f[1] == '\0') continue;
        const char conversion = *++f;
        const char* p = text + at;
        int used = 0;
        bool got = false;
        if (conversion == 's') {
            const char* start = nullptr;
            std::size_t length = 0;
            got = findWordField(p, start, length, used);
        } else if (conversion == 'x' || conversion == 'X') {
            std::uint32_t value = 0;
            got = scanHexField(p, value, used);
        } else if (conversion == 'd') {
            std::int32_t value = 0;
            got = scanDecField(p, value, used);
        }
        if (!got) break;
        std::size_t start = at;
        while (isCBlank(text[start])) ++start;
        at += static_cast<std::size_t>(used);
        spans.push_back({conversion, start, at});
        stop = at;
    }
    return spans;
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
        // Borrowed from the command table row, not copied; checkReach prints it after the line's
        // own parsing is long over, so it must stay valid until then.
        const char* what;
    };
    // The line being checked: its number, and the columns of its prepared characters.
    struct Place {
        std::uint32_t number;
        const char* prepared;            // the prepared line that word and rest point into
        std::uint32_t firstColumn;       // the column where the line as read starts
        const std::uint16_t* origins;    // where each prepared character stood in it
        const char* word;                // where the command word stands in the prepared line
        std::uint32_t column(const char* at) const {
            return firstColumn + origins[static_cast<std::size_t>(at - prepared)];
        }
    };

    void add(std::uint32_t line, Severity severity, std::string message, std::uint32_t column = 0) {
        findings_.push_back({line, column, severity, std::move(message)});
    }
    void indexLabels();
    void checkLine(const Place& place, const char* raw, const ParsedCommand& c);
    void checkJump(const Place& place, const std::string& target, const char* field);
    void checkReadFile(const Place& place, const std::string& name, const char* field);
    void checkUnderscores(std::uint32_t number, const char* raw, const std::string& name);
    void checkFieldEnds(const Place& place, const ParsedCommand& c);
    const char* fieldText(const ParsedCommand& c, int index) const;
    const char* problemAt(const Place& place, const ParsedCommand& c, ArgProblem problem) const;
    void checkReach();

    ScriptFile& file_;
    std::vector<Finding> findings_;
    std::unordered_map<std::string, Label> labels_;  // the first of each key
    std::vector<ScriptFile::LabelLine> labelLines_;
    std::vector<std::string> labelKeys_;
    std::vector<std::string> commandWords_ = commandWords();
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
        if (fresh) labelKeys_.push_back(l.key);
        if (!fresh) {
            add(number, Severity::Warning,
                "etykieta " + quoted(l.key) + " jest juz zdefiniowana w linii " + std::to_string(it->second.line) +
                    "; skoki prowadza do pierwszej");
        }
        if (holdsOddSpace(l.key)) {
            add(number, Severity::Warning,
                "nazwa etykiety " + quoted(l.key) +
                    " zawiera tabulator lub inny bialy znak: nazwe etykiety konczy tylko spacja");
        }
        steps_.push_back({number, true, l.key, false, ""});
    }
}

// field: where the label stands in the prepared line (null: not known).
void Checker::checkJump(const Place& place, const std::string& target, const char* field) {
    jumpTargets_.insert(target);
    if (labels_.count(target) != 0) return;
    const std::uint32_t column = field != nullptr ? place.column(field) : 0;
    // The run's own words for it.
    std::string message = "Nie moze znalezc podanej etykiety: " + shown(target);
    if (programRun_) {
        // A program run before may have rewritten the script (the run reads it again).
        add(place.number, Severity::Warning,
            message + "; chyba ze program uruchomiony przed ta linia dopisze ja do skryptu", column);
        return;
    }
    bool hinted = false;
    for (const ScriptFile::LabelLine& l : labelLines_) {
        const std::string where = " w linii " + std::to_string(file_.lineAt(l.lineStart));
        if (withoutUnderscores(l.key) == target && l.key != target) {
            message += "; etykieta " + quoted(l.key) + where +
                       " zachowuje podkreslenia: ujmij etykiete skoku w cudzyslow";
            hinted = true;
            break;
        }
        if (upToSpace(l.key) == upToSpace(target)) {
            message += "; pasuje do etykiety " + quoted(l.key) + where +
                       " tylko do tabulatora lub innego bialego znaku, ktory nalezy do nazwy";
            hinted = true;
            break;
        }
    }
    if (!hinted) message += suggestion(nearestWord(target, labelKeys_));
    add(place.number, Severity::Error, message, column);
}

void Checker::checkReadFile(const Place& place, const std::string& name, const char* field) {
    if (written_.count(name) != 0 || fileExists(name)) return;
    // The run's own words for it, and why the checker thinks so.
    std::string message = "Nie moze otworzyc pliku: " + shown(name) + ": plik nie istnieje i zadna wczesniejsza linia go nie zapisuje";
    if (programRun_) message += ", chyba ze zrobi to program uruchomiony wczesniej";
    add(place.number, Severity::Warning, message, field != nullptr ? place.column(field) : 0);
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
                "podkreslenia poza cudzyslowem sa pomijane: nazwa pliku " + quoted(word) + " czyta sie jako " +
                    quoted(name));
            return;
        }
    }
}

// Where a line's problem stands: the field it is about where there is one, else the word.
const char* Checker::problemAt(const Place& place, const ParsedCommand& c, ArgProblem problem) const {
    const char* format = c.row->format;
    if (c.row->handler == commandWriteblock && c.args.filled == 2 && std::strchr(c.args.text[0], '.') == nullptr) {
        format = "%x %x";
    }
    std::vector<FieldSpan> numbers;
    if (format != nullptr) {
        std::size_t stop = 0;
        for (const FieldSpan& span : fieldSpans(format, c.rest, stop)) {
            if (span.conversion != 's') numbers.push_back(span);
        }
    }
    const char* operand = c.rest[0] != '\0' ? c.rest : place.word;
    switch (problem) {
        case ArgProblem::SubAddressRange: return numbers.empty() ? place.word : c.rest + numbers[0].start;
        case ArgProblem::DataRange: return numbers.size() < 2 ? place.word : c.rest + numbers[1].start;
        case ArgProblem::ReversedRange:
        case ArgProblem::RangeTooLong:
            // The end address, which the range is judged by.
            return numbers.empty() ? place.word : c.rest + numbers.back().start;
        case ArgProblem::StatOperand:
        case ArgProblem::StatIndex:
        case ArgProblem::DivideByZero:
        case ArgProblem::LaArgument:
        case ArgProblem::LaWidthRange:
        case ArgProblem::LaBaseAlign: return operand;
        default: return place.word;
    }
}

// Where the index-th %s field of a row's format stands in the prepared line, or null.
const char* Checker::fieldText(const ParsedCommand& c, int index) const {
    if (c.row->format == nullptr) return nullptr;
    std::size_t stop = 0;
    int seen = 0;
    for (const FieldSpan& span : fieldSpans(c.row->format, c.rest, stop)) {
        if (span.conversion == 's' && seen++ == index) return c.rest + span.start;
    }
    return nullptr;
}

// Text the command does not read: characters right after a number (the number ends there),
// and fields after the last one its format reads. The run reads on as the C library does; the
// checker says what is left over.
void Checker::checkFieldEnds(const Place& place, const ParsedCommand& c) {
    const CommandHandler h = c.row->handler;
    const char* format = c.row->format;
    if (h == commandWaitbit) format = "%X %X %d";
    // A stat operator reads one hexadecimal operand; the query reads none.
    const bool statQuery = h == commandStat && c.suffix[0] == '?';
    if (h == commandStat && !statQuery) format = "%x";
    if (h == commandWriteblock && c.args.filled == 2 && std::strchr(c.args.text[0], '.') == nullptr) format = "%x %x";
    const char* rest = c.rest;
    std::size_t stop = 0;
    if (format != nullptr) {
        const std::vector<FieldSpan> spans = fieldSpans(format, rest, stop);
        for (const FieldSpan& span : spans) {
            const char next = rest[span.end];
            if (span.conversion == 's' || isCBlank(next) || next == '\0') continue;
            std::size_t fieldEnd = span.end;
            while (rest[fieldEnd] != '\0' && !isCBlank(rest[fieldEnd])) ++fieldEnd;
            add(place.number, Severity::Warning,
                "w polu " + quoted(std::string(rest + span.start, fieldEnd - span.start)) + " liczba konczy sie na " +
                    quoted(std::string(rest + span.start, span.end - span.start)) + ": " +
                    quoted(std::string(rest + span.end, fieldEnd - span.end)) + " komenda " + c.word + " nie czyta",
                place.column(rest + span.end));
            return;
        }
    } else if (h == commandGoto) {
        // The label ends at its first blank; what follows is not read.
        const char* blank = std::strchr(rest, ' ');
        if (blank == nullptr) return;
        stop = static_cast<std::size_t>(blank - rest);
    } else if (h == commandVer || h == commandExit || h == commandWaitforkey || h == commandVhdlsim || statQuery) {
        stop = 0;
    } else {
        return;  // the rest is the command's whole (run, print) or read by the command itself
    }
    const char* left = rest + stop;
    while (isCBlank(*left)) ++left;
    if (*left == '\0') return;
    std::size_t end = std::strlen(left);
    while (end > 0 && isCBlank(left[end - 1])) --end;
    add(place.number, Severity::Warning,
        quoted(std::string(left, end)) + ": tego komenda " + c.word + " nie czyta", place.column(left));
}

void Checker::checkLine(const Place& place, const char* raw, const ParsedCommand& c) {
    const std::uint32_t number = place.number;
    const CommandRow& row = *c.row;
    const ArgProblem problem = checkArguments(c);
    if (problem != ArgProblem::None) {
        add(number, Severity::Error, problemText(c, problem), place.column(problemAt(place, c, problem)));
    }
    const bool complete = hasRequiredFields(c);
    const CommandHandler h = row.handler;
    Step step{number, false, "", false, row.word};
    // An operand not read at all is the error's own subject.
    if (complete && problem != ArgProblem::StatOperand) checkFieldEnds(place, c);

    if (h == commandGoto) {
        checkJump(place, ScriptFile::labelKey(c.rest), c.rest[0] != '\0' ? c.rest : nullptr);
        step.endsFlow = true;
    } else if (h == commandExit) {
        step.endsFlow = true;
    } else if ((h == commandLoop || h == commandGobit || h == commandGoCompare) && problem == ArgProblem::None) {
        checkJump(place, ScriptFile::labelKey(c.args.text[0]), fieldText(c, 0));
    } else if (h == commandRun) {
        programRun_ = true;
        if (problem == ArgProblem::None && !platform::programFound(c.rest)) {
            // The run's own words when it cannot start a program.
            std::string message = "Blad podczas wykonywania instrukcji: " + shown(c.rest) +
                                  ": nie znaleziono programu " + quoted(upToSpace(c.rest));
            if (platform::isShellBuiltin(c.rest)) {
                message += "; to polecenie wbudowane cmd, nie program: run cmd /c " + std::string(c.rest);
            }
            add(number, Severity::Warning, message, place.column(c.rest));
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
            checkReadFile(place, form.name, fieldText(c, 0));
        }
    } else if ((h == commandFileconv || h == commandFilecomp) && complete) {
        checkUnderscores(number, raw, c.args.text[0]);
        checkUnderscores(number, raw, c.args.text[1]);
        checkReadFile(place, c.args.text[0], fieldText(c, 0));
        if (h == commandFilecomp) {
            checkReadFile(place, c.args.text[1], fieldText(c, 1));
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
                "config obcina argument na pierwszej '.': " + quoted(argument) + " laduje " + quoted(names.download));
        }
        if (!simulating_ && written_.count(names.download) == 0 && written_.count(names.bitstream) == 0 &&
            !fileExists(names.download) && !fileExists(names.bitstream)) {
            std::string message = "Nie moze otworzyc pliku: nie istnieje ani " + quoted(names.download) + ", ani " +
                                  quoted(names.bitstream) + ", i zadna wczesniejsza linia ich nie zapisuje";
            if (programRun_) message += ", chyba ze zrobi to program uruchomiony wczesniej";
            add(number, Severity::Warning, message, fieldText(c, 0) != nullptr ? place.column(fieldText(c, 0)) : 0);
        }
        // A .bit there is turned into the download file by the generator, which must be found.
        if (!simulating_ && (fileExists(names.bitstream) || written_.count(names.bitstream) != 0)) {
            const std::string missing = generatorMissing(generatorProgram());
            if (!missing.empty()) {
                add(number, Severity::Warning, "config " + quoted(names.bitstream) + ": " + missing,
                    fieldText(c, 0) != nullptr ? place.column(fieldText(c, 0)) : 0);
            }
        }
        written_.insert(names.download);
    } else if (h == commandWritebyte && complete) {
        const std::string digits = c.args.text[0];
        std::size_t run = 0;
        while (run < digits.size() && isHexDigit(digits[run])) ++run;
        if (run < digits.size()) {
            add(number, Severity::Warning,
                "wartosc writebyte " + quoted(digits) + " zawiera znaki, ktore nie sa cyframi szesnastkowymi: " +
                    (run == 0 ? std::string("nie zostanie zapisane nic") : "zostanie zapisane tylko " + quoted(digits.substr(0, run))));
        } else if (run > 16) {
            add(number, Severity::Warning,
                "writebyte zapisuje najwyzej 16 cyfr; reszta " + quoted(digits) + " jest pomijana");
        }
    } else if (h == commandReadbyte && complete && problem == ArgProblem::None) {
        const std::uint32_t end = c.args.filled >= 2 ? c.args.hex[1] : c.args.hex[0];
        if (rangeLength(c.args.hex[0], end) > kReadbyteLimit) {
            add(number, Severity::Warning,
                "readbyte pokazuje najwyzej 400 (1024) bajtow; reszta zakresu nie zostanie odczytana");
        }
    } else if (h == commandLa) {
        const LaLineFacts facts = laLineFacts(c.suffix, c.rest);
        if (facts.needsBase && !laBaseSet_ && !laBaseWarned_ && problem == ArgProblem::None) {
            add(number, Severity::Warning,
                "Adres bazowy dla tego urzadzenia nie zostal poprawnie ustawiony: " +
                    quoted(std::string("la_") + c.suffix) + " przed jakimkolwiek la_baseadr konczy tu skrypt");
            laBaseWarned_ = true;
        }
        laBaseSet_ = laBaseSet_ || facts.setsBase;
        if (!facts.captureFile.empty() && laSpanForgotten_ != 0) {
            add(number, Severity::Error,
                "la_read po la_highadr z linii " + std::to_string(laSpanForgotten_) +
                    " bez la_baseadr pomiedzy: rozpietosc jest nieznana, a zakres probek konczy sie ponizej poczatku");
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
                std::string("linia nieosiagalna: zaden skok nie prowadzi tu po ") + endWord + " z linii " +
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
    char mapped[kLineCapacity];
    char word[kWordCapacity];
    std::uint16_t origins[kLineCapacity];
    const char* rest = "";
    for (;;) {
        const ScriptLine step = readScriptLine(file_, line, word, &rest, raw);
        if (step == ScriptLine::End) break;
        const std::uint32_t number = file_.currentLine();
        if (step == ScriptLine::LineTooLong) {
            add(number, Severity::Error, "linia dluzsza niz 1023 znaki");
            continue;
        }
        if (step == ScriptLine::Skipped) {
            // A label may be reached from anywhere: what the lines above left is not known there.
            if (raw[0] == ':') laSpanForgotten_ = 0;
            continue;
        }
        if (step == ScriptLine::WordTooLong) {
            add(number, Severity::Error, "slowo komendy lub reszta linii dluzsza niz 259 znakow");
            continue;
        }
        // The columns: the line prepared again, noting where each character came from.
        const std::size_t rawLength = std::strlen(raw);
        std::memcpy(mapped, raw, rawLength + 1);
        prepareLineMapped(mapped, rawLength, origins);
        const char* wordAt = line;
        while (isCBlank(*wordAt)) ++wordAt;
        const Place place{number, line, file_.columnAt(file_.lineStart()), origins, wordAt};
        const ParsedCommand command = parseCommand(word, rest);
        if (command.row == nullptr) {
            // The run's own words, and the nearest command it knows.
            add(number, Severity::Error,
                shown(wordAt) + " - Komenda nieznana!" + suggestion(nearestWord(word, commandWords_)),
                place.column(wordAt));
            continue;
        }
        checkLine(place, raw, command);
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
    if (!file.open(path)) {
        if (file.isTooLarge()) {
            result.opened = true;
            // The run refuses it at once, as it would.
            result.findings.push_back({0, 0, Severity::Error,
                                       "Skrypt " + std::string(ScriptFile::shownName(path)) + " jest za duzy: wiecej niz " +
                                           std::to_string(ScriptFile::kMaxBytes >> 20) +
                                           " MB (dec); tyle najwiecej czyta vorn"});
        }
        return result;
    }
    result.opened = true;
    if (file.isUtf16()) {
        // The run refuses it at once, before its first line.
        result.findings.push_back({0, 0, Severity::Error,
                                   "Skrypt " + std::string(ScriptFile::shownName(path)) +
                                       " jest zapisany w UTF-16: zapisz go jako ANSI lub UTF-8"});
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
        const std::string name = platform::nameAsText(ScriptFile::shownName(script.c_str()));
        if (!result.opened) {
            // The run's own words.
            diag::scriptFinding(name, 0, 0, true, "Nie mozna otworzyc skryptu z komendami pliku: " + name);
            failed = true;
            continue;
        }
        for (const Finding& f : result.findings) {
            diag::scriptFinding(name, f.line, f.column, f.severity == Severity::Error, f.message);
            failed = failed || f.severity == Severity::Error || werror;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace vorn
