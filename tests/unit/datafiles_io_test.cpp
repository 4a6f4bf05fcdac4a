// readDataFile and writeDataFile on real files in a temporary folder: the written layout,
// the lenient reading of hex text, requested lengths and their limit, append, and the
// failures (missing files, a full disk, a read error, a file too large to take whole).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "tests/unit/HexTextReference.h"
#include "tests/unit/TempDir.h"
#include "datafiles/DataFileReader.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// In a death test's child: the console goes to stderr, where the test looks for it, and the
// key wait of a fatal error finds the end of its input at once.
void consoleToStderr() {
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);  // the console alone on stderr
}

#define EXPECT_FATAL(statement, pattern)                                                            \
    do {                                                                                            \
        outFlush();                                                                                 \
        EXPECT_EXIT(                                                                                \
            {                                                                                       \
                consoleToStderr();                                                                  \
                statement;                                                                          \
            },                                                                                      \
            ::testing::ExitedWithCode(255), pattern);                                               \
    } while (0)

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.made()); }

    std::string path(const std::string& name) const { return tmp_.path(name); }
    void put(const std::string& name, const std::string& content) const { tmp_.put(name, content); }
    std::string get(const std::string& name) const { return tmp_.get(name); }

    // Reads through the runner, returning the bytes and what was printed meanwhile.
    Bytes read(const std::string& name, std::int32_t requested, std::string* printed = nullptr) {
        outFlush();
        ::testing::internal::CaptureStdout();
        std::int32_t length = requested;
        DataBuffer data = runner_.readDataFile(path(name).c_str(), length);
        outFlush();
        std::string text = ::testing::internal::GetCapturedStdout();
        if (printed != nullptr) *printed = text;
        EXPECT_NE(data, nullptr);
        return Bytes(data.get(), data.get() + length);
    }
    // fileconv through the runner, returning what was printed.
    std::string convert(const std::string& source, const std::string& destination) {
        outFlush();
        ::testing::internal::CaptureStdout();
        runner_.convertDataFile(path(source).c_str(), path(destination).c_str());
        outFlush();
        return ::testing::internal::GetCapturedStdout();
    }
    std::string convertEcho(const std::string& source, const std::string& destination) const {
        return "\tfileconv " + path(source) + " -> " + path(destination) + "\n";
    }
    void write(const std::string& name, const Bytes& data, bool append = false) {
        runner_.appendOutput = append;
        runner_.writeDataFile(path(name).c_str(), data.data(), static_cast<std::int32_t>(data.size()));
        runner_.appendOutput = false;
    }

    test::TempDir tmp_{"vorn-datafiles"};
    ScriptRunner runner_;
};

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return b;
}

// The written layout, built here independently: lower-case pairs, 16 a line, CR LF after each.
std::string referenceHexText(const Bytes& data) {
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
        text += (i % 16 == 15 || i + 1 == data.size()) ? "\r\n" : " ";
    }
    return text;
}

TEST_F(DataFileTest, HexTextLayoutByLength) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 18u, 32u, 33u, 1000u}) {
        Bytes data = counting(n);
        write("a.hex", data);
        EXPECT_EQ(get("a.hex"), referenceHexText(data)) << n << " bytes";
        EXPECT_EQ(read("a.hex", 0), data) << n << " bytes";
    }
    write("b.hex", {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                    0x10, 0x11});
    EXPECT_EQ(get("b.hex"), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n10 11\r\n");
}

TEST_F(DataFileTest, BinaryIsTheBytesThemselves) {
    Bytes data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
    // .Hex and .hx are not hex text; 0x1A and CR LF pass through untouched.
    for (const char* name : {"a.bin", "a.Hex", "a.hx", "noext"}) {
        write(name, data);
        EXPECT_EQ(get(name), std::string(data.begin(), data.end())) << name;
        EXPECT_EQ(read(name, 0), data) << name;
    }
}

struct LenientCase {
    const char* what;
    std::string text;
    Bytes bytes;
    bool warning;
};

