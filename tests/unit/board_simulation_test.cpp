// The board operations in simulation mode: the records each one writes to vorn.tst, the bytes
// reads take from vorn.out (then 3 when it is used up or missing), that no port is touched in
// any mode, and the end marker written exactly once after each kind of end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "board_recording_port.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"
#include "tests/unit/CaseName.h"

namespace vorn::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives uppercase two-digit bytes with one space between them, so {0x01, 0xAB} becomes "01 AB" and
// an empty vector becomes "". Comparing these strings makes a failed expectation print readable
// bytes.
std::string hex(const Bytes& bytes) {
    std::string s;
    // Fits the longest item exactly: a space, two digits and the terminating zero.
    char item[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(item, sizeof item, i == 0 ? "%02X" : " %02X", static_cast<unsigned>(bytes[i]));
        s += item;
    }
    return s;
}

// A name that cannot be opened gives an empty vector, not an error, so a missing vector file shows
// up in the expectations as "".
Bytes readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or replaces its content. The stream closes on return, so the bytes are in place
// before the code under test opens the file.
void writeFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test runs in a directory of its own, where the simulation files appear.
class Simulation : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, which is why this is a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-sim-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
        // Taken before the change of directory, since TearDown needs it to get back. The link uses
        // the bare names vorn.tst and vorn.out, so the working directory decides which files it
        // touches.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // Leave before deleting: a process whose working directory is gone would fail at
        // current_path() in the next SetUp.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    // An absolute path, so reading the result does not depend on the working directory.
    std::string vectorPath() const { return dir_ + "/vorn.tst"; }

    std::string dir_;
    std::filesystem::path previous_;
};

// The end marker expected behind the last record. The table's record strings leave it out and the
// parameterized test appends it.
const Bytes kEnd = {0xFF, 0xFF, 0xFF, 0xFF};

struct RecordCase {
    const char* name;
    Bytes response;  // empty: no response file
    std::function<std::string(BoardLink&)> run;  // returns what the operation gave back
    // Two hex digits per byte with exactly one space between; the test reads it in steps of three
    // characters, so other spacing would be misread.
    std::string records;
    std::string result;
    // The exact text printed from the switch to simulation up to and including the shutdown; empty
    // means nothing may be printed.
    std::string console;
};

const std::uint8_t kData[3] = {0xA1, 0xB2, 0xC3};

std::string bytesOf(const std::uint8_t* data, std::size_t n) { return hex(Bytes(data, data + n)); }

