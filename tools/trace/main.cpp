// vorn-trace: a port recording (vorn --trace) shown with its script lines and register names,
// and two recordings compared access by access. Links only the recording's text layer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/trace/TraceFormat.h"
#include "common/About.h"

namespace {

using vorn::trace::Access;
using vorn::trace::Cursor;
using vorn::trace::Kind;
using vorn::trace::Recording;

constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;
// Accesses shown before the first difference, and after it from each recording.
constexpr int kContextBefore = 4;
constexpr int kContextAfter = 3;

const char* kUsage =
    "Usage: vorn-trace show RECORDING\n"
    "       vorn-trace diff RECORDING-A RECORDING-B\n"
    "Reads port recordings written by vorn --trace FILE (and played back by\n"
    "vorn --port replay:FILE).\n"
    "\n"
    "  show   every access, numbered, under the script line that made it, with the\n"
    "         register it reaches (data, status, control, EPP address or CPLD status,\n"
    "         EPP data); repeats stay folded (xN)\n"
    "  diff   the first access in which the two differ, with the accesses before and\n"
    "         after it, and a summary\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status: 0 the same (show: shown), 1 different, 2 trouble (a file that cannot be\n"
    "read or is no recording, a usage error).\n"
    "\n";

// Returns the exit code as well as printing, so a caller can report and leave in one statement.
int trouble(const std::string& text) {
    std::fprintf(stderr, "vorn-trace: %s\n", text.c_str());
    return kExitTrouble;
}

// Piece by piece, so a long recording is never held whole as text.
bool load(const char* path, Recording& rec, std::string& error) {
    // Binary mode keeps the bytes as stored on platforms where text mode translates line ends.
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        error = std::string("nie mozna otworzyc ") + path + ": " + std::strerror(errno);
        return false;
    }
    // The parser fills rec as the pieces are fed, so after a failed load rec may hold part of a
    // recording; callers give up on false.
    vorn::trace::RecordingParser parser(rec);
    bool parsed = true;
    std::vector<char> chunk(65536);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        // Once a piece is refused the parser gets no more, but reading goes on to the end so that
        // a later read error is still noticed.
        if (parsed) parsed = parser.feed(chunk.data(), n);
    }
    // The error flag has to be taken before fclose, which ends the stream's life.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    // A read error is reported ahead of a parse error, since a text cut short by the disk could be
    // refused for a misleading reason.
    if (bad) {
        error = std::string("blad odczytu ") + path;
        return false;
    }
    if (!parsed || !parser.finish()) {
        error = std::string(path) + ":" + parser.error();
        return false;
    }
    return true;
}

// Takes the first header line that is "io-base", a hexadecimal number and nothing more. The %c
// catches trailing text: "io-base 278" makes sscanf return 1 and gives 0x278, "io-base 278 x"
// returns 2 and is passed over. With no such line the base is 0x378.
std::uint32_t ioBase(const Recording& rec) {
    for (const std::string& h : rec.header) {
        unsigned base = 0;
        char extra = 0;
        if (std::sscanf(h.c_str(), "io-base %x %c", &base, &extra) == 1) return base;
    }
    return 0x378;
}

// The register an access reaches, by its offset from the I/O base; the EPP address register
// read is how the CPLD gives its status.
const char* registerName(const Access& a, std::uint32_t base) {
    // The subtraction is unsigned, so a port below the base wraps to a huge offset and ends in the
    // default case. Port 0x37B with base 0x378 gives 3.
    switch (a.port - base) {
        case 0: return "dane";
        case 1: return "status";
        case 2: return "sterowanie";
        case 3: return a.kind == Kind::Read ? "status CPLD" : "adres EPP";
        case 4: return "dane EPP";
        default: return "?";
    }
}

std::string shown(const Cursor& c, std::uint32_t base) {
    std::string line;
    vorn::trace::appendAccess(line, c.entry().access, c.data());
    // Blocks of up to 16 keep the text from appendAccess; from 17 on describe supplies the line
    // instead.
    if (vorn::trace::isBlock(c.entry().access.kind) && c.entry().access.count > 16) {
        line = vorn::trace::describe(c.entry().access, c.data());
    }
    char text[160];
    // snprintf cuts the result at 159 characters, register name included.
    std::snprintf(text, sizeof text, "%-40s [%s]", line.c_str(), registerName(c.entry().access, base));
    return text;
}

// Goes through the stored entries rather than a Cursor, which is what lets a repeat stay one line.
int show(const char* path) {
    Recording rec;
    std::string error;
    if (!load(path, rec, error)) return trouble(error);
    const std::uint32_t base = ioBase(rec);
    for (const std::string& h : rec.header) std::printf("# %s\n", h.c_str());
    std::uint32_t where = 0;
    std::uint64_t number = 1;
    const auto print = [&](const Access& a, const std::uint8_t* data, std::uint32_t repeat) {
        std::string line;
        vorn::trace::appendAccess(line, a, data);
        if (repeat > 1) line += " x" + std::to_string(repeat);
        std::printf("%10llu  %-40s [%s]\n", static_cast<unsigned long long>(number), line.c_str(), registerName(a, base));
        // The number shown is that of the first access in the line: after number 5 with x3 the
        // next line is 8.
        number += repeat;
    };
    for (const Recording::Entry& e : rec.entries) {
        // A place is printed only when it changes; entries at place 0 before the first change get
        // no heading.
        if (e.where != where) {
            where = e.where;
            std::printf("@ %s\n", rec.places[where].c_str());
        }
        // Group 0 marks an entry that stands alone; its bytes start at dataOffset in the data
        // shared by the whole recording.
        if (e.group == 0) {
            print(e.access, rec.data.data() + e.dataOffset, e.repeat);
            continue;
        }
        // A loop is shown access by access.
        const std::uint32_t size = rec.groupOf(e).size;
        // Rounds are the outer loop, which keeps the recorded order: 2 members repeated 3 times
        // give six lines, numbered one after another.
        for (std::uint32_t round = 0; round < e.repeat; ++round) {
            for (std::uint32_t member = 0; member < size; ++member) print(rec.loopAccess(e, round, member), nullptr, 1);
        }
    }
    std::printf("# dostepow: %llu, zwolnien portu: %u\n", static_cast<unsigned long long>(rec.accesses), rec.releases);
    // Output is buffered, so a full disk may show up only at this flush.
    return std::fflush(stdout) == 0 ? kExitSame : trouble("blad zapisu na standardowe wyjscie");
}

