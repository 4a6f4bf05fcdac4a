// Analyzer captures as waveforms. Captures made here (every data width, with and without
// run-length coding) go through vorn-la2vcd and are read back by readers written without our
// code: sigrok-cli's VCD input (libsigrok) and GTKWave's vcd2fst, whose FST we turn back into
// text with fst2vcd. Each must give exactly the samples the capture holds. la_read NAME.vcd on
// the board model must write the same file as vorn-la2vcd does from la_read's data file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cores/LaVcdWriter.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

std::uint64_t mask(int bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1u; }

// Runs a shell command; its standard output, and its exit status in status.
std::string capture(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

// A capture of our own: registers, the samples it stands for, and its sample memory.
struct Capture {
    std::vector<std::uint8_t> bytes;      // 48 register bytes, then the sample memory
    std::vector<std::uint64_t> expected;  // one value per sample clock
    int probes = 0;
};

void putPair(std::vector<std::uint8_t>& r, std::size_t offset, std::uint64_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        r[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
        r[offset + 8 + i] = static_cast<std::uint8_t>(v >> (8 * i + 32));
    }
}

// Runs of random values (some equal to the one before), one word per sample without
// run-length coding; with it a value word, then a count word (top bit set) for the repeats.
Capture makeCapture(int width, bool useRlc, std::uint8_t ctrCed, unsigned seed) {
    Capture c;
    std::vector<std::uint8_t> r(kLaRegisterBytes, 0);
    r[0] = 'J';
    r[1] = static_cast<std::uint8_t>(9 | (useRlc ? 0x20 : 0));
    r[2] = static_cast<std::uint8_t>(width - 1);
    r[3] = 15;
    r[4] = 7;
    r[10] = ctrCed;
    putPair(r, 16, 0x1234);
    putPair(r, 20, 0xFFFF);
    const bool rlc = useRlc && (ctrCed & 0x20) == 0;
    c.probes = rlc ? width - 1 : width;
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> words;
    std::uint64_t value = 0;
    for (int run = 0; run < 60; ++run) {
        if (random() % 5 != 0 || run == 0) value = random() & mask(c.probes);
        std::uint64_t length = 1 + random() % 4;
        if (run == 30) length = 700;  // a long stretch: one count word
        for (std::uint64_t i = 0; i < length; ++i) c.expected.push_back(value);
        if (!rlc) {
            for (std::uint64_t i = 0; i < length; ++i) words.push_back(value);
        } else {
            words.push_back(value);
            // A count holds width - 1 bits: a long run takes several count words.
            for (std::uint64_t left = length - 1; left > 0;) {
                const std::uint64_t n = std::min(left, mask(width - 1));
                words.push_back((std::uint64_t{1} << (width - 1)) | n);
                left -= n;
            }
        }
    }
    c.bytes = r;
    for (std::uint64_t w : words) {
        for (int b = 0; b < width / 8; ++b) c.bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    }
    return c;
}

std::string hexText(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        s += pair;
        s += (i % 16 == 15) ? "\r\n" : " ";
    }
    return s;
}

// sigrok-cli's CSV: one row per sample, the data bits first (d0 in the first column).
std::vector<std::uint64_t> samplesFromSigrokCsv(const std::string& csv, int probes, std::vector<int>& trigger) {
    std::vector<std::uint64_t> samples;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || (line[0] != '0' && line[0] != '1')) continue;
        std::uint64_t v = 0;
        int column = 0;
        std::vector<int> fields;
        for (char ch : line) {
            if (ch == '0' || ch == '1') fields.push_back(ch - '0');
        }
        for (column = 0; column < probes && column < static_cast<int>(fields.size()); ++column) {
            v |= static_cast<std::uint64_t>(fields[column]) << column;
        }
        samples.push_back(v);
        trigger.push_back(fields.empty() ? -1 : fields.back());
    }
    return samples;
}

// The text VCD that fst2vcd writes back: the bus and the bits, each expanded to one value per
// time unit up to the last time stamp.
struct Waves {
    std::vector<std::uint64_t> bus;
    std::vector<std::uint64_t> bits;
};

