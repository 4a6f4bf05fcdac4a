// The port factory: one model behind both backend slots, the I/O base, the trace file, and
// the messages when a device, a trace file or port instructions cannot be had.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/BoardLink.h"
#include "board/PortFactory.h"
#include "board/TracePort.h"
#include "board/model/ModelPort.h"
#include "board/ports/PortAccess.h"
#include "report/Console.h"

namespace vorn {
namespace {

// Sets just the spec and the base, so no trace is written unless a test fills in tracePath
// afterwards. The default base 0x378 is what makes 0x37A, 0x37B and 0x37C in the tests below
// base+2, base+3 and base+4.
PortSettings modelSettings(const char* spec, std::uint32_t base = 0x378) {
    PortSettings s;
    s.spec = spec;
    s.ioBase = base;
    return s;
}

// portInstructions picks the slot: false gives the port the tests call lib, true the one they call
// dir. The check is non-fatal, so a failed open prints its error and still hands back null.
std::unique_ptr<PortBackend> open(const PortSettings& s, bool portInstructions) {
    std::string error;
    auto port = openPortBackend(s, portInstructions, error);
    EXPECT_NE(port, nullptr) << error;
    return port;
}

TEST(PortFactoryTest, BothSlotsReachOneModel) {
    PortSettings s = modelSettings("model:xsv300");
    auto lib = open(s, false);
    auto dir = open(s, true);
    ASSERT_TRUE(lib && dir);
    auto* a = dynamic_cast<ModelPort*>(lib.get());
    auto* b = dynamic_cast<ModelPort*>(dir.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->sharedModel(), b->sharedModel());

    // Four writes to base+3 send the address low byte first, here 0x00000010, and base+4 then
    // carries the data. The address is sent again through dir before the read because data cycles
    // move it on.
    for (std::uint8_t byte : {0x10, 0x00, 0x00, 0x00}) lib->write8(0x37B, byte);
    lib->write8(0x37C, 0x5A);
    for (std::uint8_t byte : {0x10, 0x00, 0x00, 0x00}) dir->write8(0x37B, byte);
    EXPECT_EQ(dir->read8(0x37C), 0x5A);

    // Another setting is another board.
    auto other = open(modelSettings("model:xsv300,noepp"), false);
    // The spec text differs by one option, and that is enough for a separate model even while the
    // first is still held.
    EXPECT_NE(dynamic_cast<ModelPort*>(other.get())->sharedModel(), a->sharedModel());

    // Once no backend holds it, the next link gets a fresh board.
    lib.reset();
    // Both slots have to go: either one alone would keep the old model, with 0x5A at 0x10, alive.
    // From here a and b dangle.
    dir.reset();
    auto again = open(s, false);
    EXPECT_EQ(dynamic_cast<ModelPort*>(again.get())->model().peek(0x10), 0x00);
}

// With the base at 0x278, 0x27B is base+3 and answers with the board's status byte. 0x37B would be
// that register under the default base, so 0xFF there shows the base is honoured; 0x277 lies just
// below the range.
TEST(PortFactoryTest, PortNumbersCountFromTheIoBase) {
    auto port = open(modelSettings("model:xsv800", 0x278), true);
    EXPECT_EQ(port->read8(0x27B), 0x8B);
    EXPECT_EQ(port->read8(0x37B), 0xFF);
    EXPECT_EQ(port->read8(0x277), 0xFF);
}

TEST(PortFactoryTest, RefusalsNameTheDeviceAndTheReason) {
    struct Case {
        PortSettings settings;
        bool portInstructions;
        std::string message;
    };
    PortSettings missing;
    missing.spec = "/nonexistent/parport0";
    // /dev/null can be opened but is no ppdev device, so this case gets past the open and fails at
    // the claim, while the missing path fails at the open itself.
    PortSettings notADevice;
    notADevice.spec = "/dev/null";
    PortSettings badTrace = modelSettings("model:xsb");
    badTrace.tracePath = "/nonexistent/trace.txt";
    // Eight ports from 0xFFFE end at 0x10005, past the 16-bit port range, hence an invalid
    // argument as the reason instead of missing rights.
    PortSettings highBase = modelSettings("/dev/parport0", 0xFFFE);
    const Case cases[] = {
        {modelSettings("model:xsv400"), false, "Nieznany model plyty 'xsv400' (znane: xsv300, xsv800, xsb)"},
        {modelSettings("model:xsv300,fast"), true, "Nieznana opcja modelu plyty 'fast' (znane: noboard, "},
        {missing, false, "Nie mozna otworzyc portu /nonexistent/parport0: plik nie istnieje\n\tCo zrobic: zaladuj moduly "
                  "jadra: sudo modprobe parport_pc ppdev.\n\tBez plyty: --port model:xsv300."},
        {notADevice, false, "Nie mozna uzyskac wylacznego dostepu do portu /dev/null: urzadzenie nie obsluguje tej operacji (to "
                     "nie jest port ppdev)\n\tCo zrobic: podaj urzadzenie portu rownoleglego, np. --port "
                     "/dev/parport0.\n\tBez plyty: --port model:xsv300."},
        {badTrace, false, "Nie mozna utworzyc pliku sladu portu /nonexistent/trace.txt: plik nie istnieje"},
        {highBase, true, "Brak dostepu do portow FFFE-10005 instrukcjami procesora (eppmode bit 3): niepoprawny argument; "
                         "wyczysc bit 3 w eppmode i uzyj urzadzenia portu, np. --port /dev/parport0"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(openPortBackend(c.settings, c.portInstructions, error), nullptr) << c.settings.spec;
        // Compares a prefix, since some expected texts stop early, such as the option list cut
        // after "noboard, ". An error shorter than the prefix simply compares unequal.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    }
}

TEST(DirectIoTest, RefusalSaysWhyAndWhatToDoInstead) {
    // The text is built from the base and an errno value alone, so both reasons can be checked
    // without touching a port. EPERM adds the sentence about root and CAP_SYS_RAWIO; ENOSYS goes
    // straight to the advice.
    EXPECT_EQ(ports::directIoRefusal(0x378, EPERM),
              "Brak dostepu do portow 378-37F instrukcjami procesora (eppmode bit 3): brak uprawnien. "
              "Potrzebne sa prawa roota lub uprawnienie CAP_SYS_RAWIO; wyczysc bit 3 w eppmode i uzyj urzadzenia "
              "portu, np. --port /dev/parport0");
    EXPECT_EQ(ports::directIoRefusal(0x278, ENOSYS),
              "Brak dostepu do portow 278-27F instrukcjami procesora (eppmode bit 3): funkcja niedostepna w tym systemie; "
              "wyczysc bit 3 w eppmode i uzyj urzadzenia portu, np. --port /dev/parport0");
}

TEST(DirectIoTest, WithoutRawIoTheOpenIsRefused) {
    // In a child without CAP_SYS_RAWIO, the way an ordinary user runs.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The capability is dropped in a child so that the test process keeps its own rights for the
    // tests that follow.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (syscall(SYS_capget, &header, caps) == 0) {
            // Version 3 capability sets span two 32-bit words, so the number is split into word
            // and bit: CAP_SYS_RAWIO is 17, giving word 0, bit 17. Clearing the effective bit is
            // enough for the kernel to refuse, and needs no privilege.
            caps[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
            syscall(SYS_capset, &header, caps);
        }
        std::string error;
        auto port = ports::openDirectIoPort(0x378, kNoEcpBase, error);
        std::string report = port ? "opened" : error;
        (void)!write(fds[1], report.data(), report.size());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or print twice.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
#if defined(__x86_64__) || defined(__i386__)
    // rfind with position 0 is a starts-with test. The reason after the colon is left open because
    // it depends on the system.
    EXPECT_EQ(report.rfind("Brak dostepu do portow 378-37F instrukcjami procesora (eppmode bit 3): ", 0), 0u) << report;
#else
    EXPECT_EQ(report.rfind("Instrukcje portow procesora (eppmode bit 3) nie sa dostepne", 0), 0u) << report;
#endif
    EXPECT_NE(report.find("np. --port /dev/parport0"), std::string::npos) << report;
}

// Reads through its own handle, so it sees what the trace has really written out, not what is
// still gathered in memory. A missing file gives an empty string.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(TracePortTest, EveryAccessIsALineInOneSharedFile) {
    auto path = std::filesystem::temp_directory_path() / ("vorn-trace-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream old(path);
        old << "from an earlier run\n";
    }
    PortSettings s = modelSettings("model:xsv300");
    s.tracePath = path.string();
    auto lib = open(s, false);
    auto dir = open(s, true);
    ASSERT_TRUE(lib && dir);
    lib->write8(0x37A, 0x04);
    lib->read8(0x37B);
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00}) dir->write8(0x37B, b);
    const std::uint8_t out[8] = {0x00, 0x01, 0x02, 0x03, 0xA4, 0xB5, 0xC6, 0xD7};
    // n counts 32-bit words, logged as little-endian values: bytes A4 B5 C6 D7 appear as D7C6B5A4.
    dir->writeBlock32(0x37C, out, 2);
    // Back to address 0, so the six-byte read returns the first word and then A4 B5.
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00}) dir->write8(0x37B, b);
    std::uint8_t in[6];
    lib->readBlock8(0x37C, in, 6);
    lib->write8(0x37A, 0x04);
    const std::string header = "# vorn-trace 1\n# vorn " VORN_VERSION "\n# port model:xsv300\n# io-base 378\n# eppmode 3\n";
    // A block writes what was gathered before it; the last single waits for the end.
    const std::string written = header +
                                "lib W 37A 04\n"
                                "lib R 37B -> AB\n"
                                "dir W 37B 00 x4\n"
                                "dir WB32 37C n=2 03020100 D7C6B5A4\n"
                                "dir W 37B 00 x4\n"
                                "lib RB8 37C n=6 -> 00 01 02 03 A4 B5\n";
    // Checked before flushTraces, while the last control write is still held back. The exact match
    // also proves the earlier run's text is gone and the header appears once for two ports.
    EXPECT_EQ(fileText(path), written);
    flushTraces();  // the file is complete while the ports are still open
    const std::string expected = written + "lib W 37A 04\n";
    EXPECT_EQ(fileText(path), expected);
    // Releasing twice must add one line, not two.
    lib->release();
    lib->release();
    dir->release();
    EXPECT_EQ(fileText(path), expected + "lib release\ndir release\n");
    lib.reset();
    dir.reset();
    std::filesystem::remove(path);
}