// Expected bytes by record: 01 and an address byte, four times, low byte first; 02 and a written
// byte; a bare 03 per byte read; 0A and a sleep time; 0B, the awaited value, four address bytes
// low first, then the mask. Address 0x12345678 therefore appears as 78 56 34 12.
const std::vector<RecordCase>& recordCases() {
    // Built on the first call and kept for the whole run, so the indexes used as test parameters
    // and the references taken from the table stay valid.
    static const std::vector<RecordCase> cases = {
        {"address", {},
         [](BoardLink& l) {
             l.writeAddress(0x100);
             return std::string();
         },
         "01 00 01 01 01 00 01 00", "", ""},
        {"byte write", {},
         [](BoardLink& l) {
             l.writeByteAt(0x12345678, 0xAB);
             return std::string();
         },
         "01 78 01 56 01 34 01 12 02 AB", "", ""},
        {"byte read without a response file gives 3", {},
         [](BoardLink& l) {
             // The trailing 03 in the records marks the read itself; the "03" in the result is the
             // substitute value returned because there is no response byte. The two are equal by
             // coincidence.
             std::uint8_t b = l.readByteAt(0x108);
             return bytesOf(&b, 1);
         },
         "01 08 01 01 01 00 01 00 03", "03", ""},
        {"three byte reads against two response bytes", {0x11, 0x22},
         [](BoardLink& l) {
             // A braced list evaluates its items left to right, so the three reads happen in
             // address order. The third finds the two response bytes used up and gives 3.
             std::uint8_t b[3] = {l.readByteAt(1), l.readByteAt(2), l.readByteAt(3)};
             return bytesOf(b, 3);
         },
         "01 01 01 00 01 00 01 00 03 01 02 01 00 01 00 01 00 03 01 03 01 00 01 00 01 00 03", "11 22 03", ""},
        {"block read takes the next response bytes, then 3s", {0x01, 0x02, 0x03},
         [](BoardLink& l) {
             // Filled with EE so that a byte the block read leaves untouched would show in the
             // result. A block sends its address once, followed by five 03 records.
             std::uint8_t b[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
             l.readBlockAt(0x100, 5, b);
             return bytesOf(b, 5);
         },
         "01 00 01 01 01 00 01 00 03 03 03 03 03", "01 02 03 03 03", ""},
        {"block read without a response file fills 3s", {},
         [](BoardLink& l) {
             std::uint8_t b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
             l.readBlockAt(0x100, 4, b);
             return bytesOf(b, 4);
         },
         "01 00 01 01 01 00 01 00 03 03 03 03", "03 03 03 03", ""},
        {"reads share the response file in request order", {0x10, 0x20, 0x30, 0x40},
         [](BoardLink& l) {
             std::uint8_t b[4] = {};
             // Single and block reads advance one common position in the response file: this read
             // takes 10, the block takes 20 and 30, and the last read takes 40.
             b[0] = l.readByteAt(0);
             l.readBlockAt(0, 2, b + 1);
             b[3] = l.readByteAt(0);
             return bytesOf(b, 4);
         },
         "01 00 01 00 01 00 01 00 03 01 00 01 00 01 00 01 00 03 03 01 00 01 00 01 00 01 00 03", "10 20 30 40", ""},
        {"block write", {},
         [](BoardLink& l) { return std::to_string(l.writeBlockAt(kData, 0xFF000001, 3)); },
         "01 01 01 00 01 00 01 FF 02 A1 02 B2 02 C3", "0", ""},
        {"data block without an address", {}, [](BoardLink& l) { return std::to_string(l.writeDataBlock(kData, 2)); },
         "02 A1 02 B2", "0", ""},
        {"data block of length 0 writes nothing", {},
         [](BoardLink& l) { return std::to_string(l.writeDataBlock(kData, 0)); }, "", "0", ""},
        {"wait record: value 1, mask 40, address 108", {},
         [](BoardLink& l) { return std::to_string(l.waitForBit(1, 0x40, 0x108, 5)); }, "0B 01 08 01 00 00 40", "1",
         ""},
        {"a wait succeeds in simulation even with no polls", {},
         [](BoardLink& l) { return std::to_string(l.waitForBit(0, 0x81, 0x12345678, 0)); },
         "0B 00 78 56 34 12 81", "1", ""},
        {"waitbit prints its echo and records the wait", {},
         [](BoardLink& l) {
             // The mask 140 is hexadecimal and keeps its low byte, 40. The offset 8 is added to
             // the base 0x100, giving address 108. The timeout 20 appears in the echo but not in
             // the record.
             l.waitbitCommand(1, "140 8 20", 0x100);
             return std::string();
         },
         "0B 01 08 01 00 00 40", "", "\twaitbit1 mask= 40, adr= 108, timeout= 20\n"},
        {"detection succeeds at once and stays pending", {},
         [](BoardLink& l) { return std::to_string(l.detectBoard(true)) + std::to_string(l.detectPending); }, "",
         "11", ""},
        {"ver prints only its echo", {},
         [](BoardLink& l) {
             l.verCommand();
             return std::string();
         },
         "", "", "\tVer\n"},
        {"sleep above 255 is capped with a message", {},
         [](BoardLink& l) {
             // The record has one byte for the time, so 1000 is stored as FF.
             l.recordSleep(1000);
             return std::string();
         },
         "0A FF", "", "\tCzas uspienia wiekszy niz 255, ustawiono czas 255ms\n"},
        {"sleep of 255 and of 0", {},
         [](BoardLink& l) {
             // Both ends of the permitted range: 255 is still accepted without the message, and 0
             // is recorded like any other time.
             l.recordSleep(255);
             l.recordSleep(0);
             return std::string();
         },
         "0A FF 0A 00", "", ""},
        {"a negative sleep is above 255 taken unsigned", {},
         [](BoardLink& l) {
             // Taken unsigned, -1 is 4294967295, so it follows the same capped path as 1000.
             l.recordSleep(-1);
             return std::string();
         },
         "0A FF", "", "\tCzas uspienia wiekszy niz 255, ustawiono czas 255ms\n"},
    };
    return cases;
}

// The parameter pairs an index into recordCases() with a port mode.
class SimulationRecords : public Simulation, public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {};

TEST_P(SimulationRecords, RecordsResultAndNoPortAccess) {
    const RecordCase& c = recordCases()[std::get<0>(GetParam())];
    const int mode = std::get<1>(GetParam());
    SCOPED_TRACE(c.name);
    // Must come before startSimulation, which opens the response file. Without it the reads give
    // 3.
    if (!c.response.empty()) writeFile("vorn.out", c.response);
    std::string result;
    std::string console;
    {
        // The scope ends before the vector file is read back, so anything the link's destructor
        // added would be seen as extra bytes.
        RecordedLink r(mode, false);
        {
            ConsoleCapture capture;
            r.link.startSimulation();
            result = c.run(r.link);
            // Writes the end marker. It runs inside the capture, so text printed by the shutdown
            // would count against the expected console output too.
            r.link.shutDown();
            console = capture.text();
        }
        // Covers the whole life of the link up to here: neither the switch, the operation nor the
        // shutdown may reach the port.
        EXPECT_EQ("", r.log.text());
    }
    Bytes expected;
    // Each step skips two digits and a space: "0A FF" gives 0A at 0 and FF at 3. An empty string
    // skips the loop, leaving just the end marker.
    for (std::size_t i = 0; i < c.records.size(); i += 3) {
        expected.push_back(static_cast<std::uint8_t>(std::stoul(c.records.substr(i, 2), nullptr, 16)));
    }
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(hex(expected), hex(readFile(vectorPath())));
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.console, console);
}

