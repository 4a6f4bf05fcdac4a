// Record and replay: the recording's text reads back as exactly the accesses written (folded
// forms included), hand-edited lines are refused with their line, whole runs on the board
// model in every port mode replay with no model (the same console, exit code and files), and
// each way a run can leave its recording ends it with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/trace/TraceFormat.h"
#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn {
namespace {

using trace::Access;
using trace::Kind;
using trace::Slot;

// Fills the four fields that same() compares; a block access needs data bytes as well and is not
// built here.
Access one(Slot slot, Kind kind, std::uint32_t port, std::uint8_t value) {
    Access a;
    a.slot = slot;
    a.kind = kind;
    a.port = port;
    a.value = value;
    return a;
}
// The default slot keeps the tables short: a row names a slot just where the access goes through
// Direct.
Access w(std::uint32_t port, std::uint8_t value, Slot slot = Slot::Library) { return one(slot, Kind::Write, port, value); }
Access r(std::uint32_t port, std::uint8_t value, Slot slot = Slot::Library) { return one(slot, Kind::Read, port, value); }

// Parses the text and walks it with a Cursor, which hands out folded repeats and loops one access
// at a time, so the result can be held against the list that was folded. A refused text is
// reported with EXPECT, as a function that returns a value cannot use ASSERT; the comparison then
// runs on whatever was read. Block data is not copied.
std::vector<Access> readBack(const std::string& text) {
    trace::Recording rec;
    std::string error;
    EXPECT_TRUE(trace::parseRecording(text, rec, error)) << error << "\n" << text;
    std::vector<Access> got;
    for (trace::Cursor c(rec); !c.atEnd(); c.next()) got.push_back(c.entry().access);
    return got;
}

// The size check comes first, so b[i] stays in range below. Block contents are not looked at,
// which is enough for the single-byte accesses that w() and r() make.
bool same(const std::vector<Access>& a, const std::vector<Access>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].slot != b[i].slot || a[i].kind != b[i].kind || a[i].port != b[i].port || a[i].value != b[i].value) return false;
    }
    return true;
}

// Checks folding both ways: the exact text that appendFolded writes, then that parsing this text
// gives the list back. The exact text pins the choice of form. Values 7 7 7 7 4 become a repeat x4
// and a single line, not a loop of five rounds with a * value, while 1 2 3 do become such a loop.
TEST(TraceFormatTest, FoldedLinesReadBackAsTheSameAccesses) {
    const struct {
        const char* what;
        std::vector<Access> accesses;
        const char* text;  // the folded lines
    } cases[] = {
        {"one access", {w(0x37A, 0x04)}, "lib W 37A 04\n"},
        {"a read repeated", {r(0x379, 0x78), r(0x379, 0x78), r(0x379, 0x78)}, "lib R 379 -> 78 x3\n"},
        {"a changing value", {w(0x378, 1), w(0x378, 2), w(0x378, 3)}, "lib loop n=3 { W 378 * } 01 02 03\n"},
        {"a value changed only in the last round", {w(0x37A, 7), w(0x37A, 7), w(0x37A, 7), w(0x37A, 7), w(0x37A, 4)},
         "lib W 37A 07 x4\nlib W 37A 04\n"},
        {"a group with one changing value",
         {w(0x37A, 1), r(0x379, 0), w(0x378, 0x5A), w(0x37A, 1), r(0x379, 0), w(0x378, 0x3C)},
         "lib loop n=2 { W 37A 01 ; R 379 -> 00 ; W 378 * } 5A 3C\n"},
        {"a group repeated as it is", {w(0x37A, 1), r(0x379, 8), w(0x37A, 1), r(0x379, 8), w(0x37A, 1), r(0x379, 8)},
         "lib loop n=3 { W 37A 01 ; R 379 -> 08 }\n"},
        {"two changing values stay apart", {w(0x378, 1), r(0x379, 1), w(0x378, 2), r(0x379, 2)},
         "lib W 378 01\nlib R 379 -> 01\nlib W 378 02\nlib R 379 -> 02\n"},
        {"the two slots never share a group", {w(0x37B, 0, Slot::Direct), w(0x37A, 4), w(0x37B, 0, Slot::Direct), w(0x37A, 4)},
         "dir W 37B 00\nlib W 37A 04\ndir W 37B 00\nlib W 37A 04\n"},
        {"a wide port", {r(0x1000378, 0xFF)}, "lib R 1000378 -> FF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        // The folded text carries no "# vorn-trace 1" line and no "@" place, so readBack() also
        // relies on the parser taking bare access lines.
        trace::appendFolded(text, c.accesses.data(), c.accesses.size());
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(same(readBack(text), c.accesses));
    }

    // Sequences of a few ports and values, so that repeats and groups of every length meet and
    // overlap at random; each must read back access for access.
    std::mt19937 random(27);
    // The seed is fixed and the numbers are cut down with % instead of a library distribution,
    // whose results differ between standard libraries. A round number in a failure therefore means
    // the same sequence wherever the test is run again.
    for (int round = 0; round < 200; ++round) {
        std::vector<Access> accesses;
        // Zero is a possible length: the empty list has to fold to a text that parses to no
        // accesses. The copies made below can take a list well past 300.
        const int length = static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i) {
            const std::uint32_t port = 0x378 + random() % 3;
            const std::uint8_t value = static_cast<std::uint8_t>(random() % 3);
            // About one access in eight goes to the other slot, which breaks up runs that would
            // otherwise fold, since a group holds accesses of one slot.
            const Slot slot = random() % 8 == 0 ? Slot::Direct : Slot::Library;
            accesses.push_back(random() % 2 == 0 ? w(port, value, slot) : r(port, value, slot));
            // Copies of the last few accesses make the runs that fold.
            if (random() % 3 == 0 && accesses.size() >= 4) {
                // A tail of 1 to 4 accesses is appended 0 to 5 times. With back = 2, n = 3 and a
                // list ending in A B, it ends in A B A B A B A B, a group of two in four rounds.
                // The size check above keeps size() - back from wrapping below zero.
                const std::size_t back = 1 + random() % 4;
                for (std::size_t k = 0, n = random() % 6; k < n; ++k) {
                    // The end is taken once, before the list grows; compared with the live size()
                    // the loop would run after its own copies and not stop.
                    for (std::size_t j = accesses.size() - back, end = accesses.size(); j < end; ++j) accesses.push_back(accesses[j]);
                }
            }
        }
        std::string text;
        trace::appendFolded(text, accesses.data(), accesses.size());
        // ASSERT stops at the first bad round, so the output shows one folded text and not up to
        // 200 of them.
        ASSERT_TRUE(same(readBack(text), accesses)) << "round " << round << "\n" << text;
    }
}

