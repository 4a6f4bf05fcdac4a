// runScript: the only loop of the system. Reads, prepares, splits and dispatches each line.
#include "script/ScriptLoop.h"

#include <cerrno>
#include <cstring>

#include "script/CommandTable.h"
#include "script/Console.h"
#include "script/Diagnostics.h"
#include "script/Fatal.h"
#include "script/ScriptFile.h"
#include "script/ScriptRunner.h"

namespace vorn {
namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::int32_t prepareLine(char* line) {
    std::size_t length = std::strlen(line);
    if (length < 2) return -1;
    if (line[0] == ':') return -1;
    bool inQuotes = false;
    for (std::size_t i = 0; line[i] != '\0'; ++i) {
        if (line[i] == '"') {
            inQuotes = !inQuotes;
            line[i] = ' ';
            continue;
        }
        if (!inQuotes && line[i] == '_') {
            // The character that moves in is not looked at again as a quote or underscore.
            std::memmove(line + i, line + i + 1, length - i);
            --length;
            if (line[i] == '\0') break;
        }
        if (line[i] == '/' && line[i + 1] == '/') {
            line[i] = '\0';
            break;
        }
    }
    return static_cast<std::int32_t>(std::strlen(line));
}

SplitResult splitLine(const char* line, char* word, char* rest) {
    word[0] = '\0';
    rest[0] = '\0';
    const char* p = line;
    while (isSpace(*p)) ++p;
    const char* wordStart = p;
    while (*p != '\0' && !isSpace(*p)) ++p;
    std::size_t wordLength = static_cast<std::size_t>(p - wordStart);
    if (wordLength == 0) return SplitResult::Empty;
    while (isSpace(*p)) ++p;
    std::size_t restLength = std::strlen(p);
    if (wordLength > kWordCapacity - 1 || restLength > kWordCapacity - 1) return SplitResult::TooLong;
    std::memcpy(word, wordStart, wordLength);
    word[wordLength] = '\0';
    std::memcpy(rest, p, restLength + 1);
    return SplitResult::Ok;
}

void ScriptRunner::runScript(const char* name) {
    ScriptFile file;
    diag::enterScript(name, nullptr);
    if (!file.open(name)) {
        int reason = errno;
        diag::errorDetail("Nie mozna otworzyc skryptu z komendami pliku: %s\n", name);
        diag::errorReason(reason);
        outText("\nVorn vorn.exe v. 1.1\nUzywaj:\n"
                "\t- bez parametrow: wykona domyslnie skrypt vorn.txt\n"
                "\t- z 1 parametrem: vorn.exe [nazwa skrytpu z komendami]\n");
        reportFatal(FatalMessage, nullptr);
    }
    script = &file;
    diag::enterScript(name, &file);
    char line[kLineCapacity];
    char word[kWordCapacity];
    char rest[kWordCapacity];
    for (;;) {
        ScriptFile::Read read = file.readLine(line);
        if (read == ScriptFile::Read::End) break;
        if (read == ScriptFile::Read::TooLong) reportFatal(FatalBadInstruction, line);
        if (prepareLine(line) < 0) continue;
        SplitResult split = splitLine(line, word, rest);
        if (split == SplitResult::Empty) continue;
        if (split == SplitResult::TooLong) reportFatal(FatalBadInstruction, line);
        dispatchLine(*this, file, line, word, rest);
    }
    script = nullptr;
    diag::leaveScript();
}

}  // namespace vorn
