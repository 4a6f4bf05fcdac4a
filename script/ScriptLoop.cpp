// runScript: the only loop of the system. Reads, prepares, splits and dispatches each line.
#include "script/ScriptLoop.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "script/CommandTable.h"
#include "script/Options.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "script/ScriptFile.h"
#include "runner/ScriptRunner.h"
#include "text/CharClasses.h"

namespace vorn {
namespace {

// One look-up per character: the blanks of the split, and the characters preparation acts on.
enum : std::uint8_t { kBlank = 1, kSpecial = 2, kEnd = 4 };
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (isCBlank(static_cast<char>(c))) classes[c] = kBlank;
    }
    for (unsigned char c : {'"', '_', '/'}) classes[c] = kSpecial;
    classes[0] = kEnd;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

bool isSpace(char c) { return kClasses[static_cast<unsigned char>(c)] == kBlank; }

}  // namespace

namespace {

// One pass that closes the gaps as it goes (an underscore is dropped by not copying it), with
// the effect of removing each underscore on its own: the character after one is not looked
// at again as a quote or underscore, only as the start of "//". note(w, r) learns that the
// character now at w came from r.
template <typename Note>
std::int32_t prepareWith(char* line, std::size_t length, Note note) {
    if (length < 2) return -1;
    if (line[0] == ':') return -1;
    // Most lines hold none of the three characters: they stay as they are.
    std::size_t w = 0;
    while (w < length && kClasses[static_cast<unsigned char>(line[w])] != kSpecial) {
        note(w, w);
        ++w;
    }
    if (w == length) return static_cast<std::int32_t>(length);
    bool inQuotes = false;
    for (std::size_t r = w; r < length; ++r) {
        char c = line[r];
        if (kClasses[static_cast<unsigned char>(c)] != kSpecial) {
            note(w, r);
            line[w++] = c;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            note(w, r);
            line[w++] = ' ';
            continue;
        }
        if (c == '_' && !inQuotes) {
            if (++r == length) break;
            c = line[r];
        }
        if (c == '/' && line[r + 1] == '/') break;
        note(w, r);
        line[w++] = c;
    }
    line[w] = '\0';
    return static_cast<std::int32_t>(w);
}

}  // namespace

std::int32_t prepareLine(char* line, std::size_t length) {
    return prepareWith(line, length, [](std::size_t, std::size_t) {});
}

std::int32_t prepareLineMapped(char* line, std::size_t length, std::uint16_t* origins) {
    return prepareWith(line, length, [origins](std::size_t w, std::size_t r) { origins[w] = static_cast<std::uint16_t>(r); });
}

SplitResult splitLine(const char* line, std::size_t length, char* word, const char** rest) {
    word[0] = '\0';
    *rest = "";
    const char* p = line;
    while (isSpace(*p)) ++p;
    const char* wordStart = p;
    while ((kClasses[static_cast<unsigned char>(*p)] & (kBlank | kEnd)) == 0) ++p;
    const std::size_t wordLength = static_cast<std::size_t>(p - wordStart);
    if (wordLength == 0) return SplitResult::Empty;
    while (isSpace(*p)) ++p;
    const std::size_t restLength = length - static_cast<std::size_t>(p - line);
    if (wordLength > kWordCapacity - 1 || restLength > kWordCapacity - 1) return SplitResult::TooLong;
    std::memcpy(word, wordStart, wordLength);
    word[wordLength] = '\0';
    *rest = p;  // the line's own tail: not copied
    return SplitResult::Ok;
}

SplitResult splitLineAt(const char* line, std::size_t length, std::size_t wordEnd, char* word, const char** rest) {
    const char* p = line + wordEnd;
    while (isSpace(*p)) ++p;
    const std::size_t restLength = length - static_cast<std::size_t>(p - line);
    if (wordEnd > kWordCapacity - 1 || restLength > kWordCapacity - 1) {
        word[0] = '\0';
        *rest = "";
        return SplitResult::TooLong;
    }
    // The line's buffer holds at least 16 bytes: a short word is moved in one piece.
    static_assert(kLineCapacity >= 16 && kWordCapacity >= 16);
    if (wordEnd < 16) {
        std::memcpy(word, line, 16);  // a size the compiler knows: two moves, not a string copy
    } else {
        std::memcpy(word, line, wordEnd);
    }
    word[wordEnd] = '\0';
    *rest = p;
    return SplitResult::Ok;
}

void ScriptRunner::runScript(const char* name) {
    ScriptFile file;
    // The name as the console shows it (on Windows a name of the command line is UTF-8).
    const std::string shown = platform::nameAsText(ScriptFile::shownName(name));
    diag::enterScript(shown.c_str(), nullptr);
    if (!file.open(name)) {
        int reason = errno;
        if (file.isTooLarge()) {
            diag::errorDetail("Skrypt %s jest za duzy: wiecej niz %u MB (dec); tyle najwiecej czyta vorn\n",
                              shown.c_str(), static_cast<unsigned>(ScriptFile::kMaxBytes >> 20));
            reportFatal(FatalMessage, nullptr);
        }
        diag::errorDetail("Nie mozna otworzyc skryptu z komendami pliku: %s\n", shown.c_str());
        diag::errorReason(reason);
        // Started without a script (from Explorer, say): what it was looking for, and how else.
        if (std::strcmp(name, kDefaultScript) == 0) {
            diag::errorHint(std::string("bez argumentow vorn wykonuje skrypt ") + kDefaultScript +
                            " z biezacego folderu: zapisz tam skrypt pod ta nazwa albo podaj skrypt w wierszu "
                            "polecen, np. " + platform::demoCommandHelp());
        }
        outText("\nVorn vorn.exe v. 1.1\nUzywaj:\n"
                "\t- bez parametrow: wykona domyslnie skrypt vorn.txt\n"
                "\t- z 1 parametrem: vorn.exe [nazwa skrytpu z komendami]\n");
        reportFatal(FatalMessage, nullptr);
    }
    script = &file;
    diag::enterScript(shown.c_str(), &file);
    char line[kLineCapacity];
    char word[kWordCapacity];
    const char* rest = "";
    for (;;) {
        const ScriptLine step = readScriptLine(file, line, word, &rest);
        if (step == ScriptLine::End) {
            // At once, or after a program the script ran rewrote it so: nothing to carry out.
            if (file.isUtf16()) {
                diag::errorDetail("Skrypt %s jest zapisany w UTF-16: zapisz go jako ANSI lub UTF-8\n",
                                  shown.c_str());
                reportFatal(FatalMessage, nullptr);
            }
            break;
        }
        if (step == ScriptLine::LineTooLong || step == ScriptLine::WordTooLong) reportFatal(FatalBadInstruction, line);
        if (step == ScriptLine::Command) {
            diag::carryingOut(line);
            dispatchLine(*this, file, line, word, rest);
        }
    }
    script = nullptr;
    diag::leaveScript();
}

}  // namespace vorn