// Reads one text that mixes header lines, places, a blank line, a comment between accesses, a CR
// LF line end, an empty block and a release, first with one wrong kind in it and then corrected.
TEST(TraceFormatTest, BlocksAndTheRestOfTheTextReadBack) {
    const std::string text =
        "# vorn-trace 1\n# port model:xsv300\n"
        "@ s.txt:3\n"
        "lib WB8 37C n=3 01 02 03\n"
        "\n"
        "# a comment in the middle\n"
        "dir RB32 37C n=2 -> 03020100 d7c6b5a4\r\n"
        "lib rb8 37C n=0 ->\n"
        "@ s.txt:4\n"
        "lib R 379 -> 7f\n"
        "lib release\n";
    trace::Recording rec;
    std::string error;
    // Kinds are upper case: "rb8" is no kind.
    EXPECT_FALSE(trace::parseRecording(text, rec, error));
    // Blank lines, comments and "@" lines count too: "rb8" is on the eighth line of the text
    // though it is the third access.
    EXPECT_EQ(error, "8: nieznany rodzaj dostepu 'rb8'");
    std::string fixed = text;
    fixed.replace(fixed.find("rb8"), 3, "RB8");
    // The same rec is parsed into again, so the exact counts below also require that nothing of
    // the refused attempt is left in it.
    ASSERT_TRUE(trace::parseRecording(fixed, rec, error)) << error;
    // The header holds the "#" lines at the top without their "# "; the comment in the middle is
    // not added to it.
    EXPECT_EQ(rec.header, (std::vector<std::string>{"vorn-trace 1", "port model:xsv300"}));
    // The four entries are WB8, RB32, the RB8 of no bytes and the R. An empty block still counts
    // as an access, while a release is counted apart and makes no entry.
    ASSERT_EQ(rec.entries.size(), 4u);
    EXPECT_EQ(rec.accesses, 4u);
    EXPECT_EQ(rec.releases, 1u);
    EXPECT_EQ(rec.entries[1].line, 7u);
    EXPECT_EQ(rec.places[rec.entries[1].where], "s.txt:3");
    EXPECT_EQ(rec.places[rec.entries[3].where], "s.txt:4");
    // For a 32-bit block n counts words, so n=2 takes 8 bytes of rec.data. Each word is stored low
    // byte first: 03020100 gives 00 01 02 03, and d7c6b5a4 gives A4 B5 C6 D7.
    const std::vector<std::uint8_t> words(rec.data.begin() + rec.entries[1].dataOffset,
                                          rec.data.begin() + rec.entries[1].dataOffset + 8);
    EXPECT_EQ(words, (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03, 0xA4, 0xB5, 0xC6, 0xD7}));
    std::string line;
    // Written back, the words are put together again from those bytes, in upper case whatever the
    // case in the text that was read.
    trace::appendAccess(line, rec.entries[1].access, rec.data.data() + rec.entries[1].dataOffset);
    EXPECT_EQ(line, "dir RB32 37C n=2 -> 03020100 D7C6B5A4");
    // The text has "7f": hex digits are taken in either case, unlike the names of the kinds.
    EXPECT_EQ(rec.entries[3].access.value, 0x7F);
}

