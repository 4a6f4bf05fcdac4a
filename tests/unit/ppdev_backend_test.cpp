// The ppdev backend run for real against the ppdev shim (a preloaded stand-in for the kernel
// driver with the board model inside): claim and release, one call per register access,
// EPP blocks in a number of calls that does not grow with the block (reads: one per 1 KB
// driver buffer), a silent board that does not hang, the open and claim failures, and whole
// scripts in every kind of port mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/SystemError.h"

extern char** environ;

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct ShimRun {
    int exitCode = -1;
    std::string output;
    std::string errors;  // stderr, when run apart
    std::map<std::string, std::uint64_t> counts;
    std::string lines;  // the shim's log of claim, release, close and control writes
    std::uint64_t operator[](const std::string& key) const {
        auto it = counts.find(key);
        return it == counts.end() ? 0 : it->second;
    }
};

class PpdevShimTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = fs::read_symlink("/proc/self/exe").parent_path();
        shim_ = bin_ / "libvorn_ppdev_shim.so";
        if (!fs::exists(shim_) || !fs::exists(bin_ / "vorn_ppdev_driver")) {
            FAIL() << "the ppdev stand-in is not built next to the tests (tests/ppdev_shim)";
        }
        dir_ = fs::temp_directory_path() /
               ("vorn-ppdev-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        device_ = (dir_ / "parport0").string();
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs a program under the shim in the test's directory.
    // apart: stderr into a file of its own (errors), else into the one pipe with stdout.
    ShimRun run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                bool apart = false) {
        fs::path counts = dir_ / "counts.txt";
        fs::remove(counts);
        env.emplace_back("VORN_SHIM_LINES", (dir_ / "lines.txt").string());
        env.emplace_back("LD_PRELOAD", shim_.string());
        env.emplace_back("VORN_SHIM_DEVICE", device_);
        env.emplace_back("VORN_SHIM_COUNTS", counts.string());
        env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        pid_t child = fork();
        if (child == 0) {
            dup2(pipeFds[1], 1);
            if (apart) {
                const int err = open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(err, 2);
            } else {
                dup2(pipeFds[1], 2);
            }
            close(pipeFds[0]);
            close(pipeFds[1]);
            if (chdir(dir_.c_str()) != 0) _exit(120);
            for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), environ);
            _exit(121);
        }
        close(pipeFds[1]);
        ShimRun r;
        char buf[4096];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ifstream in(counts);
        std::string key;
        std::uint64_t value = 0;
        while (in >> key >> value) r.counts[key] = value;
        std::ifstream lines(dir_ / "lines.txt");
        for (std::string line; std::getline(lines, line);) r.lines += line + " ";
        if (apart) {
            std::ifstream err(dir_ / "stderr.txt");
            r.errors.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        }
        return r;
    }
    ShimRun driver(std::vector<std::string> ops, std::vector<std::pair<std::string, std::string>> env = {}) {
        std::vector<std::string> args{(bin_ / "vorn_ppdev_driver").string(), device_};
        args.insert(args.end(), ops.begin(), ops.end());
        return run(args, std::move(env));
    }

    fs::path bin_, shim_, dir_;
    std::string device_;
};

std::string pattern(std::uint32_t n) {
    std::string s;
    char b[4];
    for (std::uint32_t k = 0; k < n; ++k) {
        std::snprintf(b, sizeof b, k == 0 ? "%02X" : " %02X", static_cast<unsigned>((k * 13u + 1u) & 0xFFu));
        s += b;
    }
    return s + "\n";
}

TEST_F(PpdevShimTest, ClaimsExclusivelyAndReleases) {
    ShimRun r = driver({});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r["refused"], 0u) << "the driver refused a call (exclusive access after the claim?)";
    EXPECT_EQ(r["PPEXCL"], 1u);
    EXPECT_EQ(r["PPCLAIM"], 1u);
    EXPECT_EQ(r["PPSETFLAGS"], 1u);
    EXPECT_EQ(r["PPRELEASE"], 1u);
    EXPECT_EQ(r["close"], 1u);
    // The claim's own 0x0C (address strobe active) and interrupt bit, the data lines made
    // outputs, then at once the idle value, which keeps the interrupt bit; nothing between
    // the release and the close.
    EXPECT_EQ(r.lines, "claim C 1C C 1C C 1C C 14 release close ");
}