Waves wavesFromVcd(const std::string& vcd, int probes) {
    std::map<std::string, std::string> names;  // identifier -> name
    std::istringstream in(vcd);
    std::string line;
    std::uint64_t bus = 0, bits = 0;
    std::uint64_t time = 0;
    Waves w;
    bool body = false;
    auto fillTo = [&](std::uint64_t t) {
        while (w.bus.size() < t) {
            w.bus.push_back(bus);
            w.bits.push_back(bits);
        }
    };
    while (std::getline(in, line)) {
        if (!body) {
            if (line.rfind("$var", 0) == 0) {
                std::istringstream f(line);
                std::string var, type, size, id, name;
                f >> var >> type >> size >> id >> name;
                names[id] = name;
            }
            if (line.find("$enddefinitions") != std::string::npos) body = true;
            continue;
        }
        if (line.empty() || line[0] == '$') continue;
        if (line[0] == '#') {
            time = std::stoull(line.substr(1));
            fillTo(time);
            continue;
        }
        if (line[0] == 'b') {
            const std::size_t blank = line.find(' ');
            if (names[line.substr(blank + 1)] == "data") bus = std::stoull(line.substr(1, blank - 1), nullptr, 2);
            continue;
        }
        const std::string name = names[line.substr(1)];
        if (name.size() > 1 && name[0] == 'd' && name != "data") {
            const int bit = std::stoi(name.substr(1));
            if (bit < probes) {
                if (line[0] == '1') bits |= std::uint64_t{1} << bit;
                if (line[0] == '0') bits &= ~(std::uint64_t{1} << bit);
            }
        }
    }
    return w;
}

class LaVcdReadBack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.made()); }

    // vorn-la2vcd on a capture file; returns the VCD's path.
    std::string convert(const std::string& capture, const std::string& options) {
        const std::string out = tmp_.path(capture + ".vcd");
        int status = 0;
        const std::string log = ::vorn::capture(std::string(VORN_LA2VCD_BINARY) + " " + options + " -o '" + out +
                                                    "' '" + tmp_.path(capture) + "' 2>&1",
                                                status);
        EXPECT_EQ(status, 0) << log;
        return out;
    }

    test::TempDir tmp_{"vorn-la-vcd"};
};

struct ReadBackCase {
    int width;
    bool useRlc;
    std::uint8_t ctrCed;
    bool hexForm;
};

constexpr ReadBackCase kReadBackCases[] = {
    {8, false, 0x00, false},  {16, false, 0x00, true}, {32, false, 0x00, false}, {64, false, 0x00, false},
    {8, true, 0x00, false},   {16, true, 0x00, false}, {32, true, 0x00, true},   {64, true, 0x00, false},
    {16, true, 0x20, false},  // a core with run-length coding, switched off by not_RLC
};

TEST_F(LaVcdReadBack, SigrokAndGtkwaveGiveTheCapturedSamples) {
    int status = 0;
    const std::string sigrokVersion = capture("sigrok-cli --version 2>&1", status);
    ASSERT_EQ(status, 0) << "sigrok-cli is needed (Debian package sigrok-cli): " << sigrokVersion;
    (void)capture("vcd2fst --help >/dev/null 2>&1; command -v vcd2fst fst2vcd", status);
    ASSERT_EQ(status, 0) << "vcd2fst and fst2vcd are needed (Debian package gtkwave)";

    unsigned seed = 1;
    for (const ReadBackCase& k : kReadBackCases) {
        SCOPED_TRACE("data_width " + std::to_string(k.width) + (k.useRlc ? " use_rlc" : "") + " ctr_ced " +
                     std::to_string(k.ctrCed) + (k.hexForm ? " hex text" : " binary"));
        const Capture c = makeCapture(k.width, k.useRlc, k.ctrCed, seed++);
        const std::string name = "cap" + std::to_string(seed) + (k.hexForm ? ".hex" : ".bin");
        if (k.hexForm) {
            tmp_.put(name, hexText(c.bytes));
        } else {
            tmp_.put(name, std::string(c.bytes.begin(), c.bytes.end()));
        }

        // libsigrok 0.5 reads the 1-bit form.
        const std::string bitsVcd = convert(name, "--form bits");
        std::vector<int> trigger;
        const std::string csv = capture("sigrok-cli -I vcd -i '" + bitsVcd + "' -O csv 2>&1", status);
        ASSERT_EQ(status, 0) << csv;
        const std::vector<std::uint64_t> fromSigrok = samplesFromSigrokCsv(csv, c.probes, trigger);
        EXPECT_EQ(fromSigrok, c.expected) << csv.substr(0, 400);
        ASSERT_FALSE(trigger.empty());
        EXPECT_EQ(trigger[0], 1);
        EXPECT_EQ(std::count(trigger.begin(), trigger.end(), 1), 1) << "the trigger marks sample 0 only";

        // GTKWave's converter reads the bus and the bits; both must agree with the capture.
        const std::string busVcd = convert(name, "");
        const std::string fst = busVcd + ".fst";
        const std::string log = capture("vcd2fst '" + busVcd + "' '" + fst + "' 2>&1", status);
        ASSERT_EQ(status, 0) << log;
        const std::string back = capture("fst2vcd '" + fst + "' 2>&1", status);
        ASSERT_EQ(status, 0) << back.substr(0, 400);
        const Waves waves = wavesFromVcd(back, c.probes);
        EXPECT_EQ(waves.bus, c.expected);
        EXPECT_EQ(waves.bits, c.expected);
    }
}