TEST_F(DataFileTest, HexTextIsReadLeniently) {
    const LenientCase cases[] = {
        {"own layout", "00 0a ff\r\n10\r\n", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"upper case", "00 0A FF\r\n10\r\n", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"tabs", "00\t0a\tff\t10", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"commas", "00,0a, ff,10,", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"LF only", "00 0a\nff\n10\n", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"no separators", "000aff10", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"pairs across blanks and line ends", "0 0\r\n0a f\nf1 0", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"other letters and high bytes", "0x00 g0a h\x80\xffz ff", {0x00, 0x00, 0xAF}, true},
        {"odd digits", "a b c", {0xAB}, true},
        {"Ctrl-Z ends the data", "00 0a\x1a ff 10", {0x00, 0x0A}, false},
        {"odd digit before Ctrl-Z", "00 a\x1a" "b", {0x00}, true},
        {"empty", "", {}, false},
        {"separators only", " \r\n\t,", {}, false},
        {"no line end at the end", "00 0a ff\r\n10", {0x00, 0x0A, 0xFF, 0x10}, false},
        {"CR-only lines", "00 0a\rff 10\r", {0x00, 0x0A, 0xFF, 0x10}, false},
    };
    const std::string warning = "Uwaga: Nieparzysta liczba znakow hex w pliku\n";
    for (const LenientCase& c : cases) {
        put("in.hex", c.text);
        std::string printed;
        EXPECT_EQ(read("in.hex", 0, &printed), c.bytes) << c.what;
        EXPECT_EQ(printed, c.warning ? warning : "") << c.what;
        // fileconv into a binary file, which goes in pieces: the same bytes and warning.
        EXPECT_EQ(convert("in.hex", "out.bin"), convertEcho("in.hex", "out.bin") + (c.warning ? warning : "")) << c.what;
        EXPECT_EQ(get("out.bin"), std::string(c.bytes.begin(), c.bytes.end())) << c.what;
    }
}

TEST_F(DataFileTest, HexTextIntoBinaryInPiecesAgreesWithThePlainRule) {
    // Files of up to several reading pieces: written lines among junk, odd digit counts,
    // CR-only lines, lines far longer than a piece, now and then a Ctrl-Z, with or without a
    // line end at the end.
    std::mt19937 generator(1618);
    const std::string junk = "0123456789abcdefABCDEF \t,;xZ\r\n\x80";
    for (int round = 0; round < 12; ++round) {
        std::string text;
        const std::size_t target = round == 0 ? 0 : generator() % 900000;
        while (text.size() < target) {
            char line[64];
            for (int k = 0; k < 16; ++k) std::snprintf(line + 3 * k, 4, "%02x%c", static_cast<unsigned>(generator() & 0xFF), k < 15 ? ' ' : '\r');
            std::string l(line, 48);
            l += '\n';
            switch (generator() % 40) {
                case 0: l.erase(generator() % 47, 1); break;  // an odd digit count
                case 1: l.erase(l.size() - 1, 1); break;      // CR only
                case 2: l = std::string(300000, 'a') + l; break;
                case 3: for (int k = 0; k < 4; ++k) l[generator() % l.size()] = junk[generator() % junk.size()]; break;
                default: break;
            }
            text += l;
        }
        if (!text.empty() && generator() % 2 == 0) text.resize(text.size() - 1 - generator() % 40);
        if (!text.empty() && generator() % 6 == 0) text[generator() % text.size()] = '\x1a';
        put("in.hex", text);
        bool leftOver = false;
        const Bytes want = test::referenceDecode(text, static_cast<std::int32_t>(text.size() / 2), leftOver);
        const bool full = want.size() >= text.size() / 2;
        const std::string printed = convert("in.hex", "out.bin");
        ASSERT_EQ(get("out.bin"), std::string(want.begin(), want.end())) << "round " << round << ", " << text.size() << " characters";
        EXPECT_EQ(printed, convertEcho("in.hex", "out.bin") + (leftOver && !full ? "Uwaga: Nieparzysta liczba znakow hex w pliku\n" : ""))
            << "round " << round;
    }
}

