// What the board link prints: the detection lines of `ver` and of a failed detection, the
// PROGRAM read-back warning, the `waitbit` echo, and the waitForBit prompt, progress, erase
// and timeout, byte for byte, with the polls each display costs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "board_recording_port.h"

namespace vorn::test {
namespace {

// Ends right after `~Wait= `, so each failing case appends the rest of the line itself, such as
// `0, Done= 1`.
const std::string kFailure =
    "Blad. Plyta nie jest podlaczona, uklad CPLD jest zle zaprogramowany,\n\tlub uklad FPGA nie ma interface'u "
    "EPP\n\tSygnal ~Wait= ";

// One scripted detection: script fills the port's answers before detectBoard(verbose) runs on a
// link in the given mode, then the whole console text and the returned result are compared.
struct DetectionCase {
    const char* name;
    std::int32_t mode;
    std::function<void(PortAnswers&)> script;
    bool verbose;
    std::string console;
    bool result;
};

// XSB status replies that make up the byte x (first reply in bits 1-0), for the attempt.
void xsbReplies(PortAnswers& a, std::uint8_t x) {
    // Each reply carries two bits of x in its bits 5-4, lowest pair first. 0xB5 is 10 11 01 01, so
    // the replies queued for register 1 are 0x10, 0x10, 0x30, 0x20.
    for (int step = 0; step < 4; ++step) a.push(1, {static_cast<std::uint8_t>(((x >> (2 * step)) & 3) << 4)});
}

// The table is built on the first call and kept, so the size taken by the instantiation and the
// element taken by index agree. It copies kFailure, which must already be initialised by then.
const std::vector<DetectionCase>& detectionCases() {
    static const std::vector<DetectionCase> cases = {
        {"XSV300 in hardware EPP with the timeout flag", 0,
         [](PortAnswers& a) {
             // Compare the bytes of the XSV cases with their lines: bit 5 goes with the board (set
             // in 0xBA, XSV300; clear in 0x89, XSV800) and bit 0 with InitN (0 for 0xBA, 1 for
             // 0x89).
             a.fallback[3] = 0xBA;
             a.fallback[1] = 0x01;
         },
         true,
         "\t Ostrzezenie: Blad timeout'u podczas pracy w trybie EPP\n"
         "\tXSV300 Wersja: '1', Done '1', InitN '0', eppmode '0'\n",
         true},
        {"XSV800 in hardware EPP without the flag", 0, [](PortAnswers& a) { a.fallback[3] = 0x89; }, true,
         "\tXSV800 Wersja: '0', Done '0', InitN '1', eppmode '0'\n", true},
        {"the switch from 0 to 3 prints the emulation line and no timeout warning", 0,
         [](PortAnswers& a) {
             // 0xFF from register 3 is not taken for a board in mode 0, so detection goes on in
             // mode 3, where the byte comes from register 0: the second queued reply, 0x89.
             // Register 1 still holds the flag that gives the warning in the first case, yet none
             // is expected here.
             a.fallback[3] = 0xFF;
             a.fallback[1] = 0x01;
             a.push(0, {0x00, 0x89});
         },
         true,
         "  Plyta pracuje w trybie software'owej emulacji standardu EPP\n"
         "\tXSV800 Wersja: '0', Done '0', InitN '1', eppmode '3'\n",
         true},
        {"mode 3 set by the script also prints the emulation line", 3, [](PortAnswers& a) { a.push(0, {0x00, 0xBB}); },
         true,
         "  Plyta pracuje w trybie software'owej emulacji standardu EPP\n"
         "\tXSV300 Wersja: '1', Done '1', InitN '1', eppmode '3'\n",
         true},
        {"the mode in decimal", 0xC, [](PortAnswers& a) { a.fallback[3] = 0xA8; }, true,
         "\tXSV300 Wersja: '0', Done '0', InitN '0', eppmode '12'\n", true},
        {"a timeout flag outside mode 0 is not reported", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xA8;
             a.fallback[1] = 0x01;
         },
         true, "\tXSV300 Wersja: '0', Done '0', InitN '0', eppmode '4'\n", true},
        {"XSB board", 16,
         [](PortAnswers& a) {
             xsbReplies(a, 0xB5);  // the XSV attempt's CPLD read is the XSB status sequence here
             a.push(1, {0x00});
             xsbReplies(a, 0xB5);
         },
         true, "Plyta XSB wykryta, Ver= 3. Progn= 1, InitN= 0, Done= 1\n", true},
        {"XSB board found from mode 2", 2,
         [](PortAnswers& a) {
             // In mode 2 the XSV attempt reads register 0 and ends on 0xFF, so it takes nothing
             // from register 1. The XSB replies are therefore queued once here, not twice as in
             // the case above.
             a.push(0, {0x00, 0xFF});
             a.push(1, {0x00});
             xsbReplies(a, 0x82);
         },
         true, "Plyta XSB wykryta, Ver= 0. Progn= 0, InitN= 1, Done= 0\n", true},
        {"quiet success prints nothing", 0, [](PortAnswers& a) { a.fallback[3] = 0xBA; }, false, "", true},
        {"quiet XSB success prints nothing", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             a.push(1, {0x00});
             xsbReplies(a, 0xB5);
         },
         false, "", true},
        {"no board: wait line high, Done set", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             a.fallback[1] = 0xFF;
         },
         true, kFailure + "0, Done= 1\n", false},
        {"a quiet failure prints the same", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             a.fallback[1] = 0xFF;
         },
         false, kFailure + "0, Done= 1\n", false},
        {"the failure shows the status byte of the XSV attempt, not of the XSB one", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             // 0x6F differs from the 0xFF of the cases above only in bits 7 and 4, and both
             // printed digits change with it. The later replies, 0x10 and 0x18, have bit 4 set
             // again.
             a.push(1, {0x6F, 0x10, 0x18});
         },
         true, kFailure + "1, Done= 0\n", false},
    };
    return cases;
}