// Each row is a line with one mistake and the message it must give. Numbers that do not fit are
// refused, not cut down: 104 is too big for a byte and 100000000 for a 32-bit word. The same goes
// for counts that disagree with the values given, for a repeat of x0 and for a loop whose rounds
// add up to too many accesses.
TEST(TraceFormatTest, LinesThatAreNoAccessNameTheirLine) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"cpu W 37A 04", "nieznany zapis 'cpu' (oczekiwano lib albo dir)"},
        {"lib", "brak rodzaju dostepu"},
        {"lib W 37G 04", "zly numer portu"},
        {"lib W 37A 104", "zla wartosc bajtu '104'"},
        {"lib W 37A", "brak wartosci"},
        {"lib R 379 78", "po numerze portu odczytu oczekiwano ->"},
        {"lib R 379 -> 78 x0", "zla liczba powtorzen 'x0'"},
        {"lib R 379 -> 78 3", "zla liczba powtorzen '3'"},
        {"lib W 37A 04 x2 x3", "nadmiarowe pola"},
        {"lib WB8 37C n=3 01 02", "blok n=3 ma 2 wartosci"},
        {"lib WB32 37C n=1 100000000", "zla wartosc '100000000' w bloku"},
        // Long lines are read past their first fields.
        {"lib WB8 37C n=12 00 01 02 03 04 05 06 07 08 09 0A 0G", "zla wartosc '0G' w bloku"},
        {"lib WB8 37C n=12 00 01 02 03 04 05 06 07 08 09 0A", "blok n=12 ma 11 wartosci"},
        {"lib loop n=9 { W 378 * } 00 01 02 03 04 05 06 07 0G", "zla wartosc bajtu '0G'"},
        {"lib RB8 37C n=1 00", "po n= odczytu oczekiwano ->"},
        {"lib loop n=2 { W 378 * } 01", "grupa z * wymaga 2 wartosci, jest 1"},
        {"lib loop n=2 { W 378 * ; R 379 -> * } 01 02", "wiecej niz jedna wartosc * w grupie"},
        {"lib loop n=2 { W 378 01 } 01 02", "wartosci po grupie bez *"},
        {"lib loop n=2 { W 378 01", "brak zamykajacego }"},
        {"lib loop n=2 { W 378 01 R 379 -> 00 }", "dostepy grupy oddziela ;"},
        {"lib loop n=2 { }", "pusta grupa"},
        {"lib loop n=99999999 { W 378 01 ; W 378 02 }", "grupa zbyt dluga"},
        {"lib release now", "nadmiarowe pola po release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        trace::Recording rec;
        std::string error;
        // The wrong line goes in as the third, after a header and a valid access, hence the "3: "
        // in front of each message. The valid line shows that the parser had already got past good
        // input when it stopped.
        EXPECT_FALSE(trace::parseRecording(std::string("# vorn-trace 1\nlib W 37A 04\n") + c.line + "\n", rec, error));
        EXPECT_EQ(error, std::string("3: ") + c.error);
    }
}

// Loop lines stay folded in memory: the cursor must still give every access in order with its
// own number, value, line and place, across rounds and into the lines around them.
TEST(TraceFormatTest, TheCursorStepsThroughLoopsAccessByAccess) {
    const std::string text =
        "# vorn-trace 1\n"
        "@ s.txt:1\n"
        "lib loop n=2 { R 379 -> * ; W 37A 04 } 7F 80\n"
        "lib W 37A 05 x2\n"
        "@ s.txt:2\n"
        "lib loop n=2 { W 378 * ; W 37A 04 } 01 02\n"
        "lib loop n=1 { W 378 * ; W 37A 04 } 03\n"
        "dir loop n=2 { W 37B 00 ; W 37B 01 ; W 37B 02 ; W 37B 03 ; W 37B 04 ; W 37B 05 ; W 37B 06 ; W 37B 07 ; R 379 -> 08 }\n"
        "lib loop n=1 { W 378 00 ; W 37A 04 }\n"
        "lib R 379 -> 58\n";
    // What the cursor must show at each access: the line and place it came from, and the access as
    // appendAccess writes it, with the loop's * replaced by that round's value.
    struct Step {
        std::uint32_t line;
        const char* place;
        std::string access;
    };
    std::vector<Step> expected = {
        {3, "s.txt:1", "lib R 379 -> 7F"}, {3, "s.txt:1", "lib W 37A 04"}, {3, "s.txt:1", "lib R 379 -> 80"},
        {3, "s.txt:1", "lib W 37A 04"},    {4, "s.txt:1", "lib W 37A 05"}, {4, "s.txt:1", "lib W 37A 05"},
        {6, "s.txt:2", "lib W 378 01"},    {6, "s.txt:2", "lib W 37A 04"}, {6, "s.txt:2", "lib W 378 02"},
        {6, "s.txt:2", "lib W 37A 04"},    {7, "s.txt:2", "lib W 378 03"}, {7, "s.txt:2", "lib W 37A 04"},
    };
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 8; ++k) expected.push_back({8, "s.txt:2", "dir W 37B 0" + std::to_string(k)});
        expected.push_back({8, "s.txt:2", "dir R 379 -> 08"});
    }
    expected.push_back({9, "s.txt:2", "lib W 378 00"});
    expected.push_back({9, "s.txt:2", "lib W 37A 04"});
    expected.push_back({10, "s.txt:2", "lib R 379 -> 58"});

    trace::Recording rec;
    std::string error;
    ASSERT_TRUE(trace::parseRecording(text, rec, error)) << error;
    EXPECT_EQ(rec.accesses, expected.size());
    // The two loops of one group with other values share it; the same accesses with no * are
    // another group.
    EXPECT_EQ(rec.groups.size(), 4u);
    trace::Cursor c(rec);
    // The cursor and the list move together. index() starts at 0, so the scope message adds one to
    // name accesses from 1, as the replay messages do.
    for (std::size_t i = 0; i < expected.size(); ++i, c.next()) {
        SCOPED_TRACE("access " + std::to_string(i + 1));
        ASSERT_FALSE(c.atEnd());
        EXPECT_EQ(c.index(), i);
        std::string got;
        trace::appendAccess(got, c.entry().access, c.data());
        EXPECT_EQ(got, expected[i].access);
        EXPECT_EQ(c.entry().line, expected[i].line);
        EXPECT_EQ(rec.places[c.entry().where], expected[i].place);
    }
    // Past the last access the cursor is at its end, and its index equals the total number of
    // accesses.
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(c.index(), expected.size());
}