TEST_F(DataFileTest, ASourceCutShorterDuringTheConversionIsReadAsItNowIs) {
    // Another process empties the source part way (here the hook, right after the first piece
    // is decoded and written): the conversion goes on with what the file now holds and ends as
    // usual, with the bytes read until then.
    const Bytes data = counting(4 << 20);
    write("big.hex", data);
    struct Cut {
        std::string source;
        std::string temporary;  // the destination's temporary file, seen with data in it
        int pieces = 0;
    } cut{path("big.hex"), "", 0};
    datafiles::setPieceReadHookForTest(
        [](void* context) {
            auto& c = *static_cast<Cut*>(context);
            if (c.pieces++ != 0) return;
            for (const std::string& name : folderNames(fs::path(c.source).parent_path())) {
                std::error_code error;
                if (name.rfind(".out.bin.vorn-", 0) == 0 && fs::file_size(fs::path(c.source).parent_path() / name, error) > 0 && !error) {
                    c.temporary = name;
                }
            }
            fs::resize_file(c.source, 0);
        },
        &cut);
    convert("big.hex", "out.bin");
    datafiles::setPieceReadHookForTest(nullptr, nullptr);
    ASSERT_EQ(cut.pieces, 1) << "the conversion read on after the source was emptied";
    EXPECT_NE(cut.temporary, "") << "the first piece went somewhere else than a file beside out.bin";
    const std::string out = get("out.bin");
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), data.size());
    EXPECT_EQ(out, std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(out.size())));
    EXPECT_EQ(fs::file_size(path("big.hex")), 0u);
}

TEST_F(DataFileTest, ConversionIntoASecondLinkOfTheSourceReadsTheSourceWhole) {
    // The destination is written in place (it has two links), and it is the source itself:
    // the source must be read before it is emptied, in both directions.
    const Bytes data = counting(5000);
    write("a.hex", data);
    fs::create_hard_link(path("a.hex"), path("b.bin"));
    convert("a.hex", "b.bin");
    EXPECT_EQ(get("b.bin"), std::string(data.begin(), data.end()));
    write("c.bin", data);
    fs::create_hard_link(path("c.bin"), path("d.hex"));
    convert("c.bin", "d.hex");
    EXPECT_EQ(get("d.hex"), referenceHexText(data));
}

TEST_F(DataFileTest, RequestedLengths) {
    Bytes data = counting(100);
    write("d.bin", data);
    write("d.hex", data);
    // Longer than the file: what the file holds; shorter: the first bytes.
    EXPECT_EQ(read("d.bin", 1000), data);
    EXPECT_EQ(read("d.hex", 1000), data);
    EXPECT_EQ(read("d.bin", 10), Bytes(data.begin(), data.begin() + 10));
    std::string printed;
    put("odd.hex", "11 22 33 4");
    EXPECT_EQ(read("odd.hex", 3, &printed), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(printed, "") << "stopping at the capacity is no odd-digit case";
    EXPECT_EQ(read("odd.hex", 4, &printed), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(printed, "Uwaga: Nieparzysta liczba znakow hex w pliku\n");
}

TEST_F(DataFileTest, TwoMegabyteLimitOnRequestedLengths) {
    Bytes big = counting(kMaxRequestedLength + 10);
    write("big.bin", big);
    EXPECT_EQ(read("big.bin", kMaxRequestedLength), Bytes(big.begin(), big.begin() + kMaxRequestedLength));
    // A whole-file read has no limit.
    EXPECT_EQ(read("big.bin", 0), big);
    std::string name = path("big.bin");
    EXPECT_FATAL(
        {
            std::int32_t length = kMaxRequestedLength + 1;
            runner_.readDataFile(name.c_str(), length);
        },
        "^Rozmiar do odczytu: 200001 \\[hex\\] > 2MB\nBledna instrukcja w uruchomionym skrypcie\n");
    // Checked before the file is opened: a missing file gives the same message.
    std::string missing = path("missing.hex");
    EXPECT_FATAL(
        {
            std::int32_t length = 0x7FFFFFFF;
            runner_.readDataFile(missing.c_str(), length);
        },
        "^Rozmiar do odczytu: 7FFFFFFF \\[hex\\] > 2MB\n");
}

TEST_F(DataFileTest, BinaryIntoHexTextInPiecesGivesTheWrittenLayout) {
    // fileconv from binary into a new hex-text file goes piece by piece: the same bytes as a
    // write of the whole block, across piece boundaries and for an empty file, also over an
    // existing file; appending or any other pair of forms is left to the whole-file way.
    const std::size_t piece = 4096 * 16;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                          piece - 1, piece, piece + 1, 3 * piece + 21}) {
        const Bytes data = counting(n);
        write("src.bin", data);
        put("out.hex", "old content");
        ASSERT_TRUE(runner_.copyBinaryIntoHexText(path("src.bin").c_str(), path("out.hex").c_str())) << n;
        EXPECT_EQ(get("out.hex"), referenceHexText(data)) << n << " bytes";
    }
    runner_.appendOutput = true;
    EXPECT_FALSE(runner_.copyBinaryIntoHexText(path("src.bin").c_str(), path("out.hex").c_str()));
    runner_.appendOutput = false;
    EXPECT_FALSE(runner_.copyBinaryIntoHexText(path("out.hex").c_str(), path("x.hex").c_str()));
    EXPECT_FALSE(runner_.copyBinaryIntoHexText(path("src.bin").c_str(), path("x.bin").c_str()));
    EXPECT_FALSE(fs::exists(path("x.hex")));
    EXPECT_FALSE(fs::exists(path("x.bin")));
    EXPECT_FATAL(runner_.copyBinaryIntoHexText(path("missing.bin").c_str(), path("out.hex").c_str()), "missing.bin");
    // A source that fails part-way (a folder reports a size, then fails the read) ends the
    // run with the reason and leaves the file being replaced as it was.
    fs::create_directory(path("folder.bin"));
    put("folder.bin/x", "x");
    put("out.hex", "old content");
    const std::string folder = path("folder.bin");
    EXPECT_FATAL(runner_.copyBinaryIntoHexText(folder.c_str(), path("out.hex").c_str()),
                 "^Blad odczytu pliku " + folder + ": to jest katalog, nie plik\n");
    EXPECT_EQ(get("out.hex"), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path("")), fs::directory_iterator()), 3) << "a leftover replacement";
}