// The parameter is an index into the table, so the test names end in that number; a case inserted
// in the middle renumbers those after it.
class Detection : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Detection, ConsoleLinesAndResult) {
    const DetectionCase& c = detectionCases()[GetParam()];
    SCOPED_TRACE(c.name);
    RecordedLink r(c.mode, false);
    c.script(r.answers);
    bool result;
    std::string console;
    {
        // The text is copied out while the capture lives, and the block closes it before the
        // checks, so that GoogleTest's failure messages stay out of the captured text.
        ConsoleCapture capture;
        result = r.link.detectBoard(c.verbose);
        console = capture.text();
    }
    EXPECT_EQ(c.console, console);
    EXPECT_EQ(c.result, result);
    // Checked for the failing cases too: a detection that finds no board must also leave nothing
    // pending.
    EXPECT_FALSE(r.link.detectPending);
}

INSTANTIATE_TEST_SUITE_P(BoardLink, Detection, ::testing::Range<std::size_t>(0, detectionCases().size()));

TEST(BoardLinkConsole, VerPrintsItsEchoBeforeTheDetection) {
    RecordedLink r(0);
    r.answers.fallback[3] = 0x89;
    ConsoleCapture capture;
    r.link.verCommand();
    EXPECT_EQ("\tVer\n\tXSV800 Wersja: '0', Done '0', InitN '1', eppmode '0'\n", capture.text());
}

TEST(BoardLinkConsole, ProgramReadBackOnXsb) {
    struct Case {
        bool level;
        std::uint8_t status;
        const char* console;
    };
    // 0x10 is bit 4 alone and 0xEF is every bit but that one, so the four rows show that only bit
    // 4 is compared with the level: equal is silent, different warns.
    const Case cases[] = {
        {true, 0x10, ""},
        {false, 0xEF, ""},
        {true, 0xEF, "ProgramN pin does not change as desired\n"},
        {false, 0x10, "ProgramN pin does not change as desired\n"},
    };
    for (const Case& c : cases) {
        RecordedLink r(16);
        r.answers.fallback[1] = c.status;
        ConsoleCapture capture;
        r.link.setProgramPin(c.level);
        // The status is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(c.console, capture.text()) << "level " << c.level << " status " << int(c.status);
    }
}