// The records do not depend on the port mode: hardware EPP, emulated, port instructions, XSB.
INSTANTIATE_TEST_SUITE_P(BoardLink, SimulationRecords,
                         ::testing::Combine(::testing::Range<std::size_t>(0, recordCases().size()),
                                            ::testing::Values(0, 3, 12, 24)),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, int>>& info) {
                             return test::caseName(info.index, std::string(recordCases()[std::get<0>(info.param)].name) + " mode " +
                                                                   std::to_string(std::get<1>(info.param)));
                         });

TEST_F(Simulation, NothingButTheSwitchLeavesOnlyTheEndMarker) {
    BoardLink link;
    link.startSimulation();
    link.shutDown();
    // A repeated shutdown must not add a second marker.
    link.shutDown();
    EXPECT_EQ(hex(kEnd), hex(readFile(vectorPath())));
    // The shutdown gives up the file descriptor but leaves the link in simulation, as the next
    // expectation checks.
    EXPECT_EQ(-1, link.vectorFile);
    EXPECT_EQ(1u, link.simulating);
}

// A link that has already talked to the port records from vhdlsim on, in every mode.
TEST_F(Simulation, AfterPortTransfersTheNextOnesAreRecords) {
    // The four rounds share one directory; each switch empties vorn.tst, so a round sees just its
    // own records.
    for (std::int32_t mode : {0, 3, 12, 24}) {
        SCOPED_TRACE(mode);
        RecordedLink r(mode);
        r.link.writeByteAt(0x100, 0x42);
        // Shows that the recorder does catch port traffic before the switch; without this, the
        // empty log checked later would prove nothing.
        EXPECT_NE("", r.log.text());
        r.log.clear();
        r.link.startSimulation();
        r.link.writeByteAt(0x100, 0x42);
        // There is no vorn.out in this directory, hence 3.
        EXPECT_EQ(3, r.link.readByteAt(0x200));
        r.link.shutDown();
        EXPECT_EQ("", r.log.text());
        EXPECT_EQ("01 00 01 01 01 00 01 00 02 42 01 00 01 02 01 00 01 00 03 FF FF FF FF", hex(readFile(vectorPath())));
    }
}

TEST_F(Simulation, TheDestructorAfterAShutdownAddsNothing) {
    {
        // The inner scope makes the destructor run before the file is read.
        BoardLink link;
        link.startSimulation();
        link.writeByteAt(0x100, 0x55);
        link.shutDown();
    }
    EXPECT_EQ("01 00 01 01 01 00 01 00 02 55 FF FF FF FF", hex(readFile(vectorPath())));
}

TEST_F(Simulation, ASecondSwitchStartsTheVectorFileAfresh) {
    BoardLink link;
    link.startSimulation();
    link.writeByteAt(0x100, 0x55);
    // Switches again without a shutdown in between. The record of 0x55 must be gone, and no end
    // marker may stand in front of the new records.
    link.startSimulation();
    link.writeByteAt(0x2, 0x66);
    link.shutDown();
    EXPECT_EQ("01 02 01 00 01 00 01 00 02 66 FF FF FF FF", hex(readFile(vectorPath())));
}