// Ports are compared as offsets from each recording's own base, so 0x37A at base 0x378 equals
// 0x27A at base 0x278. Repeat counts are not looked at.
bool sameAccess(const Cursor& a, const Cursor& b, std::uint32_t baseA, std::uint32_t baseB) {
    const Access& x = a.entry().access;
    const Access& y = b.entry().access;
    if (x.slot != y.slot || x.kind != y.kind || x.port - baseA != y.port - baseB) return false;
    if (!vorn::trace::isBlock(x.kind)) return x.value == y.value;
    // Equal kind and count come first, so the length taken from x also holds for y when memcmp
    // reads both blocks.
    return x.count == y.count && std::memcmp(a.data(), b.data(), vorn::trace::blockBytes(x)) == 0;
}

std::string placeOf(const Recording& rec, const Recording::Entry& e, const char* path) {
    std::string s = std::string(path) + ":" + std::to_string(e.line);
    if (e.where != 0) s += ", " + rec.places[e.where];
    return s;
}

int diff(const char* pathA, const char* pathB) {
    Recording recA, recB;
    std::string error;
    if (!load(pathA, recA, error) || !load(pathB, recB, error)) return trouble(error);
    const std::uint32_t baseA = ioBase(recA), baseB = ioBase(recB);
    Cursor a(recA), b(recB);
    std::vector<std::string> before;  // the last equal accesses, oldest first
    // The ends are tested first, so sameAccess sees only cursors that stand on an access. Both
    // move together and keep the same index.
    while (!a.atEnd() && !b.atEnd() && sameAccess(a, b, baseA, baseB)) {
        // Drops the oldest line once four are held: if access 10 differs, 6 to 9 remain.
        if (before.size() == static_cast<std::size_t>(kContextBefore)) before.erase(before.begin());
        char number[24];
        std::snprintf(number, sizeof number, "%10llu  ", static_cast<unsigned long long>(a.index() + 1));
        before.push_back(number + shown(a, baseA));
        a.next();
        b.next();
    }
    if (a.atEnd() && b.atEnd()) {
        std::printf("Nagrania zgodne: %llu dostepow\n", static_cast<unsigned long long>(recA.accesses));
        return kExitSame;
    }
    // Taken before the loop below, which moves a itself through its pointer.
    const unsigned long long at = a.index() + 1;
    std::printf("Pierwsza roznica: dostep %llu\n", at);
    for (const std::string& line : before) std::printf("  %s\n", line.c_str());
    const struct {
        const char* name;
        const char* path;
        const Recording* rec;
        Cursor* cursor;
        std::uint32_t base;
    } sides[] = {{"A", pathA, &recA, &a, baseA}, {"B", pathB, &recB, &b, baseB}};
    for (const auto& side : sides) {
        Cursor& c = *side.cursor;
        // True for at most one side: the shorter recording, when it equals the start of the
        // longer.
        if (c.atEnd()) {
            std::printf("%s %s: koniec nagrania\n", side.name, side.path);
            continue;
        }
        std::printf("%s %s:\n", side.name, placeOf(*side.rec, c.entry(), side.path).c_str());
        // The differing access counts as one of the three: for 10 the lines are 10, marked >, 11
        // and 12.
        for (int i = 0; i < kContextAfter && !c.atEnd(); ++i, c.next()) {
            std::printf("%c %10llu  %s\n", i == 0 ? '>' : ' ', static_cast<unsigned long long>(c.index() + 1),
                        shown(c, side.base).c_str());
        }
    }
    std::printf("Podsumowanie: zgodnych %llu pierwszych dostepow; A %llu dostepow, B %llu dostepow\n", at - 1,
                static_cast<unsigned long long>(recA.accesses), static_cast<unsigned long long>(recB.accesses));
    return std::fflush(stdout) == 0 ? kExitDifferent : trouble("blad zapisu na standardowe wyjscie");
}

}  // namespace

int main(int argc, char** argv) {
    // The options count only as the sole argument; after show, "-h" is taken as a file name.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs(vorn::bugReportLine().c_str(), stdout);
        return kExitSame;
    }
    if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(vorn::versionText("vorn-trace").c_str(), stdout);
        return kExitSame;
    }
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) return show(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
    std::fprintf(stderr, "vorn-trace: %s\nSprobuj 'vorn-trace --help'.\n",
                 argc < 2 ? "brak polecenia (show albo diff)" : "zle wywolanie");
    return kExitTrouble;
}