// waitForBit in hardware EPP mode: each poll is the address and one data read.
const std::string kErase = "\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b";
const std::string kTimeout = "\nTimeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \n";

// A wait that is met ends with kErase, which goes back over the eight columns of `dana:   `,
// blanks them and returns. One that runs out shows the last byte in a two-column field, then
// kTimeout.
struct WaitCase {
    const char* name;
    int value;
    std::uint8_t mask;
    std::int32_t count;
    std::function<void(PortAnswers&)> script;  // data register answers
    std::string console;
    bool result;
    std::uint64_t polls;
};

// Progress depends on the polls left, not on those made. With a count of 8193, 8192 are left
// before the 2nd poll and 4096 before the 4098th: two progress displays, and the timeout adds the
// third `A5`.
const std::vector<WaitCase>& waitCases() {
    static const std::vector<WaitCase> cases = {
        {"mask 0, value 0: met on the first poll", 0, 0x00, 5, [](PortAnswers& a) { a.fallback[4] = 0xFF; },
         "dana:   " + kErase, true, 1},
        {"mask 0, value 1: never met", 1, 0x00, 3, [](PortAnswers& a) { a.fallback[4] = 0xFF; },
         "dana:   \b\bFF" + kTimeout, false, 3},
        {"value 1: any masked bit set", 1, 0x41, 10, [](PortAnswers& a) { a.push(4, {0x00, 0xBE, 0x01}); },
         "dana:   " + kErase, true, 3},
        {"value 0: all masked bits clear", 0, 0x81, 10, [](PortAnswers& a) { a.push(4, {0x80, 0x01, 0x7E}); },
         "dana:   " + kErase, true, 3},
        {"a last byte below 10 gets a blank", 1, 0x80, 2, [](PortAnswers& a) { a.fallback[4] = 0x07; },
         "dana:   \b\b7 " + kTimeout, false, 2},
        {"progress when the polls left before a poll are a multiple of 4096", 1, 0x02, 8193,
         [](PortAnswers& a) { a.fallback[4] = 0xA5; }, "dana:   \b\bA5\b\bA5\b\bA5" + kTimeout, false, 8193},
        {"a count of 4096 shows progress at the first poll", 1, 0x02, 4096,
         [](PortAnswers& a) { a.fallback[4] = 0x05; }, "dana:   \b\b5 \b\b5 " + kTimeout, false, 4096},
        {"default count: progress at the 4096th and 8192nd unsuccessful polls", 1, 0x40, 2147483647,
         [](PortAnswers& a) {
             // 8199 unmet answers and one that is met make 8200 polls. The count is 2^31 - 1, so
             // 2^31 - k polls are left before poll k, a multiple of 4096 at k = 4096 and 8192.
             a.pushRepeated(4, 0x03, 8199);
             a.push(4, {0x40});
         },
         "dana:   \b\b3 \b\b3 " + kErase, true, 8200},
        {"a count of 0 reads nothing", 0, 0x00, 0, [](PortAnswers&) {}, "dana:   \b\b??" + kTimeout, false, 0},
        {"a negative count reads nothing", 0, 0x00, -7, [](PortAnswers&) {}, "dana:   \b\b??" + kTimeout, false, 0},
    };
    return cases;
}

class Wait : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Wait, DisplayResultAndPolls) {
    const WaitCase& c = waitCases()[GetParam()];
    SCOPED_TRACE(c.name);
    RecordedLink r(0);
    // Only the number of reads is checked here, so the accesses of up to 8200 polls need not be
    // logged.
    r.log.enabled = false;
    c.script(r.answers);
    bool result;
    std::string console;
    {
        ConsoleCapture capture;
        result = r.link.waitForBit(c.value, c.mask, 0x108, c.count);
        console = capture.text();
    }
    EXPECT_EQ(c.console, console);
    EXPECT_EQ(c.result, result);
    // In this mode a poll makes one read, so the reads equal the polls; the counts of 0 and -7
    // must make none.
    EXPECT_EQ(c.polls, r.answers.reads);
}

INSTANTIATE_TEST_SUITE_P(BoardLink, Wait, ::testing::Range<std::size_t>(0, waitCases().size()));