TEST_F(DataFileTest, AppendAddsAtTheEnd) {
    write("a.bin", {1, 2, 3});
    write("a.bin", {4, 5}, true);
    EXPECT_EQ(read("a.bin", 0), (Bytes{1, 2, 3, 4, 5}));
    write("a.bin", {9}, false);
    EXPECT_EQ(read("a.bin", 0), Bytes{9});

    Bytes first = counting(18);
    write("a.hex", first);
    write("a.hex", {0xAB, 0xCD}, true);
    EXPECT_EQ(get("a.hex"), referenceHexText(first) + "ab cd\r\n") << "an appended block starts on a new line";

    // Nothing to write: with append the file stays as it was, without it is emptied.
    std::string before = get("a.hex");
    write("a.hex", {}, true);
    EXPECT_EQ(get("a.hex"), before);
    write("a.hex", {}, false);
    EXPECT_TRUE(fs::exists(path("a.hex")));
    EXPECT_EQ(get("a.hex"), "");
    // A missing file is created in both modes.
    write("new1.bin", {7}, true);
    write("new2.hex", {}, false);
    EXPECT_EQ(get("new1.bin"), "\x07");
    EXPECT_TRUE(fs::exists(path("new2.hex")));
}

TEST_F(DataFileTest, FilesThatCannotBeOpened) {
    std::string missing = path("missing.bin");
    EXPECT_FATAL(
        {
            std::int32_t length = 0;
            runner_.readDataFile(missing.c_str(), length);
        },
        "^Nie moze otworzyc pliku: " + missing + "\nBlad podczas wykonywania skryptu\n");
    std::string uncreatable = path("no/such/dir/out.hex");
    EXPECT_FATAL(write("no/such/dir/out.hex", {1}), "^Nie moze otworzyc pliku: " + uncreatable + "\n");
    EXPECT_FATAL(
        {
            std::int32_t length = 0;
            runner_.readDataFile(nullptr, length);
        },
        "^Bledna instrukcja w uruchomionym skrypcie\n");
    EXPECT_FATAL(runner_.writeDataFile(nullptr, nullptr, 0),
                 "^Nie podano nazwy pliku lub podano ja w zlym miejscu\nBledna instrukcja w uruchomionym skrypcie\n");
}

TEST_F(DataFileTest, AFullDiskEndsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", path("full.hex"));
    fs::create_symlink("/dev/full", path("full.bin"));
    Bytes data = counting(100);
    // Small writes stay in the stream buffer; the failure shows when it is flushed.
    EXPECT_FATAL(write("full.bin", data), "^Blad zapisu pliku .*full.bin: brak miejsca na dysku\n");
    EXPECT_FATAL(write("full.hex", data), "^Blad zapisu pliku .*full.hex: brak miejsca na dysku\n");
    EXPECT_FATAL(write("full.hex", data, true), "^Blad zapisu pliku .*full.hex: brak miejsca na dysku\n");
    EXPECT_FATAL(write("full.bin", counting(1 << 20)), "^Blad zapisu pliku .*full.bin: brak miejsca na dysku\n");
}