TEST_F(Simulation, EightMegabyteBlocksRoundTrip) {
    constexpr std::int32_t kSize = 8 * 1024 * 1024;
    Bytes pattern(kSize);
    // A fixed seed gives the same data in each run. The top byte of the generator is used because
    // its low bits repeat after short cycles.
    std::uint32_t x = 12345;
    for (auto& b : pattern) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    writeFile("vorn.out", pattern);
    {
        BoardLink link;
        link.startSimulation();
        Bytes got(kSize);
        link.readBlockAt(0, kSize, got.data());
        // Compared through EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(got == pattern);
        EXPECT_EQ(0, link.writeBlockAt(pattern.data(), 0x01000000, kSize));
        link.shutDown();
    }
    Bytes vector = readFile(vectorPath());
    // 8 address bytes, one byte per read, 8 more address bytes, two bytes per write and 4 for the
    // marker: 3 * 8388608 + 20 = 25165844.
    ASSERT_EQ(8u + kSize + 8u + 2u * kSize + 4u, vector.size());
    Bytes expected;
    expected.reserve(vector.size());
    for (std::uint8_t a : {0x00, 0x00, 0x00, 0x00}) expected.insert(expected.end(), {0x01, a});
    expected.insert(expected.end(), kSize, 0x03);
    // The write address 0x01000000, low byte first.
    for (std::uint8_t a : {0x00, 0x00, 0x00, 0x01}) expected.insert(expected.end(), {0x01, a});
    for (std::uint8_t b : pattern) expected.insert(expected.end(), {0x02, b});
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    EXPECT_TRUE(vector == expected);
}

// Reads leave the buffer at an odd fill, so a block's two-byte records meet its end with one
// byte left: the buffer goes out before a record would be split, and every record arrives whole.
TEST_F(Simulation, BlockRecordsAfterAnOddFillCrossTheBufferEnd) {
    // All three counts are odd. With 64 * 1024 - 17 = 65519 reads, 8 + 65519 + 8 = 65535 bytes
    // precede the first data record, one short of 64 KiB, so that record straddles the boundary.
    for (const std::int32_t reads : {1, 3, 64 * 1024 - 17}) {
        SCOPED_TRACE(reads);
        // 70000 bytes become 140000 bytes of records, enough to pass a 64 KiB boundary more than
        // once.
        Bytes block(70000);
        // As 13 is odd, 256 neighbouring bytes are all different, so a lost, doubled or shifted
        // record changes the comparison.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 13u);
        {
            BoardLink link;
            link.startSimulation();
            Bytes got(static_cast<std::size_t>(reads));
            link.readBlockAt(0, reads, got.data());
            EXPECT_EQ(0, link.writeBlockAt(block.data(), 0, static_cast<std::int32_t>(block.size())));
            link.shutDown();
        }
        const Bytes addressZero = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
        Bytes expected = addressZero;
        expected.insert(expected.end(), static_cast<std::size_t>(reads), 0x03);
        expected.insert(expected.end(), addressZero.begin(), addressZero.end());
        for (std::uint8_t b : block) expected.insert(expected.end(), {0x02, b});
        expected.insert(expected.end(), kEnd.begin(), kEnd.end());
        const Bytes vector = readFile(vectorPath());
        // Checked first, so that missing or extra bytes are reported as a number and not just as
        // unequal content.
        ASSERT_EQ(expected.size(), vector.size());
        EXPECT_TRUE(vector == expected);
    }
}

// The global runner's ends: a fatal error, exit, and the end of the script (shutdown, then
// the end-of-process handler). Each leaves the marker once.
void quietChild() {
    // Pending output must leave before descriptor 1 is pointed at stderr, or it would mix with the
    // text being matched. The redirection is needed because EXPECT_EXIT looks at stderr alone.
    outFlush();
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);  // the console alone on stderr
    // Input from /dev/null is at its end at once, so a child that reads the keyboard cannot hang
    // the test.
    std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
    (void)nothing;
}