TEST(BoardLinkWait, EveryPollSendsTheAddress) {
    RecordedLink r(0);
    r.answers.push(4, {0x00, 0x40});
    ConsoleCapture capture;
    EXPECT_TRUE(r.link.waitForBit(1, 0x40, 0x108, 5));
    // The address 0x108 goes out lowest byte first as 08, 01, 00, 00, the log folding equal
    // neighbours into `*2`. The second poll repeats all four writes before its read.
    EXPECT_EQ("Lw3=08 Lw3=01 Lw3=00*2 Lr4=00 Lw3=08 Lw3=01 Lw3=00*2 Lr4=40", r.log.text());
}

struct WaitbitCase {
    const char* name;
    int value;
    const char* operands;
    std::uint32_t base;
    std::uint8_t data;  // what every data read returns
    std::string console;
    std::string accesses;
};

TEST(BoardLinkWait, WaitbitEchoAndOperands) {
    // In the second case 1FF is cut to FF, and 2345678 plus the base 0x10000000 gives 1234_5678.
    // The echo shows a timeout only when the operands hold a count.
    const WaitbitCase cases[] = {
        {"mask and address, default count", 1, "40 108", 0, 0x40, "\twaitbit1 mask= 40, adr= 108\ndana:   " + kErase,
         "Lw3=08 Lw3=01 Lw3=00*2 Lr4=40"},
        {"low 8 bits of the mask, a count, base added", 1, "1FF 2345678 3", 0x10000000, 0x00,
         "\twaitbit1 mask= FF, adr= 1234_5678, timeout= 3\ndana:   \b\b0 " + kTimeout,
         "Lw3=78 Lw3=56 Lw3=34 Lw3=12 Lr4=00 Lw3=78 Lw3=56 Lw3=34 Lw3=12 Lr4=00 Lw3=78 Lw3=56 Lw3=34 Lw3=12 Lr4=00"},
        {"text after the count is ignored", 0, "0 0 7 ms", 0, 0x00,
         "\twaitbit0 mask= 0, adr= 0, timeout= 7\ndana:   " + kErase, "Lw3=00*4 Lr4=00"},
        {"a count of 0", 1, "40 108 0", 0, 0x00, "\twaitbit1 mask= 40, adr= 108, timeout= 0\ndana:   \b\b??" + kTimeout,
         ""},
    };
    for (const WaitbitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for each case keeps its access log free of the accesses of the case before.
        RecordedLink r(0);
        r.answers.fallback[4] = c.data;
        std::string printed;
        {
            ConsoleCapture capture;
            r.link.waitbitCommand(c.value, c.operands, c.base);
            printed = capture.text();
        }
        EXPECT_EQ(c.console, printed);
        EXPECT_EQ(c.accesses, r.log.text());
    }
}

void prepareDeath() {
    // Text still buffered must leave before descriptor 1 is pointed at stderr, or it would land in
    // the output that the death test matches. The redirection itself is needed because GoogleTest
    // matches only stderr.
    outFlush();
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);  // the console alone on stderr
    // With standard input empty, the request for a key at the end of the failure cannot block the
    // child.
    std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
    (void)nothing;
}

TEST(BoardLinkWaitDeathTest, WaitbitWithoutAnAddressFailsAfterTheEcho) {
    // The pattern is anchored at both ends, so the echo and the three failure lines must be all
    // that is printed. The missing address counts as 0, which leaves the base: adr= 20.
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(0);
            r.link.waitbitCommand(0, "40", 0x20);
        },
        ::testing::ExitedWithCode(255),
        "^\twaitbit0 mask= 40, adr= 20\nBledna instrukcja w uruchomionym skrypcie\n"
        "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n$");
    // With no operands at all the mask is echoed as 0 too. This pattern has no end anchor and
    // checks just the start of the output.
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(0);
            r.link.waitbitCommand(1, "", 0);
        },
        ::testing::ExitedWithCode(255), "^\twaitbit1 mask= 0, adr= 0\nBledna instrukcja w uruchomionym skrypcie\n");
}

}  // namespace
}  // namespace vorn::test