TEST_F(PpdevShimTest, CloseLeavesTheLinesAsTheLastAccessLeftThem) {
    // After hardware EPP cycles in both modes and a last control write, the kernel would end
    // EPP mode at the close with nInit low (the XSV PROGRAM line): the backend goes back to
    // compatibility mode before it releases.
    for (const char* last : {"a:0", "rb8:4", "wb8:4"}) {
        ShimRun r = driver({"a:0", "wb8:8", last, "w:37A:04", "w:37A:24"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.lines, "claim C 1C C 1C C 1C C 14 C 14 C 34 release close ") << last;
        EXPECT_EQ(r["refused"], 0u);
    }
}

TEST_F(PpdevShimTest, PortHeldElsewhereFailsTheClaimWithTheHint) {
    // ENXIO, the reason as such, with the busy port's remedy rather than the missing module's.
    const std::string hint =
        ": brak urzadzenia pod tym adresem\n\tCo zrobic: port zajety przez inny sterownik, np. lp: sudo rmmod lp.\n"
        "\tBez plyty: --port model:xsv300.\n";
    // lp registered on the port: the exclusive claim fails with ENXIO.
    ShimRun r = driver({}, {{"VORN_SHIM_HELD", "lp"}});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "Nie mozna zajac portu " + device_ + hint);
    EXPECT_EQ(r["close"], 1u) << "the device is closed again";
    // A second opener while the first holds it: its open succeeds, its claim fails.
    r = driver({"open2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "Nie mozna zajac portu " + device_ + hint);
    EXPECT_EQ(r["open"], 2u);
    EXPECT_EQ(r["close"], 2u);
}

TEST_F(PpdevShimTest, FastReadsCheckTheTimeoutOncePerCall) {
    struct Case {
        const char* spec;
        std::vector<std::string> ops;
        std::string output;
        std::uint64_t reads, statusChecks, eio;
    };
    std::string ff3000;
    for (int k = 0; k < 3000; ++k) ff3000 += k == 0 ? "FF" : " FF";
    const Case cases[] = {
        // 3000 bytes in three calls, one status check each instead of one per byte.
        {"model:xsv300", {"a:0", "wb8:3000", "a:0", "rb8:3000"}, pattern(3000), 3, 3, 0},
        {"model:xsv300", {"a:0", "wb32:3000", "a:0", "rb32:3000"}, pattern(3000), 3, 3, 0},
        // A single byte keeps its own check.
        {"model:xsv300", {"a:0", "wb8:1", "a:0", "rb8:1"}, pattern(1), 1, 1, 0},
        // A board that does not answer: the first call fails whole (EIO), the block reads FF.
        {"model:xsv300,nowait", {"rb8:3000"}, ff3000 + "\n", 1, 1, 1},
    };
    for (const Case& c : cases) {
        ShimRun base = driver({c.ops.begin(), c.ops.end() - 1}, {{"VORN_SHIM_MODEL", c.spec}});
        ShimRun r = driver(c.ops, {{"VORN_SHIM_MODEL", c.spec}});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, c.output) << c.spec << " " << c.ops.back();
        EXPECT_EQ(r["read"] - base["read"], c.reads) << c.ops.back();
        EXPECT_EQ(r["status_checks"] - base["status_checks"], c.statusChecks) << c.ops.back();
        EXPECT_EQ(r["eio_calls"] - base["eio_calls"], c.eio) << c.ops.back();
    }
}

TEST_F(PpdevShimTest, SoftwareEppOfAPortWithoutItIgnoresTheFastFlags) {
    // The kernel's own EPP cycles: a board that answers gets every byte back; one that does
    // not makes the first cycle time out, the write returns 0 and the read nothing.
    ShimRun r = driver({"a:0", "wb8:2000", "a:0", "rb8:2000"}, {{"VORN_SHIM_MODEL", "model:xsv300,noepp"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, pattern(2000));
    EXPECT_EQ(r["eio_calls"], 0u);
    EXPECT_EQ(r["fast_reads"], 0u);
    r = driver({"wb8:2000", "rb8:3"}, {{"VORN_SHIM_MODEL", "model:xsv300,noepp,nowait"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "FF FF FF\n");
    EXPECT_EQ(r["write"], 1u);
    EXPECT_EQ(r["eio_calls"], 0u) << "0 from the timed-out write, not EIO";
    EXPECT_EQ(r["epp_bytes_written"], 0u);
}

TEST_F(PpdevShimTest, TimedOutFastWriteFailsTheCallOnHardwareEpp) {
    // Hardware EPP with PP_FASTWRITE: all bytes cycled, one check, EIO for the call; a single
    // byte is checked on its own and the call returns 0.
    ShimRun r = driver({"wb8:2000", "wb8:1"}, {{"VORN_SHIM_MODEL", "model:xsv300,nowait"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r["write"], 2u) << "the backend gives up after the failed call";
    EXPECT_EQ(r["eio_calls"], 1u);
    EXPECT_EQ(r["epp_bytes_written"], 0u);
}

TEST_F(PpdevShimTest, TimedOutCyclesShowInTheNextStatusReadOnly) {
    // The driver clears the port's timeout flag itself and reports a timed-out cycle only as
    // a short or failed call: the backend shows the flag (status bit 0) in the next status
    // read and clears it there, as the port does. A board that answers never raises it.
    struct Case {
        const char* spec;
        const char* op;
        bool timeout;
    };
    const Case cases[] = {
        {"model:xsv300,nowait", "wb8:2000", true},  // fast write: EIO
        {"model:xsv300,nowait", "wb8:1", true},     // one byte, checked on its own: 0
        {"model:xsv300,nowait", "rb8:3000", true},  // fast read: EIO
        {"model:xsv300,nowait", "r:37B", true},     // one byte read: EAGAIN
        {"model:xsv300,nowait", "a:5", true},       // address cycles
        {"model:xsv300,noepp,nowait", "wb8:2000", true},  // the kernel's software EPP: 0
        {"model:xsv300,noepp,nowait", "rb8:3", true},     // and EAGAIN
        {"model:xsv300", "wb8:3000", false},  // answered; more than one driver buffer
        {"model:xsv300", "rb8:3000", false},  // three calls, the last one short by design
        {"model:xsv300", "rb32:1028", false},
        {"model:xsv300,noepp", "wb8:2000", false},
        {"model:xsv300", "r:378", false},  // no EPP cycle at all
    };
    for (const Case& c : cases) {
        ShimRun r = driver({c.op, "r:379", "r:379"}, {{"VORN_SHIM_MODEL", c.spec}});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream lines(r.output);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        ASSERT_GE(all.size(), 2u) << c.spec << " " << c.op;
        unsigned first = std::stoul(all[all.size() - 2], nullptr, 16);
        unsigned second = std::stoul(all.back(), nullptr, 16);
        EXPECT_EQ(first & 1u, c.timeout ? 1u : 0u) << c.spec << " " << c.op << ": the first status read after it";
        EXPECT_EQ(second, first & ~1u) << c.spec << " " << c.op << ": the read cleared it";
        EXPECT_EQ(r["PPRSTATUS"], 2u) << "no extra call into the kernel";
    }
}

TEST_F(PpdevShimTest, EppBlocksTakeCallsThatDoNotGrowWithTheBlock) {
    struct Case {
        const char* width;
        std::uint32_t bytes;
    };
    const Case cases[] = {{"8", 1},     {"8", 100},   {"8", 1024},   {"8", 1025},
                          {"8", 65536}, {"32", 8},    {"32", 4096},  {"32", 200000}};
    for (const Case& c : cases) {
        std::string n = std::to_string(c.bytes);
        ShimRun r = driver({"a:0", std::string("wb") + c.width + ":" + n, "a:0", std::string("rb") + c.width + ":" + n});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, pattern(c.bytes)) << c.bytes << " bytes read back";
        // Eight single address cycles and the block: one write for any length (the descriptor
        // blocks for a block beyond the driver's buffer: three fcntl calls around it).
        EXPECT_EQ(r["write"], 8u + 1u) << c.bytes;
        EXPECT_EQ(r["fcntl"], c.bytes > 1024 ? 3u : 0u) << c.bytes;
        EXPECT_EQ(r["read"], (c.bytes + 1023u) / 1024u) << c.bytes;
        // Mode changes: address, data, address, data, and compatibility mode before the release.
        EXPECT_EQ(r["PPSETMODE"], 5u);
        EXPECT_EQ(r["slow_writes"], 0u) << "writes take the fast path";
        EXPECT_EQ(r["epp_bytes_written"], 8u + c.bytes);
    }
}

TEST_F(PpdevShimTest, EveryRegisterAccessIsOneCall) {
    // Put 0x01 at address 0 through hardware EPP, then an emulated read cycle of that byte and
    // an emulated write cycle, register by register.
    const std::vector<std::string> setup{"a:0", "wb8:1", "a:0"};
    ShimRun base = driver(setup);
    ASSERT_EQ(base.exitCode, 0) << base.output;
    std::vector<std::string> ops = setup;
    for (const char* op : {"w:37A:24", "r:378", "w:37A:26", "r:379", "r:378", "w:37A:24", "w:37A:04", "w:37A:07",
                           "r:379", "w:378:5A", "w:37A:05", "w:37A:04"}) {
        ops.emplace_back(op);
    }
    ops.insert(ops.end(), {"a:1", "rb8:1"});
    ShimRun r = driver(ops);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "FF\n58\n01\n58\n5A\n") << "turned-around lines, wait answered, the byte, the write";
    EXPECT_EQ(r["ioctl"] - base["ioctl"], 12u + 1u) << "twelve accesses and the mode change back to data";
    // The lines as written: the interrupt bit the driver adds, the direction bit through
    // PPDATADIR, nothing after the release.
    EXPECT_NE(r.lines.find("C 34 C 36 C 34 C 14 C 17 C 15 C 14 release close "), std::string::npos) << r.lines;
    EXPECT_EQ(r["PPDATADIR"] - base["PPDATADIR"], 2u) << "the direction bit goes through PPDATADIR";
    EXPECT_EQ(r["wcontrol_bit5"], 0u);
    EXPECT_EQ(r["refused"], 0u);
}

TEST_F(PpdevShimTest, SilentBoardReadsAsFFWithoutHanging) {
    for (const char* spec : {"model:xsv300,nowait", "model:xsv300,noboard", "model:xsb"}) {
        ShimRun r = driver({"rb8:3000", "r:37B", "wb8:2000"}, {{"VORN_SHIM_MODEL", spec}});
        ASSERT_EQ(r.exitCode, 0) << spec << ": " << r.output;
        std::string ff;
        for (int k = 0; k < 3000; ++k) ff += k == 0 ? "FF" : " FF";
        EXPECT_EQ(r.output, ff + "\nFF\n") << spec;
        EXPECT_EQ(r["read"], 2u) << spec;
        EXPECT_EQ(r["write"], 1u) << spec;
    }
}

TEST_F(PpdevShimTest, OpenAndClaimFailuresNameDeviceAndReason) {
    ShimRun r = driver({}, {{"VORN_SHIM_OPEN_ERRNO", "13"}});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "Nie mozna otworzyc portu " + device_ +
                            ": brak uprawnien\n\tCo zrobic: dolacz do grupy wlasciciela urzadzenia (ls -l " + device_ +
                            ", zwykle lp): sudo usermod -aG lp $USER, potem zaloguj sie ponownie.\n\tBez plyty: --port "
                            "model:xsv300.\n");
    r = driver({}, {{"VORN_SHIM_CLAIM_ERRNO", "16"}});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "Nie mozna zajac portu " + device_ +
                            ": urzadzenie zajete\n\tCo zrobic: port zajety przez inny sterownik, np. lp: sudo rmmod "
                            "lp.\n\tBez plyty: --port model:xsv300.\n");
    EXPECT_EQ(r["close"], 1u) << "the device is closed again";
    r = driver({}, {{"VORN_SHIM_OPEN_ERRNO", "19"}});
    EXPECT_EQ(r.output, "Nie mozna otworzyc portu " + device_ +
                            ": brak urzadzenia\n\tCo zrobic: zaladuj moduly jadra: sudo modprobe parport_pc "
                            "ppdev.\n\tBez plyty: --port model:xsv300.\n");
    r = driver({}, {{"VORN_SHIM_OPEN_ERRNO", "5"}});
    EXPECT_EQ(r.output, "Nie mozna otworzyc portu " + device_ + ": blad wejscia/wyjscia\n\tBez plyty: --port model:xsv300.\n");
}

// Whole scripts through vorn, its ppdev backend and the shim.
class PpdevScriptTest : public PpdevShimTest {
protected:
    ShimRun script(const std::string& text, const std::string& spec) {
        std::ofstream(dir_ / "s.txt") << text;
        return run({(bin_ / "vorn").string(), "--port", device_, "s.txt"}, {{"VORN_SHIM_MODEL", spec}});
    }
    void writeInput(std::uint32_t n) {
        std::ofstream out(dir_ / "in.bin", std::ios::binary);
        for (std::uint32_t k = 0; k < n; ++k) out.put(static_cast<char>((k * 29u + 7u) & 0xFFu));
    }
    std::string file(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PpdevScriptTest, ARefusedPortIsReportedOnALineOfItsOwnWithItsScriptLine) {
    std::ofstream(dir_ / "s.txt") << "print a\nwaitbit1 1 0 5\n";
    const std::vector<std::pair<std::string, std::string>> env = {{"VORN_SHIM_MODEL", "model:xsv300"},
                                                                  {"VORN_SHIM_CLAIM_ERRNO", "16"}};
    ShimRun r = run({(bin_ / "vorn").string(), "--port", device_, "s.txt"}, env);
    EXPECT_EQ(r.exitCode, 255);
    const std::string busy = "Nie mozna zajac portu " + device_ + ": urzadzenie zajete";
    const std::string todo = "Co zrobic: port zajety przez inny sterownik, np. lp: sudo rmmod lp.";
    const std::string model = "Bez plyty: --port model:xsv300.";
    // stdout and stderr share the pipe here: the console text stands before the diagnostic,
    // which alone carries the advice.
    const std::string console = "Uruchamiam skrypt: s.txt\na\n\twaitbit1 mask= 1, adr= 0, timeout= 5\ndana:   \n" + busy + "\n";
    const std::string diagnostic = "s.txt:2: error: " + busy + "; " + todo + " " + model + "\n";
    const std::string end = "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n";
    EXPECT_EQ(r.output, console + diagnostic + end);
    // Apart, stdout holds no word of the advice.
    r = run({(bin_ / "vorn").string(), "--port", device_, "s.txt"}, env, true);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.output, console + end);
    EXPECT_EQ(r.errors, diagnostic);
}

TEST_F(PpdevScriptTest, BlocksRoundTripInEveryKindOfMode) {
    struct Case {
        const char* mode;
        const char* spec;
        const char* detected;
    };
    const Case cases[] = {
        {"0", "model:xsv300", "\tXSV300 Wersja: '0', Done '1', InitN '1', eppmode '0'\n"},
        // A port without hardware EPP: the kernel drives the EPP cycles itself on the control
        // lines, the board answers them, so through ppdev mode 0 works (slowly) and stays.
        {"0", "model:xsv800,noepp", "\tXSV800 Wersja: '0', Done '1', InitN '1', eppmode '0'\n"},
        {"3", "model:xsv300", "\tXSV300 Wersja: '0', Done '1', InitN '1', eppmode '3'\n"},
        {"4", "model:xsv800", "\tXSV800 Wersja: '0', Done '1', InitN '1', eppmode '4'\n"},
        {"5", "model:xsv300", "eppmode '5'\n"},
        {"6", "model:xsv300", "eppmode '6'\n"},
        {"10", "model:xsb", "Plyta XSB wykryta, Ver= 1. Progn= 1, InitN= 1, Done= 1\n"},
    };
    writeInput(256);
    for (const Case& c : cases) {
        fs::remove(dir_ / "out.bin");
        ShimRun r = script(std::string("eppmode ") + c.mode + "\nver\nwriteblock in.bin 100 1FF\nreadblock out.bin 100 1FF\n",
                       c.spec);
        EXPECT_EQ(r.exitCode, 0) << c.mode << " " << c.spec << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.detected), std::string::npos) << c.mode << " " << c.spec << ":\n" << r.output;
        EXPECT_EQ(file("out.bin"), file("in.bin")) << c.mode << " " << c.spec;
        EXPECT_EQ(r["refused"], 0u);
        EXPECT_EQ(r["wcontrol_bit5"], 0u);
    }
}

TEST_F(PpdevScriptTest, RefusedConfigurationBytesFailTheDownloadAtTheirChunk) {
    // In the hardware-EPP modes config learns of a refused byte from the port's timeout flag
    // after each chunk. Through ppdev it must fail where the port reached directly fails (the
    // chunk's first byte), console and diagnostics alike, and an answering board configure.
    struct Case {
        const char* mode;
        const char* chunk;
        const char* spec;
        const char* outcome;  // the failing byte, or empty for a configured board
    };
    const Case cases[] = {
        {"0", "", "model:xsv300,transfer-fail=1000", "769"},
        {"4", "", "model:xsv300,transfer-fail=1000", "769"},  // 32-bit blocks
        {"0", "", "model:xsv300,transfer-fail=1", "1"},
        {"0", "", "model:xsv800,transfer-fail=589452", "589313"},  // in the last chunk
        // A chunk beyond the driver buffer is one blocking write, cut short at the failed buffer.
        {"0", " 4096", "model:xsv300,transfer-fail=6000", "4097"},
        // Its last buffer of one byte goes byte-wise: a timed-out byte is a write of 0.
        {"0", " 1025", "model:xsv300,transfer-fail=1025", "1"},
        {"0", " 1", "model:xsv300,transfer-fail=300", "300"},
        // No board at all: the first chunk, as before.
        {"0", "", "model:xsv300,noboard", "1"},
        {"0", "", "model:xsv300", ""},
        {"4", "", "model:xsv800", ""},
        {"0", " 4096", "model:xsv300", ""},
        {"0", " 1025", "model:xsv300", ""},
    };
    for (const Case& c : cases) {
        const std::string length = std::string(c.spec).find("xsv800") != std::string::npos ? "589452" : "218976";
        std::ofstream(dir_ / "mk.sh") << "{ printf '\\377\\377\\377\\377\\125\\231\\252\\146'; head -c $(($2 - 8)) "
                                         "/dev/zero; } > \"$1\"\n";
        std::ofstream(dir_ / "s.txt") << "eppmode " << c.mode << "\nrun sh mk.sh d.cfg " << length << "\nconfig d" << c.chunk
                                      << "\n";
        ShimRun direct = run({(bin_ / "vorn").string(), "--port", c.spec, "s.txt"});
        ShimRun r = run({(bin_ / "vorn").string(), "--port", device_, "s.txt"}, {{"VORN_SHIM_MODEL", c.spec}});
        const std::string where = std::string(c.mode) + c.chunk + " " + c.spec;
        const std::string failure = std::string("Blad. Zbyt dlugi czas pojedynczego transferu lub bledny transfer, przy "
                                                "konfiguracji ") + c.outcome + " bajtem\n";
        EXPECT_NE(direct.output.find(*c.outcome != '\0' ? failure : "Uklad zaprogramowany poprawnie plikiem: d.cfg\n"),
                  std::string::npos) << where << ":\n" << direct.output;
        EXPECT_EQ(r.output, direct.output) << where;
        EXPECT_EQ(r.exitCode, direct.exitCode) << where;
        EXPECT_EQ(r["refused"], 0u) << where;
    }
    // A flag that stays set: the driver owns it and reads it as cleared before the download,
    // so the first chunk fails; reached directly, vorn's own clearing fails before any byte.
    std::ofstream(dir_ / "s.txt") << "eppmode 0\nrun sh mk.sh d.cfg 218976\nconfig d\n";
    ShimRun direct = run({(bin_ / "vorn").string(), "--port", "model:xsv300,epptimeout", "s.txt"});
    ShimRun r = run({(bin_ / "vorn").string(), "--port", device_, "s.txt"}, {{"VORN_SHIM_MODEL", "model:xsv300,epptimeout"}});
    EXPECT_NE(r.output.find("przy konfiguracji 1 bajtem\n"), std::string::npos) << r.output;
    EXPECT_NE(direct.output.find("Flaga timeout'u EPP portu model:xsv300,epptimeout (adres 378) nie daje sie skasowac"),
              std::string::npos) << direct.output;
    EXPECT_EQ(r.exitCode, direct.exitCode);
}

TEST_F(PpdevScriptTest, CallsPerByteAreTheCyclesOfTheMode) {
    struct Case {
        const char* mode;
        const char* command;  // writeblock or readblock
        std::uint64_t perByte;
    };
    // Emulated write: control 0x07, one status poll, data, control 0x05. Emulated read:
    // control 0x26, one status poll, data, control 0x24. Hardware EPP: nothing per byte.
    const Case cases[] = {{"3", "writeblock", 4}, {"3", "readblock", 4}, {"0", "writeblock", 0}, {"0", "readblock", 0}};
    writeInput(1024);
    for (const Case& c : cases) {
        auto calls = [&](const char* last) {
            std::string file = std::string(c.command) == "readblock" ? " out.bin" : " in.bin";
            ShimRun r = script(std::string("eppmode ") + c.mode + "\n" + c.command + file + " 0 " + last + "\n", "model:xsv300");
            EXPECT_EQ(r.exitCode, 0) << r.output;
            return r["kernel"];
        };
        std::uint64_t small = calls("F");
        std::uint64_t large = calls("3FF");
        EXPECT_EQ(large - small, c.perByte * (1024u - 16u)) << c.mode << " " << c.command;
    }
}

// vorn --list-ports on a tree of /proc and /dev of the test's own: the port the stand-in
// answers for (free, held by lp, not to be opened), a PCIe card without EPP that is no ppdev
// device here, and a system without ports.
class PortListTest : public PpdevShimTest {
protected:
    void SetUp() override {
        PpdevShimTest::SetUp();
        root_ = dir_ / "root";
        device_ = (root_ / "dev/parport0").string();
    }
    void port(const std::string& name, const char* bases, const char* modes, bool registered) {
        fs::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev" / name);
        const fs::path proc = root_ / "proc/sys/dev/parport" / name;
        fs::create_directories(proc / "devices");
        std::ofstream(proc / "base-addr") << bases;
        std::ofstream(proc / "modes") << modes;
        std::ofstream(proc / "devices/active") << "none\n";
        if (registered) fs::create_directories(proc / "devices/lp0");
    }
    ShimRun list(std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("VORN_TEST_SYSROOT", root_.string());
        return run({(bin_ / "vorn").string(), "--list-ports"}, std::move(env), true);
    }
    fs::path root_;
};

TEST_F(PortListTest, EachPortWithWhatTheKernelFoundAndWhetherItCanBeClaimed) {
    const std::string card = "/dev/parport1: adres D010, zakres ECP D000, tryby PCSPP,TRISTATE, bez EPP (tylko emulacja, "
                             "eppmode 3), nie mozna zajac: " + systemErrorText(ENOTTY) + "\n";
    const std::string first = "/dev/parport0: adres 378, zakres ECP 778, tryby PCSPP,TRISTATE,EPP,ECP, EPP jest, ";
    const std::string none = "Zaden port nie jest do uzycia (powody wyzej); bez plyty: --port model:xsv300\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"free", {}, 0,
         first + "wolny\n" + card + "Uzyj: vorn --port /dev/parport0 SKRYPT\n"
                 "  instrukcje procesora (eppmode bit 3, root): --io-base 378 --ecr-base 778\n"},
        {"held by lp", {{"VORN_SHIM_HELD", "lp"}}, 1,
         first + "zajety (zarejestrowane: lp0); zwolnij go, np. sudo rmmod lp\n" + card + none},
        {"not for this user", {{"VORN_SHIM_OPEN_ERRNO", "13"}}, 1,
         first + "nie mozna otworzyc: " + systemErrorText(EACCES) + " (dolacz do grupy lp: sudo usermod -aG lp $USER)\n" +
             card + none},
    };
    port("parport0", "888\t1912\n", "PCSPP,TRISTATE,EPP,ECP\n", true);
    port("parport1", "53264\t53248\n", "PCSPP,TRISTATE\n", false);
    for (const Case& c : cases) {
        ShimRun r = list(c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
        EXPECT_EQ(r.errors, "") << c.name;
    }
    // The claim is given back, with the idle control value (the stand-in keeps bit 4) on the lines first.
    ShimRun r = list();
    EXPECT_NE(r.lines.find("C 14 release close"), std::string::npos) << r.lines;
}

TEST_F(PortListTest, NoPortsIsExitOneWithTheModulesToLoad) {
    fs::create_directories(root_ / "dev");
    std::ofstream(root_ / "dev/parport");  // no number: not a port device
    ShimRun r = list();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "Brak portow rownoleglych (" + (root_ / "dev").string() +
                            "/parport*): zaladuj moduly jadra: sudo modprobe parport_pc ppdev\n");
}

}  // namespace
}  // namespace vorn