// EXPECT_EXIT runs its statement in a child process: the global runner of the test process keeps
// its state, while the vector file the child leaves in the shared directory can be checked
// afterwards.
TEST_F(Simulation, EndMarkerOnceAfterAFatalError) {
    EXPECT_EXIT(
        {
            quietChild();
            runner.startSimulation();
            runner.writeByteAt(0x100, 0x55);
            reportFatal(FatalBadInstruction, nullptr);
        },
        ::testing::ExitedWithCode(255), "Bledna instrukcja");
    EXPECT_EQ("01 00 01 01 01 00 01 00 02 55 FF FF FF FF", hex(readFile(vectorPath())));
}

TEST_F(Simulation, EndMarkerOnceAfterExit) {
    EXPECT_EXIT(
        {
            quietChild();
            runner.startSimulation();
            runner.waitForBit(1, 0x40, 0x108, 1);
            runner.exitCommand();
        },
        ::testing::ExitedWithCode(0), "\texit\n");
    // The value, the address 0x108 low byte first and the mask, then one marker, although the
    // process goes on to end after the command.
    EXPECT_EQ("0B 01 08 01 00 00 40 FF FF FF FF", hex(readFile(vectorPath())));
}

// The shutdown writes the marker first; the handler that std::exit then runs must find nothing
// left to do.
TEST_F(Simulation, EndMarkerOnceAfterTheScriptEnds) {
    EXPECT_EXIT(
        {
            quietChild();
            runner.startSimulation();
            runner.recordSleep(10);
            runner.shutDown();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("0A 0A FF FF FF FF", hex(readFile(vectorPath())));
}

// A vector file that cannot be written (here a full device) must not pass as a complete
// simulation: the run ends with a message naming the file and the reason, both when a full
// buffer goes out in the middle of a run and when only the last records and the end marker do.
TEST_F(Simulation, AVectorFileThatCannotBeWrittenEndsTheRun) {
    // /dev/full opens normally but refuses each write for lack of space, so the error appears when
    // the buffer goes out, not at the switch. Removing the directory deletes the link, not the
    // device.
    std::filesystem::create_symlink("/dev/full", "vorn.tst");
    // 100000 data bytes make 200000 bytes of records, so the buffer has to go out during the block
    // write. Were the error missed, the child would reach std::exit(0) and the expected code 255
    // would not match.
    EXPECT_EXIT(
        {
            quietChild();
            BoardLink link;
            link.startSimulation();
            std::vector<std::uint8_t> block(100000, 0x5A);
            link.writeBlockAt(block.data(), 0, static_cast<std::int32_t>(block.size()));
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "Blad zapisu pliku vorn.tst: brak miejsca na dysku\nPlik wektorow testowych jest niekompletny");
    // Ten bytes of records stay in the buffer until shutDown writes them with the marker, so here
    // the failure must be reported from there.
    EXPECT_EXIT(
        {
            quietChild();
            BoardLink link;
            link.startSimulation();
            link.writeByteAt(0x100, 0x55);
            link.shutDown();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "Blad zapisu pliku vorn.tst: brak miejsca na dysku\nPlik wektorow testowych jest niekompletny");
}

// Repeating vhdlsim any number of times: each opening gives the earlier handles back, so no
// descriptor is left over and the last vector file holds only what came after it.
std::size_t openDescriptors() {
    // The iterator's own descriptor is counted as well. That does not matter, as two counts taken
    // this way are compared with each other.
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST_F(Simulation, RepeatedSwitchesLeaveNoDescriptorOpen) {
    writeFile("vorn.out", {0x42});
    const std::size_t before = openDescriptors();
    {
        BoardLink link;
        for (int i = 0; i < 50; ++i) {
            // No shutdown between the rounds, so the switch itself has to close the vector and
            // response files of the round before.
            link.startSimulation();
            link.writeByteAt(static_cast<std::uint32_t>(i), 0x55);
        }
        // The single response byte is still available, since the last switch opened vorn.out anew.
        EXPECT_EQ(0x42, link.readByteAt(7));
        link.shutDown();
    }
    EXPECT_EQ(before, openDescriptors());
    // The last round has i = 49, which is 0x31; the write at that address and the read at 7
    // remain.
    EXPECT_EQ("01 31 01 00 01 00 01 00 02 55 01 07 01 00 01 00 01 00 03 FF FF FF FF", hex(readFile(vectorPath())));
}

// A second run in the same folder ends at vhdlsim, naming the folder, and leaves the first
// run's vector file as it was (not emptied, nothing mixed in).
TEST_F(Simulation, ASecondRunInTheSameFolderEndsAtTheSwitch) {
    // Stays open in the test process while the child tries to start its own simulation in the same
    // folder.
    BoardLink first;
    first.startSimulation();
    first.writeByteAt(0x100, 0x55);
    // The folder path goes into a regular expression unescaped. That works because the temporary
    // path consists of letters, digits, slashes and hyphens.
    EXPECT_EXIT(
        {
            quietChild();
            BoardLink second;
            second.startSimulation();
            second.writeByteAt(0x200, 0x66);
            second.shutDown();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255),
        "Plik vorn.tst w folderze " + std::filesystem::current_path().string() +
            " jest uzywany przez inne uruchomienie symulacji\nBlad podczas wykonywania skryptu");
    // Writing goes on after the refused switch, to show that the other run disturbed neither the
    // file nor this link's place in it.
    first.writeByteAt(0x101, 0x56);
    first.shutDown();
    EXPECT_EQ("01 00 01 01 01 00 01 00 02 55 01 01 01 01 01 00 01 00 02 56 FF FF FF FF",
              hex(readFile(vectorPath())));
    // Once the first run has ended the folder is free again.
    BoardLink third;
    // The object first still exists here, so it is its shutdown, not its destructor, that frees
    // the folder.
    third.startSimulation();
    third.shutDown();
    EXPECT_EQ("FF FF FF FF", hex(readFile(vectorPath())));
}

// vorn.out as a named pipe: vhdlsim waits a bounded time for the process that writes it.
TEST_F(Simulation, APipeWithoutAWriterEndsTheSwitchAfterTheWait) {
    // The pipe has to exist before the switch. No process opens it for writing, so the shortened
    // wait of 300 ms runs out and the message quotes that figure.
    ASSERT_EQ(0, ::mkfifo("vorn.out", 0600));
    EXPECT_EXIT(
        {
            quietChild();
            BoardLink link;
            link.responseWriterWaitMs = 300;
            link.startSimulation();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255),
        "Nikt nie pisze do potoku vorn.out w folderze " + std::filesystem::current_path().string() +
            " \\(czekano 300 ms\\)\nBlad podczas wykonywania skryptu");
}

TEST_F(Simulation, APipeWhoseWriterComesInTimeAnswersTheReads) {
    ASSERT_EQ(0, ::mkfifo("vorn.out", 0600));
    // A separate process writes, because the switch in this one blocks until a writer turns up.
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Comes only once the reader waits: a writer's open that does not wait succeeds only
        // while the pipe has a reader.
        int fd = ::open("vorn.out", O_WRONLY | O_NONBLOCK);
        // ENXIO means that there is no reader yet, and is the one error worth another try. With 1
        // ms between tries, the writer keeps trying for about a minute.
        for (int tries = 0; fd < 0 && errno == ENXIO && tries < 60000; ++tries) {
            ::usleep(1000);
            fd = ::open("vorn.out", O_WRONLY | O_NONBLOCK);
        }
        const std::uint8_t bytes[2] = {0x11, 0x22};
        // The exit status carries a failed open or a short write back to the parent. Ending closes
        // the pipe, which lets the reader see the end of the responses.
        bool ok = fd >= 0 && ::write(fd, bytes, 2) == 2;
        ::_exit(ok ? 0 : 1);
    }
    BoardLink link;
    // A long limit, so that a slow machine does not turn a late writer into a failure.
    link.responseWriterWaitMs = 60000;
    link.startSimulation();
    // Read in order by the braced list: 11 and 22 come through the pipe, and the third read meets
    // its end and gives 3.
    std::uint8_t got[3] = {link.readByteAt(0), link.readByteAt(1), link.readByteAt(2)};
    link.shutDown();
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Zero means that the writer exited normally with code 0, so both bytes were delivered.
    EXPECT_EQ(0, status);
    EXPECT_EQ("11 22 03", bytesOf(got, 3));
}

// A vorn.out that is there but cannot be read is said, not taken for a missing one.
TEST_F(Simulation, AResponseFileThatCannotBeReadEndsTheSwitch) {
    // A directory exists under the name and can even be opened for reading on Linux, but reading
    // bytes from it fails. The switch must end the run instead of answering later reads with 3.
    std::filesystem::create_directory("vorn.out");
    EXPECT_EXIT(
        {
            quietChild();
            BoardLink link;
            link.startSimulation();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "Nie mozna czytac pliku vorn.out: to jest katalog, nie plik\nBlad podczas");
}

}  // namespace
}  // namespace vorn::test