// A file is read in pieces that end anywhere: every cut gives what the whole text gives, its
// errors with the same line.
TEST(TraceFormatTest, PiecesCutAnywhereReadAsTheWholeText) {
    // The text has both kinds of line end, and its last line has no line end at all, so that line
    // can be completed only by finish().
    const std::string good =
        "# vorn-trace 1\r\n@ s.txt:4 readbyte 10\nlib loop n=3 { W 37A 01 ; R 379 -> * } 5A 3C 7E\n\n"
        "lib WB8 37C n=3 01 02 03\r\nlib R 379 -> 78 x5\nlib release";
    const std::string bad = "# vorn-trace 1\nlib W 37A 04\nlib loop n=2 { W 378 * } 01 0G\nlib W 37A 04\n";
    // Turns a recording into one string, so that two of them compare in one check. The totals at
    // the end bring in what the cursor does not step through, the releases and the header lines.
    const auto walk = [](const trace::Recording& rec) {
        std::string s;
        for (trace::Cursor c(rec); !c.atEnd(); c.next()) {
            trace::appendAccess(s, c.entry().access, c.data());
            s += " @" + std::to_string(c.entry().line) + " " + rec.places[c.entry().where] + "\n";
        }
        return s + std::to_string(rec.accesses) + " " + std::to_string(rec.releases) + " " + std::to_string(rec.header.size());
    };
    trace::Recording whole;
    std::string error;
    ASSERT_TRUE(trace::parseRecording(good, whole, error)) << error;
    const std::string expected = walk(whole);
    // whole can be used again here because the string to compare with has already been made from
    // it.
    EXPECT_FALSE(trace::parseRecording(bad, whole, error));
    EXPECT_EQ(error, "3: zla wartosc bajtu '0G'");
    // Pieces of one byte cut inside each token and between CR and LF; the piece of 1000 is longer
    // than either text, so it hands over the whole text in one call.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 40u, 1000u}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        // Gives an empty string on success, else the parser's message, which may come from a piece
        // or from finish() when the last line is still open. The min() shortens the last piece, so
        // nothing past the end of the text is read.
        const auto feed = [piece](const std::string& text, trace::Recording& rec) {
            trace::RecordingParser parser(rec);
            for (std::size_t at = 0; at < text.size(); at += piece) {
                if (!parser.feed(text.data() + at, std::min(piece, text.size() - at))) return parser.error();
            }
            return parser.finish() ? std::string() : parser.error();
        };
        trace::Recording rec;
        EXPECT_EQ(feed(good, rec), "");
        EXPECT_EQ(walk(rec), expected);
        EXPECT_EQ(feed(bad, rec), "3: zla wartosc bajtu '0G'");
    }
}

// ---- Whole runs

std::string binaryDir() { return std::filesystem::path(VORN_BINARY).parent_path().string(); }

// What a finished run leaves behind, in a form where two runs can be compared part by part.
struct RunEnd {
    test::VornEnd end;
    std::vector<std::pair<std::string, std::string>> files;  // name, content (all but the script)
};

// Runs vorn in the given folder, waits for its end and then reads the files there. The list holds
// whatever the folder has by then, including files the test put in before the run.
RunEnd runIn(const test::TempDir& dir, std::vector<std::string> args) {
    test::VornProcess vorn({dir.dir().string(), std::move(args)});
    RunEnd run;
    run.end = vorn.wait();
    for (const auto& entry : std::filesystem::directory_iterator(dir.dir())) {
        const std::string name = entry.path().filename().string();
        // t.txt is the recording, which a run without --trace does not write; with it left out,
        // the file lists of a recorded run and of its replay can be equal.
        if (name != "t.txt") run.files.emplace_back(name, dir.get(name));
    }
    // A directory is listed in no particular order, so the names are sorted before two lists are
    // compared.
    std::sort(run.files.begin(), run.files.end());
    return run;
}