// A trace that cannot be written ends the run with its name and the reason, like any other
// output file: at its header, when the port is opened, and also when only the last lines
// (what was gathered, the release at the end of the run) are refused.

TEST(TracePortTest, ATraceThatCannotBeWrittenEndsTheRun) {
    PortSettings full = modelSettings("model:xsv300");
    // /dev/full opens normally but fails each write with "no space left", so the open can only
    // fail by writing the header out at once.
    full.tracePath = "/dev/full";
    std::string error;
    EXPECT_EQ(openPortBackend(full, false, error), nullptr);
    EXPECT_EQ(error, "Blad zapisu pliku sladu portu /dev/full: brak miejsca na dysku");

    auto path = std::filesystem::temp_directory_path() / ("vorn-trace-end-" + std::to_string(getpid()) + ".txt");
    PortSettings s = modelSettings("model:xsv300");
    s.tracePath = path.string();
    // The console goes to a pipe here: the file size limit would cut a file.
    int console[2];
    ASSERT_EQ(0, ::pipe(console));
    // Anything still buffered would be copied by fork and printed into the pipe ahead of the
    // message, which is expected at the very start.
    outFlush();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(console[1], 1);
        std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
        (void)nothing;
        BoardLink link;
        link.attachPorts(open(s, false), open(s, true));
        // Leaves one access gathered but not yet written, so the file holds just the header when
        // its size is taken.
        link.readStatusPort();
        // The file may not grow past what it holds now.
        std::signal(SIGXFSZ, SIG_IGN);
        auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
        // With the limit at the current size and SIGXFSZ ignored, the next write to the file
        // returns an error instead of killing the child.
        struct rlimit limit = {size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
        link.shutDown();
        // Reached only if shutDown returns; status 0 then fails the check for 255 below.
        std::exit(0);
    }
    ::close(console[1]);
    std::string said;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(console[0], chunk, sizeof chunk)) > 0) said.append(chunk, static_cast<std::size_t>(n));
    ::close(console[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(said.rfind("Blad zapisu pliku sladu portu " + path.string() + ": plik jest za duzy\n", 0), 0u) << said;
    // The refused lines left nothing behind, not even part of one.
    EXPECT_EQ(fileText(path), "# vorn-trace 1\n# vorn " VORN_VERSION "\n# port model:xsv300\n# io-base 378\n# eppmode 3\n");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vorn