// The sample clock sets the timescale and the step: the coarsest unit that holds the period.
TEST(LaVcdWriter, SampleClockGivesTimescaleAndStep) {
    struct Row {
        const char* clock;
        const char* timescale;
        const char* secondStamp;
    };
    const Row rows[] = {
        {"", "$timescale 1 ns $end", "#1\n"},        {"50M", "$timescale 10 ns $end", "#2\n"},
        {"1000", "$timescale 1 ms $end", "#1\n"},    {"3", "$timescale 1 fs $end", "#333333333333333\n"},
        {"125k", "$timescale 1 us $end", "#8\n"},
    };
    std::vector<std::uint8_t> regs(kLaRegisterBytes, 0);
    regs[0] = 'J';
    regs[2] = 7;
    bool valid = false;
    const LaCaptureLayout layout = layoutFromRegisters(regs.data(), valid);
    ASSERT_TRUE(valid);
    const std::uint8_t samples[3] = {1, 2, 3};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clock);
        VcdSettings settings;
        if (*row.clock != '\0') {
            ASSERT_TRUE(parseSampleClock(row.clock, settings.sampleClockHz));
        }
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::string reason;
        ASSERT_TRUE(writeLaVcd(f, layout, samples, sizeof samples, settings, reason)) << reason;
        std::rewind(f);
        std::string text(1 << 14, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        EXPECT_NE(text.find(row.timescale), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\n") + row.secondStamp), std::string::npos) << text;
    }
    std::uint64_t hz = 0;
    for (const char* bad : {"0", "-5", "12x", "", "1G5", "2000000000000000"}) {
        EXPECT_FALSE(parseSampleClock(bad, hz)) << bad;
    }
}

// Register pairs wider than 32 bits: the high word of each lies eight bytes above its low word,
// and the header shows the values as wide as the trigger and CE fields.
TEST(LaVcdWriter, WideRegisterPairsInTheHeader) {
    std::vector<std::uint8_t> regs(kLaRegisterBytes, 0);
    regs[0] = 'J';
    regs[2] = 7;   // 8-bit samples
    regs[3] = 63;  // a 64-bit trigger
    regs[4] = 39;  // a 40-bit CE field
    const std::uint8_t pairs[][4] = {
        {0x67, 0x45, 0x23, 0x01}, {0x10, 0x32, 0x54, 0x76},  // 16: trigger value, 20: its care (low words)
        {0xEF, 0xCD, 0xAB, 0x89}, {0x98, 0xBA, 0xDC, 0xFE},  // 24, 28: their high words
        {0x44, 0x33, 0x22, 0x11}, {0xBE, 0xBA, 0xFE, 0xCA},  // 32: CE value, 36: its care
        {0xA5, 0x00, 0x00, 0x00}, {0x5A, 0x00, 0x00, 0x00},  // 40, 44: their high words
    };
    for (std::size_t p = 0; p < 8; ++p) std::copy(pairs[p], pairs[p] + 4, regs.begin() + static_cast<std::ptrdiff_t>(16 + 4 * p));
    bool valid = false;
    const LaCaptureLayout layout = layoutFromRegisters(regs.data(), valid);
    ASSERT_TRUE(valid);
    EXPECT_EQ(layout.triggerValue, 0x89ABCDEF01234567u);
    EXPECT_EQ(layout.triggerCare, 0xFEDCBA9876543210u);
    EXPECT_EQ(layout.ceValue, 0xA511223344u);
    EXPECT_EQ(layout.ceCare, 0x5ACAFEBABEu);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::uint8_t samples[2] = {1, 2};
    std::string reason;
    ASSERT_TRUE(writeLaVcd(f, layout, samples, sizeof samples, VcdSettings{}, reason)) << reason;
    std::rewind(f);
    std::string text(1 << 14, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    EXPECT_NE(text.find("  trigger value= 89ABCDEF01234567, care= FEDCBA9876543210\n  CE value= A511223344, care= 5ACAFEBABE\n"),
              std::string::npos)
        << text;
}

// A count word before any value leaves the data unknown until the first value; counts that
// pass 64 bits of time are refused with a reason, not wrapped.
TEST(LaVcdWriter, RunLengthEdges) {
    std::vector<std::uint8_t> regs(kLaRegisterBytes, 0);
    regs[0] = 'J';
    regs[1] = 0x20 | 4;
    regs[2] = 7;
    bool valid = false;
    const LaCaptureLayout layout = layoutFromRegisters(regs.data(), valid);
    ASSERT_TRUE(valid && layout.rlcActive());
    auto write = [&](const std::vector<std::uint8_t>& samples, std::string& text, std::string& reason) {
        std::FILE* f = std::tmpfile();
        VcdSettings settings;
        settings.form = VcdForm::bitsOnly;
        const bool ok = writeLaVcd(f, layout, samples.data(), samples.size(), settings, reason);
        std::rewind(f);
        text.assign(1 << 14, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        return ok;
    };
    std::string text, reason;
    ASSERT_TRUE(write({0x83, 0x05}, text, reason)) << reason;
    const std::string body = text.substr(text.find("$enddefinitions"));
    EXPECT_NE(body.find("x!\n"), std::string::npos) << body;       // d0 unknown at first
    EXPECT_NE(body.find("#3\n1!\n"), std::string::npos) << body;   // 05 at sample 3
    EXPECT_NE(body.find("#4\n"), std::string::npos) << body;        // one sample long

    std::vector<std::uint8_t> wide(kLaRegisterBytes, 0);
    wide[0] = 'J';
    wide[1] = 0x20 | 4;
    wide[2] = 63;
    const LaCaptureLayout wideLayout = layoutFromRegisters(wide.data(), valid);
    std::vector<std::uint8_t> huge;
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 8; ++b) huge.push_back(0xFF);
    }
    std::FILE* f = std::tmpfile();
    VcdSettings settings;
    reason.clear();
    EXPECT_FALSE(writeLaVcd(f, wideLayout, huge.data(), huge.size(), settings, reason));
    EXPECT_NE(reason.find("64 bit"), std::string::npos) << reason;
    std::fclose(f);
}