// A script of every command family: configuration, memory, blocks to and from files, the
// logic analyzer, I2C, waits on a bit (one that runs out, so its polls are counted); the
// demo's, without its branching.
std::string everyFamily(const std::string& mode, bool withConfig) {
    // The mode is set first, so that the commands after it reach the port through the protocol
    // under test.
    std::string s = "eppmode " + mode + "\n";
    // demo.bit is made by the script itself, in the run's own folder, so the replayed run makes
    // its own copy and the two are compared along with the other files.
    if (withConfig) s += "run " + binaryDir() + "/vorn-promgen --sample demo.bit\nconfig demo.bit 4096\n";
    // stat= sets the word that writeblock repeats over its range. The wait that runs out is the
    // last one: its message comes right before "done", which is the text the test below looks for.
    s += "stat= CAFE_F00D\nwriteblock 100 10F\nwritebyte 108 1234\nreadbyte 100 10F\nreadblock demo.hex 100 10F\n"
         "filecomp demo.hex demo.hex\n"
         "la_baseadr 80_0000\nla_tvalue 100\nla_tcare FFFF\nla_cectr 20\nla_start 1\nla_read capture.hex\n"
         "readbyte 80_0400 80_0407\n"
         "baseadr 90_0000\ni2cwrite 5 3C\ni2cread 5\nbaseadr 0\n"
         "ver\nwaitbit1 2 108 10\nwaitbit0 2 108 5\nprint done\n";
    return s;
}

// Holds VORN_PROMGEN in the test's environment for as long as the object lives; the destructor
// clears it also when an ASSERT leaves the test early.
class Promgen {
public:
    // The 1 replaces a value that is already set. The destructor removes the variable and does not
    // bring such a value back.
    Promgen() { ::setenv("VORN_PROMGEN", (binaryDir() + "/vorn-promgen").c_str(), 1); }
    ~Promgen() { ::unsetenv("VORN_PROMGEN"); }
};

// Runs one script twice for each mode, first on the board model with --trace and then from that
// recording alone, and requires both runs to be equal in status, stdout, stderr and files. Reads
// in the second run have no board to answer them, so equal output means that the recorded answers
// were enough.
TEST(ReplayTest, EveryPortModeReplaysWithNoModel) {
    Promgen promgen;
    struct Mode {
        const char* board;
        const char* mode;
    };
    std::vector<Mode> modes;
    static const char* const kXsv[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"};
    for (const char* m : kXsv) modes.push_back({"xsv300", m});
    for (const char* m : {"10", "14", "18", "1F"}) modes.push_back({"xsb", m});
    for (const Mode& m : modes) {
        SCOPED_TRACE(std::string(m.board) + " eppmode " + m.mode);
        // The XSB model takes no XCV300 bitstream: its runs go without config.
        const std::string script = everyFamily(m.mode, std::string(m.board) != "xsb");
        // Two folders, so the replay cannot pick up a file that the recorded run left and has to
        // write its own. The script has the same name in both, since messages quote it.
        test::TempDir recorded("vorn-record");
        test::TempDir replayed("vorn-replay");
        ASSERT_TRUE(recorded.made() && replayed.made());
        recorded.put("s.txt", script);
        replayed.put("s.txt", script);
        const RunEnd model = runIn(recorded, {"--port", std::string("model:") + m.board, "--trace", "t.txt", "s.txt"});
        const RunEnd replay = runIn(replayed, {"--port", "replay:" + recorded.path("t.txt"), "s.txt"});
        // A run on the model that fails ends the test here: comparing a replay with it would say
        // nothing.
        ASSERT_TRUE(model.end.exited(0)) << model.end.out << model.end.err;
        // Makes sure that the last wait really ran out; otherwise the modes could pass without a
        // replay of a full count of polls.
        EXPECT_NE(model.end.out.find("Timeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \ndone\n"), std::string::npos)
            << model.end.out;
        EXPECT_EQ(replay.end.status, model.end.status);
        EXPECT_EQ(replay.end.out, model.end.out);
        EXPECT_EQ(replay.end.err, model.end.err);
        EXPECT_EQ(replay.files, model.files);
    }
}

// One recording of a short run, played back by scripts that ask for something else.
class ReplayDeviation : public ::testing::Test {
protected:
    // Runs before each test of the class, so a test may edit t.txt without touching the next one.
    // The recorded script is rec.txt and the replayed one s.txt, which lets a message show both
    // places: where the replay stands and where the recording came from.
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        dir_.put("rec.txt",
                 "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5678\nwriteblock 20 27\nreadblock b.hex 20 27\n"
                 "print koniec\n");
        const RunEnd run = runIn(dir_, {"--port", "model:xsv300", "--trace", "t.txt", "rec.txt"});
        ASSERT_TRUE(run.end.exited(0)) << run.end.out << run.end.err;
    }
    // The caller's options go in front of the port and the script: {"--strict"} gives --strict
    // --port replay:t.txt s.txt. The recording is named relative to the run's folder, as the
    // expected messages quote it.
    RunEnd replay(const std::string& script, std::vector<std::string> options = {}) {
        dir_.put("s.txt", script);
        options.insert(options.end(), {"--port", "replay:t.txt", "s.txt"});
        return runIn(dir_, options);
    }
    test::TempDir dir_{"vorn-deviation"};
};