TEST_F(DataFileTest, AReadErrorAfterOpeningEndsTheRun) {
    // A folder opens for reading on this system, reports a size, and fails the read itself.
    fs::create_directory(path("folder.bin"));
    fs::create_directory(path("folder.hex"));
    put("folder.bin/x", "x");
    put("folder.hex/x", "x");
    std::string bin = path("folder.bin");
    std::string hex = path("folder.hex");
    EXPECT_FATAL(
        {
            std::int32_t length = 0;
            runner_.readDataFile(bin.c_str(), length);
        },
        "^Blad odczytu pliku " + bin + ": to jest katalog, nie plik\n");
    EXPECT_FATAL(
        {
            std::int32_t length = 16;
            runner_.readDataFile(hex.c_str(), length);
        },
        "^Blad odczytu pliku " + hex + ": to jest katalog, nie plik\n");
}

TEST_F(DataFileTest, FilesTooLargeToTakeWholeAreRefused) {
    // Sparse files behind a short start: no disk space is used.
    Bytes start = counting(64);
    write("huge.bin", start);
    write("huge.hex", start);
    for (const char* name : {"huge.bin", "huge.hex"}) {
        fs::resize_file(path(name), 0x80000000ull);
        std::string full = path(name);
        EXPECT_FATAL(
            {
                std::int32_t length = 0;
                runner_.readDataFile(full.c_str(), length);
            },
            "^Plik " + full + " jest za duzy: 2147483648 bajtow \\(dec\\), najwiecej 7FFFFFFF \\[hex\\]\n");
        // Asking for a length reads only the start.
        EXPECT_EQ(read(name, 64), start) << name;
    }
}

TEST_F(DataFileTest, SourcesWithoutASizeAreReadToTheirEnd) {
    // A pipe, a device, a file of /proc: their size shows 0, their content is there all the same.
    const Bytes data = counting(200000);
    const std::string text = referenceHexText(data);
    struct Case {
        const char* name;
        std::string sent;  // what a writer puts into the pipe
        std::int32_t requested;
        Bytes expected;
    };
    const Case cases[] = {
        {"pipe.bin", std::string(data.begin(), data.end()), 0, data},
        {"pipe.hex", text, 0, data},
        {"pipe-part.bin", std::string(data.begin(), data.end()), 1000, Bytes(data.begin(), data.begin() + 1000)},
        {"pipe-part.hex", text, 1000, Bytes(data.begin(), data.begin() + 1000)},
        {"empty.bin", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, ::mkfifo(path(c.name).c_str(), 0600));
        const pid_t writer = ::fork();
        if (writer == 0) {
            const int fd = ::open(path(c.name).c_str(), O_WRONLY);
            std::size_t at = 0;
            while (fd >= 0 && at < c.sent.size()) {
                const ssize_t n = ::write(fd, c.sent.data() + at, c.sent.size() - at);
                if (n <= 0) break;  // the reader took what it wanted and went
                at += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        EXPECT_EQ(c.expected, read(c.name, c.requested));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    // A device and a file of /proc.
    EXPECT_EQ(Bytes(4096, 0), read("/dev/zero", 4096));
    std::ifstream version("/proc/version", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(version), {}};
    ASSERT_FALSE(expected.empty());
    std::int32_t length = 0;
    DataBuffer got = runner_.readDataFile("/proc/version", length);
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(got.get()), static_cast<std::size_t>(length)));
}

TEST_F(DataFileTest, APipeSourceWithoutAWriterWaitsABoundedTime) {
    ASSERT_EQ(0, ::mkfifo(path("nobody.bin").c_str(), 0600));
    const std::string name = path("nobody.bin");
    datafiles::setSourceWriterWaitForTest(200);
    EXPECT_FATAL(
        {
            std::int32_t length = 0;
            runner_.readDataFile(name.c_str(), length);
        },
        "^Nikt nie pisze do potoku " + name + " \\(czekano 200 ms\\)\n");
    datafiles::setSourceWriterWaitForTest(10000);
}

// Replacing a data file on a disk that fills up part way keeps the earlier version whole and
// leaves nothing else behind; a file that was not there stays absent. The disk "fills" at a
// file size limit, in a child whose console goes nowhere.
template <typename Body>
int exitStatusWithSizeLimit(rlim_t limit, Body body) {
    outFlush();
    pid_t child = ::fork();
    if (child == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit r;
        r.rlim_cur = limit;
        r.rlim_max = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
        body();
        std::_Exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DataFileTest, AReplacementThatCannotBeFinishedKeepsTheEarlierFile) {
    const Bytes big = counting(100000);
    struct Case {
        const char* name;
        const char* before;  // nullptr: not there
        bool convert;        // through fileconv from a hex source, as config makes its .cfg
    };
    const Case cases[] = {
        {"old.bin", "earlier binary content", false},
        {"old.hex", "01 02 03\r\n", false},
        {"new.bin", nullptr, false},
        {"new.hex", nullptr, false},
        {"d.cfg", "earlier download file", true},
    };
    write("src.hex", big);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != nullptr) put(c.name, c.before);
        std::vector<std::string> names = folderNames(tmp_.dir());
        std::string target = path(c.name);
        std::string source = path("src.hex");
        int status = exitStatusWithSizeLimit(50000, [&] {
            if (c.convert) {
                runner_.convertDataFile(source.c_str(), target.c_str());
            } else {
                runner_.writeDataFile(target.c_str(), big.data(), static_cast<std::int32_t>(big.size()));
            }
        });
        EXPECT_EQ(255, status);
        EXPECT_EQ(names, folderNames(tmp_.dir()));
        if (c.before != nullptr) {
            EXPECT_EQ(c.before, get(c.name));
            fs::remove(path(c.name));
        }
    }
}