// la_read NAME.vcd on the model writes what vorn-la2vcd makes of la_read's data file, and a
// name of any other ending still gets the data file.
TEST(LaReadVcd, SameFileAsTheCompanionFromTheDataFile) {
    test::TempDir tmp("vorn-la-read-vcd");
    ASSERT_TRUE(tmp.made());
    tmp.put("s.txt",
            "la_baseadr 80_0000\nla_tvalue 1234\nla_tcare FFFF\nla_cecare 3\nla_cevalue 3\nla_cectr 5\n"
            "la_start 1\nla_read cap.bin\nla_read cap.VCD\nla_read capvcd.hex\n");
    int status = 0;
    const std::string run = capture("cd '" + tmp.dir().string() + "' && " + VORN_BINARY +
                                        " --port model:xsv300,la-memwidth=5,la-datawidth=32 --la-clock 20M s.txt 2>&1",
                                    status);
    ASSERT_EQ(status, 0) << run;
    const std::string log = capture(std::string(VORN_LA2VCD_BINARY) + " --clock 20M -o '" + tmp.path("two.vcd") + "' '" +
                                        tmp.path("cap.bin") + "' 2>&1",
                                    status);
    ASSERT_EQ(status, 0) << log;
    const std::string vcd = tmp.get("cap.VCD");
    EXPECT_EQ(vcd, tmp.get("two.vcd"));
    EXPECT_NE(vcd.find("$timescale 10 ns $end"), std::string::npos);
    EXPECT_NE(vcd.find("$var wire 32 ! data [31:0] $end"), std::string::npos) << vcd.substr(0, 800);
    // CE_Data gating with active_low: the cared bits show the inputs' levels, the rest unknown.
    EXPECT_NE(vcd.find("\n0B\n0C\nxD\n"), std::string::npos) << vcd.substr(0, 1500);
    EXPECT_EQ(tmp.get("capvcd.hex").substr(0, 3), "4a ");  // not a .vcd name: hex text as before

    // The model's samples are a counter from the trigger value: read back through GTKWave.
    const std::string back = capture("vcd2fst '" + tmp.path("cap.VCD") + "' '" + tmp.path("cap.fst") + "' >/dev/null 2>&1 && fst2vcd '" +
                                         tmp.path("cap.fst") + "'",
                                     status);
    ASSERT_EQ(status, 0);
    const Waves waves = wavesFromVcd(back, 32);
    ASSERT_EQ(waves.bus.size(), 32u * 5u);  // 32 samples of 50 ns, in steps of 10 ns
    for (std::size_t s = 0; s < 32; ++s) EXPECT_EQ(waves.bus[5 * s], 0x1234u + s) << s;
}

TEST(LaReadVcd, BadSettingsAreUsageErrors) {
    for (const char* args : {"--la-clock 0", "--la-clock fast", "--la-vcd wide", "--la-clock"}) {
        int status = 0;
        const std::string out = capture(std::string(VORN_BINARY) + " " + args + " none.txt 2>&1 </dev/null", status);
        EXPECT_EQ(status, 2) << args << ": " << out;
    }
    int status = 0;
    const std::string out = capture(std::string(VORN_LA2VCD_BINARY) + " --form wide x.bin 2>&1", status);
    EXPECT_EQ(status, 2) << out;
    const std::string missing = capture(std::string(VORN_LA2VCD_BINARY) + " /nonexistent/cap.bin 2>&1", status);
    EXPECT_EQ(status, 1) << missing;
}

}  // namespace
}  // namespace vorn