// Each script starts like the recorded one and then leaves it at a known access. The replay must
// stop right there, naming the access, the line of the recording and the script command recorded
// at that point.
TEST_F(ReplayDeviation, TheFirstDifferingAccessEndsTheRun) {
    // A differing byte is named when both sides are blocks of the same length, counted from 0: 12
    // 34 56 79 against 12 34 56 78 differs at byte 3. Range 20 to 28 is nine bytes against the
    // recorded eight, so the lengths alone tell, and a list of more than eight values is cut with
    // "...". A requested read shows no values, as it has had no answer yet.
    const struct {
        const char* what;
        const char* script;
        const char* error;  // the whole stderr
    } cases[] = {
        {"another written value", "eppmode 0\nwritebyte 11 55\n",
         "s.txt:2: error: Odtwarzanie nagrania portu t.txt: dostep 4 (wiersz 10 nagrania, rec.txt:2 writebyte 10 55) rozni sie: "
         "nagranie 'lib W 37B 10', zadano 'lib W 37B 11'\n"},
        {"another written byte", "eppmode 0\nwritebyte 10 56\n",
         "s.txt:2: error: Odtwarzanie nagrania portu t.txt: dostep 8 (wiersz 11 nagrania, rec.txt:2 writebyte 10 55) rozni sie: "
         "nagranie 'lib WB8 37C n=1 55', zadano 'lib WB8 37C n=1 56'; pierwszy rozny bajt bloku: 0 (nagranie 55, zadano 56)\n"},
        {"another register", "eppmode 3\nwritebyte 10 55\n",
         "s.txt:2: error: Odtwarzanie nagrania portu t.txt: dostep 2 (wiersz 8 nagrania, rec.txt:2 writebyte 10 55) rozni sie: "
         "nagranie 'lib R 37B -> AB', zadano 'lib W 37A 24'\n"},
        {"another block length", "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5678\nwriteblock 20 28\n",
         "s.txt:5: error: Odtwarzanie nagrania portu t.txt: dostep 18 (wiersz 17 nagrania, rec.txt:5 writeblock 20 27) rozni sie: "
         "nagranie 'lib WB8 37C n=8 12 34 56 78 12 34 56 78', zadano 'lib WB8 37C n=9 12 34 56 78 12 34 56 78 ...'\n"},
        {"another byte in a block", "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5679\nwriteblock 20 27\n",
         "s.txt:5: error: Odtwarzanie nagrania portu t.txt: dostep 18 (wiersz 17 nagrania, rec.txt:5 writeblock 20 27) rozni sie: "
         "nagranie 'lib WB8 37C n=8 12 34 56 78 12 34 56 78', zadano 'lib WB8 37C n=8 12 34 56 79 12 34 56 79'; "
         "pierwszy rozny bajt bloku: 3 (nagranie 78, zadano 79)\n"},
        {"another block read", "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5678\nwriteblock 20 27\nreadblock b.hex 20 2F\n",
         "s.txt:6: error: Odtwarzanie nagrania portu t.txt: dostep 23 (wiersz 20 nagrania, rec.txt:6 readblock b.hex 20 27) rozni sie: "
         "nagranie 'lib RB8 37C n=8 -> 12 34 56 78 12 34 56 78', zadano 'lib RB8 37C n=16'\n"},
        {"more than the recording holds",
         "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5678\nwriteblock 20 27\nreadblock b.hex 20 27\nreadbyte 10\n",
         "s.txt:7: error: Odtwarzanie nagrania portu t.txt: nagranie skonczylo sie po 23 dostepach, zadano 'lib W 37B 10'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunEnd run = replay(c.script);
        EXPECT_TRUE(run.end.exited(255)) << run.end.status;
        EXPECT_EQ(run.end.err, c.error);
        const std::string closing = "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n";
        // Without this check a shorter output would make the subtraction below wrap around, as
        // both sizes are unsigned.
        ASSERT_GE(run.end.out.size(), closing.size());
        EXPECT_EQ(run.end.out.substr(run.end.out.size() - closing.size()), closing) << run.end.out;
    }
}

// Leaving accesses over is no error in itself: the run ends with 0 and a warning, and --strict
// turns the warning into a failed check and exit code 1.
TEST_F(ReplayDeviation, ARunThatEndsEarlyIsAFailedCheck) {
    const std::string early = "eppmode 0\nwritebyte 10 55\nreadbyte 10\n";
    const std::string said =
        "s.txt: warning: odtwarzanie nagrania t.txt skonczylo sie przed jego koncem: wykonano 13 z 23 dostepow, "
        "nastepny 'lib W 37B 20' (wiersz 16 nagrania, rec.txt:5 writeblock 20 27)\n";
    RunEnd run = replay(early);
    EXPECT_TRUE(run.end.exited(0));
    EXPECT_EQ(run.end.err, said);
    run = replay(early, {"--strict"});
    EXPECT_TRUE(run.end.exited(1));
    // With --strict more text follows on stderr, so just its beginning is compared with the
    // warning.
    EXPECT_EQ(run.end.err.substr(0, said.size()), said);
    EXPECT_NE(run.end.err.find("vorn: --strict: nieudane sprawdzenia: 1\n"), std::string::npos) << run.end.err;
    // A run that never reaches the port leaves the whole recording over.
    run = replay("print nic\n", {"--strict"});
    EXPECT_TRUE(run.end.exited(1));
    EXPECT_NE(run.end.err.find("wykonano 0 z 23 dostepow"), std::string::npos) << run.end.err;
}

// Edits the answer of the one-byte read and replays the same commands: the console must then show
// the edited byte, 66 hex or 102 decimal, although the script wrote 55.
TEST_F(ReplayDeviation, AHandEditedRecordingReplaysWhenValid) {
    std::string text = dir_.get("t.txt");
    const std::string read = "lib RB8 37C n=1 -> 55\n";
    const std::size_t at = text.find(read);
    ASSERT_NE(at, std::string::npos) << text;
    // The byte the board gave back changed, comments and blank lines added, CR LF line ends.
    text.replace(at, read.size(), "\n# the board said 66 here\nlib RB8 37C n=1 -> 66\r\n");
    dir_.put("t.txt", text);
    const RunEnd run = replay(dir_.get("rec.txt"));
    EXPECT_TRUE(run.end.exited(0)) << run.end.err;
    EXPECT_EQ(run.end.err, "");
    EXPECT_NE(run.end.out.find("readbyte Adr= 10 do 10 data= 66= 102(dec)"), std::string::npos) << run.end.out;

    // An edit that is no access is told before the script starts, with its line.
    text.replace(text.find("-> 66"), 5, "-> 6G");
    dir_.put("t.txt", text);
    const RunEnd bad = replay(dir_.get("rec.txt"));
    EXPECT_TRUE(bad.end.exited(2));
    EXPECT_EQ(bad.end.out, "");
    // The line number is the count of line ends before the mistake plus one, so the blank line and
    // the comment added above are counted as well.
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(text.find("6G")), '\n')) + 1;
    EXPECT_EQ(bad.end.err.substr(0, bad.end.err.find('\n') + 1),
              "vorn: error: opcja --port: Bledne nagranie portu t.txt:" + std::to_string(line) + ": zla wartosc '6G' w bloku\n");
}