TEST_F(DataFileTest, AWriteFailureInPiecesIsToldAfterTheWarningsOfTheReading) {
    // As when the file is read whole before the destination is written: the odd-digit warning
    // first, then the failed write; nothing is left behind.
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "0a 1b 2c 3d 4e 5f 60 71 82 93 a4 b5 c6 d7 e8 f9\r\n";
    put("odd.hex", text + "7");
    const std::string source = path("odd.hex");
    const std::string target = path("out.bin");
    const std::vector<std::string> names = folderNames(tmp_.dir());
    EXPECT_FATAL(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit r;
            r.rlim_cur = r.rlim_max = 100000;
            ::setrlimit(RLIMIT_FSIZE, &r);
            runner_.convertDataFile(source.c_str(), target.c_str());
        },
        "^\tfileconv " + source + " -> " + target + "\nUwaga: Nieparzysta liczba znakow hex w pliku\nBlad zapisu pliku " +
            target + ": ");
    EXPECT_EQ(names, folderNames(tmp_.dir()));
}

TEST_F(DataFileTest, AReplacedFileKeepsItsPermissionsAndLinks) {
    put("mode.bin", "old");
    fs::permissions(path("mode.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write("mode.bin", {1, 2});
    EXPECT_EQ(get("mode.bin"), std::string("\x01\x02", 2));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(path("mode.bin")).permissions());
    // A symbolic link stays a link; the file it points at gets the content.
    put("real.hex", "old");
    fs::create_symlink("real.hex", path("link.hex"));
    write("link.hex", {0xAB});
    EXPECT_TRUE(fs::is_symlink(path("link.hex")));
    EXPECT_EQ(get("real.hex"), "ab\r\n");
    // A second hard link sees the new content: such a file is written in place.
    put("one.bin", "old");
    fs::create_hard_link(path("one.bin"), path("two.bin"));
    write("one.bin", {7});
    EXPECT_EQ(get("two.bin"), "\x07");
    // A new file gets the permissions the umask allows, as any new file.
    mode_t mask = ::umask(022);
    write("fresh.bin", {1});
    ::umask(mask);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
              fs::status(path("fresh.bin")).permissions());
    EXPECT_EQ((std::vector<std::string>{"fresh.bin", "link.hex", "mode.bin", "one.bin", "real.hex", "two.bin"}),
              folderNames(tmp_.dir()));
}

}  // namespace
}  // namespace vorn