// A run in emulated EPP mode, whose recording is mostly loop lines (a block written and read a
// byte a round), played back by scripts that leave it inside a loop, at its end, or past it.
class ReplayLoops : public ReplayDeviation {
protected:
    // Takes the place of the base class's SetUp, so t.txt here comes from the emulated-mode
    // script. The recording and the console text are kept, because the test overwrites t.txt again
    // and again.
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        dir_.put("rec.txt",
                 "eppmode 3\nstat= 1234_5678\nwriteblock 20 27\nreadbyte 20 27\nwritebyte 30 77\nwritebyte 30 77\n"
                 "print koniec\n");
        const RunEnd run = runIn(dir_, {"--port", "model:xsv300", "--trace", "t.txt", "rec.txt"});
        ASSERT_TRUE(run.end.exited(0)) << run.end.out << run.end.err;
        recorded_ = dir_.get("t.txt");
        modelOut_ = run.end.out;
        // The edits in the test replace these two lines by searching for them. If folding ever
        // wrote them differently, the search would find nothing and replace() would throw, so the
        // test stops here and prints the recording instead.
        for (const char* line : {kWriteLoop, kReadLoop}) ASSERT_NE(recorded_.find(line), std::string::npos) << recorded_;
    }
    // One round for each of the eight bytes from 20 to 27, with the stat= word twice as the
    // changing values. The line ends on both sides make the search match a whole line, so a
    // replacement has to begin and end with one too.
    static constexpr const char* kWriteLoop =
        "\nlib loop n=8 { W 37A 07 ; R 379 -> 58 ; W 378 * ; W 37A 05 } 12 34 56 78 12 34 56 78\n";
    // The same eight bytes read back: here the * stands for an answer, so editing a value changes
    // what the script sees and not what it must send.
    static constexpr const char* kReadLoop =
        "\nlib loop n=8 { W 37A 26 ; R 379 -> 58 ; R 378 -> * ; W 37A 24 } 12 34 56 78 12 34 56 78\n";
    std::string recorded_;
    std::string modelOut_;
};

TEST_F(ReplayLoops, EveryAccessOfALoopIsPlayedWithItsNumberAndLine) {
    // The recorded script without its print, which makes no port access, so these commands use up
    // all 150 accesses.
    const std::string all = "eppmode 3\nstat= 1234_5678\nwriteblock 20 27\nreadbyte 20 27\nwritebyte 30 77\nwritebyte 30 77\n";
    const std::string prefix = "s.txt:3: error: Odtwarzanie nagrania portu t.txt: ";
    const struct {
        const char* what;
        std::string edited;  // replaces the write loop's line ("": the recording as made)
        std::string editedRead;  // replaces the read loop's line
        std::string script;
        int status;
        std::string err;
        const char* said;  // on stdout, when the run goes on
    } cases[] = {
        {"the changing value in the fourth round", "", "", "eppmode 3\nstat= 1234_5679\nwriteblock 20 27\n", 255,
         prefix + "dostep 39 (wiersz 14 nagrania, rec.txt:3 writeblock 20 27) rozni sie: nagranie 'lib W 378 78', zadano "
                  "'lib W 378 79'\n",
         nullptr},
        {"a fixed access in the fifth round", "", "", "eppmode 3\nstat= 1234_5678\nwriteblock 20 23\n", 255,
         prefix + "dostep 41 (wiersz 14 nagrania, rec.txt:3 writeblock 20 27) rozni sie: nagranie 'lib W 37A 07', zadano "
                  "'lib W 37A 04'\n",
         nullptr},
        {"a read answer of the fifth round edited", "",
         "\nlib loop n=8 { W 37A 26 ; R 379 -> 58 ; R 378 -> * ; W 37A 24 } 12 34 56 78 9A 34 56 78\n", all, 0, "",
         "dana= 1234_5678_9A34_5678\n"},
        // The last byte's write waited three polls longer: a repeat right after a loop, and the
        // numbers and lines after it counted with them.
        {"a repeat after a loop", "\nlib W 37A 07\nlib loop n=7 { R 379 -> 58 ; W 378 * ; W 37A 05 ; W 37A 07 } 12 34 56 78 12 34 56\n"
                                  "lib R 379 -> D8 x3\nlib R 379 -> 58\nlib W 378 78\nlib W 37A 05\n",
         "", all, 0, "", "writebyte adres= 30, dana= 77= 119(dec)\n\twritebyte adres= 30, dana= 77= 119(dec)\n"},
        {"after a repeat after a loop", "\nlib W 37A 07\nlib loop n=7 { R 379 -> 58 ; W 378 * ; W 37A 05 ; W 37A 07 } 12 34 56 78 12 34 56\n"
                                        "lib R 379 -> D8 x3\nlib R 379 -> 58\nlib W 378 78\nlib W 37A 05\n",
         "", "eppmode 3\nstat= 1234_5678\nwriteblock 20 27\nreadbyte 20 27\nwritebyte 30 77\nwritebyte 30 76\n", 255,
         "s.txt:6: error: Odtwarzanie nagrania portu t.txt: dostep 151 (wiersz 37 nagrania, rec.txt:6 writebyte 30 77) rozni "
         "sie: nagranie 'lib W 378 77', zadano 'lib W 378 76'\n",
         nullptr},
        {"one access past the last loop", "", "", all + "writebyte 30 77\n", 255,
         "s.txt:7: error: Odtwarzanie nagrania portu t.txt: nagranie skonczylo sie po 150 dostepach, zadano 'lib W 37A 0D'\n",
         nullptr},
        {"a run that ends before the last loop", "", "",
         "eppmode 3\nstat= 1234_5678\nwriteblock 20 27\nreadbyte 20 27\nwritebyte 30 77\n", 0,
         "s.txt: warning: odtwarzanie nagrania t.txt skonczylo sie przed jego koncem: wykonano 129 z 150 dostepow, nastepny "
         "'lib W 37A 0D' (wiersz 29 nagrania, rec.txt:6 writebyte 30 77)\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the recording as made, so edits do not add up from one case to the
        // next.
        std::string text = recorded_;
        if (!c.edited.empty()) text.replace(text.find(kWriteLoop), std::strlen(kWriteLoop), c.edited);
        if (!c.editedRead.empty()) text.replace(text.find(kReadLoop), std::strlen(kReadLoop), c.editedRead);
        dir_.put("t.txt", text);
        // replay() writes s.txt and reads the t.txt put just above, so the edited recording has to
        // be in place before the call.
        const RunEnd run = replay(c.script);
        EXPECT_TRUE(run.end.exited(c.status)) << run.end.status << run.end.err;
        EXPECT_EQ(run.end.err, c.err);
        if (c.said != nullptr) {
            EXPECT_NE(run.end.out.find(c.said), std::string::npos) << run.end.out;
        }
    }
    // As made, the recording plays the whole run back (the script's name aside).
    dir_.put("t.txt", recorded_);
    // The print is back in this script, so that its console text can match the model's to the last
    // line.
    const RunEnd run = replay(all + "print koniec\n");
    EXPECT_TRUE(run.end.exited(0));
    EXPECT_EQ(run.end.err, "");
    // Both texts are compared from the end of their first line on.
    EXPECT_EQ(run.end.out.substr(run.end.out.find('\n')), modelOut_.substr(modelOut_.find('\n')));
}

}  // namespace
}  // namespace vorn
