// The config download and its bitstream names, below the script: the exact order of the
// register operations, the extra first byte, the InitN budget to the read, a success on each
// board in its modes, and the bad status pair while Done is low, which the model cannot show
// by itself (a port wrapper around the model supplies it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "board/model/ModelPort.h"
#include "fpga/Bitstream.h"
#include "report/Console.h"
#include "runner/ScriptRunner.h"
#include "tests/unit/model_pc.h"
#include "tests/unit/CaseName.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kStatusRegister = kDefaultPortBase + kPortStatus;
constexpr std::uint32_t kEppAddress = kDefaultPortBase + kPortEppAddress;
constexpr std::uint32_t kEppData = kDefaultPortBase + kPortEppData;
constexpr std::uint32_t kControl = kDefaultPortBase + kPortControl;

// The model behind a port that notes what the download did and can change the CPLD status
// bytes it returns (EPP address register reads, the status read of the hardware modes).
class WatchedPort final : public PortBackend {
public:
    explicit WatchedPort(std::shared_ptr<BoardModel> model) : inner_(std::move(model), kDefaultPortBase) {}

    std::function<std::uint8_t(std::uint8_t)> statusFilter;
    std::vector<std::uint8_t> blockBytes;  // the bytes of every block write, in order
    std::vector<std::string>* events = nullptr;  // when set, the operations in order

    std::uint8_t read8(std::uint32_t port) override {
        std::uint8_t v = inner_.read8(port);
        if (port == kEppAddress) {
            if (statusFilter) v = statusFilter(v);
            note("status");
        } else if (port == kEppData) {
            note("data");
        } else if (port == kStatusRegister) {
            note("port-status");
        }
        return v;
    }
    void write8(std::uint32_t port, std::uint8_t value) override {
        inner_.write8(port, value);
        if (port == kControl) note("control " + std::to_string(value));
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        inner_.readBlock8(port, data, count);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        inner_.writeBlock8(port, data, count);
        blockBytes.insert(blockBytes.end(), data, data + count);
        note("block " + std::to_string(count));
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        inner_.readBlock32(port, data, words);
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        inner_.writeBlock32(port, data, words);
        blockBytes.insert(blockBytes.end(), data, data + 4u * words);
        note("block " + std::to_string(4u * words));
    }

private:
    void note(std::string event) {
        if (events != nullptr) events->push_back(std::move(event));
    }

    ModelPort inner_;
};

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorn-fpga-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        // Names are cut at their first '.', so the test works with plain names in its own folder.
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    static void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream f(name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A link on a model of board, in mode, with the watched port in both slots.
    WatchedPort& attach(ScriptRunner& r, ModelBoard board, std::int32_t mode) {
        model_ = buildBoardModel(modeltest::optionsFor(board));
        auto library = std::make_unique<WatchedPort>(model_);
        WatchedPort& watched = *library;
        r.attachPorts(std::move(library), std::make_unique<WatchedPort>(model_));
        r.portMode = mode;
        return watched;
    }

    std::string run(ScriptRunner& r, const char* argument, std::int32_t chunk) {
        std::string name = argument;
        outFlush();  // what earlier tests left in the console buffer is not this download's
        ::testing::internal::CaptureStdout();
        r.configureFpga(name, chunk);
        outFlush();
        return ::testing::internal::GetCapturedStdout();
    }

    fs::path dir_;
    fs::path previous_;
    std::shared_ptr<BoardModel> model_;
};

TEST_F(ConfigTest, HardwareEppDownloadMakesExactlyTheStepsInOrder) {
    const std::vector<std::uint8_t> stream = modeltest::bitstream(kXcv300ConfigLength);
    writeFile("d.cfg", stream);
    ScriptRunner r;
    WatchedPort& port = attach(r, ModelBoard::Xsv300, 0);
    std::vector<std::string> events;
    port.events = &events;
    const std::int32_t chunk = 1000;

    EXPECT_EQ(run(r, "d.bit", chunk), "\tconfig d.bit\nUklad zaprogramowany poprawnie plikiem: d.cfg\n");

    // Quiet detection on the first PROGRAM pulse, the pulse, InitN, the length's status read.
    std::vector<std::string> expected{"control 4", "status", "port-status", "control 0", "control 4"};
    for (std::uint32_t i = 0; i <= BoardModel::kInitNDelay; ++i) expected.push_back("status");
    expected.push_back("status");
    expected.push_back("port-status");  // clears a stale EPP timeout flag
    const std::int32_t length = static_cast<std::int32_t>(stream.size());
    for (std::int32_t sent = 0; sent < length; sent += chunk) {
        expected.push_back("block " + std::to_string(std::min(chunk, length - sent)));
        expected.push_back("port-status");  // the EPP timeout flag after the chunk
        expected.push_back("data");    // read-back of the chunk's last byte
        expected.push_back("status");  // Done and the status pair
    }
    expected.insert(expected.end(), {"block 1", "status", "status"});
    EXPECT_EQ(events, expected);

    // The extra byte is the file's first byte, and the model takes it as a start-up clock.
    ASSERT_EQ(port.blockBytes.size(), stream.size() + 1);
    EXPECT_EQ(port.blockBytes.back(), stream.front());
    EXPECT_NE(stream.front(), stream.back());
    EXPECT_TRUE(model_->done());
    EXPECT_EQ(model_->configBytes(), kXcv300ConfigLength);
    EXPECT_EQ(model_->startupBytes(), 1u);
}

struct BoardMode {
    ModelBoard board;
    std::int32_t mode;
    std::uint32_t length;
    std::int32_t modeAfter;  // detection turns a mode below 16 into 16 on the XSB
};

class ConfigBoards : public ConfigTest, public ::testing::WithParamInterface<BoardMode> {};

TEST_P(ConfigBoards, DownloadConfiguresTheDevice) {
    const BoardMode& p = GetParam();
    writeFile("x.cfg", modeltest::bitstream(p.length));
    ScriptRunner r;
    attach(r, p.board, p.mode);

    EXPECT_EQ(run(r, "x", 256), "\tconfig x\nUklad zaprogramowany poprawnie plikiem: x.cfg\n");
    EXPECT_TRUE(model_->done());
    EXPECT_EQ(model_->configBytes(), p.length);
    EXPECT_EQ(model_->startupBytes(), 1u);
    EXPECT_EQ(r.portMode, p.modeAfter);
    // The read-back is the only data read, once per chunk, and never on the XSB.
    const std::uint64_t chunks = (p.length + 255u) / 256u;
    const ModelCounters& c = model_->counters();
    if (p.board == ModelBoard::Xsb) {
        EXPECT_EQ(c.reads[kPortEppData] + c.reads[kPortEppAddress], 0u);
    } else if ((p.mode & 2) == 0) {
        EXPECT_EQ(c.reads[kPortEppData], chunks);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachBoard, ConfigBoards,
    ::testing::Values(BoardMode{ModelBoard::Xsv300, 0, kXcv300ConfigLength, 0},
                      BoardMode{ModelBoard::Xsv300, 3, kXcv300ConfigLength, 3},
                      BoardMode{ModelBoard::Xsv300, 4, kXcv300ConfigLength, 4},
                      BoardMode{ModelBoard::Xsv300, 0xB, kXcv300ConfigLength, 0xB},
                      BoardMode{ModelBoard::Xsv800, 0, kXcv800ConfigLength, 0},
                      BoardMode{ModelBoard::Xsv800, 3, kXcv800ConfigLength, 3},
                      BoardMode{ModelBoard::Xsv800, 0xC, kXcv800ConfigLength, 0xC},
                      BoardMode{ModelBoard::Xsb, 3, kXc2s300eConfigLength, 16},
                      BoardMode{ModelBoard::Xsb, 24, kXc2s300eConfigLength, 24}),
    [](const ::testing::TestParamInfo<BoardMode>& info) {
        return std::string(test::boardName(info.param.board)) + "_mode" + std::to_string(info.param.mode);
    });

// Death tests fork; the child's console goes to the stream the test matches, with no keys.
using ConfigDeathTest = ConfigTest;

void prepareDeath() {
    outFlush();
    int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);  // the console alone on stderr
}

// InitN low for the first `reads` status reads after PROGRAM is released.
std::function<std::uint8_t(std::uint8_t)> holdInitNLow(std::shared_ptr<BoardModel> model, int reads) {
    auto left = std::make_shared<int>(reads);
    return [model, left](std::uint8_t v) -> std::uint8_t {
        if (model->fpga() == BoardModel::Fpga::Cleared) return v;
        if (*left > 0 && model->configBytes() == 0 && !model->done()) {
            --*left;
            return static_cast<std::uint8_t>(v & ~0x01u);
        }
        return v;
    };
}

TEST_F(ConfigTest, InitNMayRiseOnTheLastReadOfItsBudget) {
    writeFile("d.cfg", modeltest::bitstream(kXcv300ConfigLength));
    ScriptRunner r;
    WatchedPort& port = attach(r, ModelBoard::Xsv300, 0);
    r.detectPending = false;
    port.statusFilter = holdInitNLow(model_, 10000);  // a first read and 10000 more
    EXPECT_EQ(run(r, "d", 100000), "\tconfig d\nUklad zaprogramowany poprawnie plikiem: d.cfg\n");
}

TEST_F(ConfigDeathTest, InitNLowOnEveryReadOfItsBudgetFails) {
    writeFile("d.cfg", modeltest::bitstream(kXcv300ConfigLength));
    EXPECT_EXIT(
        {
            prepareDeath();
            ScriptRunner r;
            WatchedPort& port = attach(r, ModelBoard::Xsv300, 0);
            r.detectPending = false;
            port.statusFilter = holdInitNLow(model_, 10001);
            std::string name = "d";
            r.configureFpga(name, 256);
        },
        ::testing::ExitedWithCode(255),
        "^\tconfig d\nInitN nie idzie w stan wysoki po sygnale Program\n\nBlad podczas wykonywania skryptu\n");
}

TEST_F(ConfigDeathTest, BadStatusPairWhileDoneIsLowIsACpldAddressError) {
    writeFile("d.cfg", modeltest::bitstream(kXcv300ConfigLength));
    EXPECT_EXIT(
        {
            prepareDeath();
            ScriptRunner r;
            WatchedPort& port = attach(r, ModelBoard::Xsv300, 0);
            std::shared_ptr<BoardModel> model = model_;
            // Once bytes are going in, the pair reads 0 1 (a CPLD that lost its design).
            port.statusFilter = [model](std::uint8_t v) -> std::uint8_t {
                return model->configBytes() > 0 ? static_cast<std::uint8_t>((v & 0x3Fu) | 0x40u) : v;
            };
            std::string name = "d";
            r.configureFpga(name, 256);
        },
        ::testing::ExitedWithCode(255),
        "^\tconfig d\nOdczytany adres: 69\nBlad odczytu adresu ukladu CPLD\\.\n\tUklad CPLD zle zaprogramowany lub "
        "zle polaczenie z plyta XSV\n\tZob\\. instrukcje: ver, eppmode\nBlad podczas wykonywania skryptu\n");
}

TEST_F(ConfigDeathTest, ANameLongerThanAScriptCarriesIsRefused) {
    const std::string name(kConfigNameLimit + 1, 'n');
    EXPECT_EXIT(
        {
            prepareDeath();
            ScriptRunner r;
            std::string n = name;
            r.prepareBitstream(n);
        },
        ::testing::ExitedWithCode(255), "^\t" + name + "\nBledna instrukcja w uruchomionym skrypcie\n");
}

TEST(BitstreamNames, BaseEndsAtTheFirstDot) {
    struct Case {
        const char* argument;
        const char* base;
    } cases[] = {
        {"design", "design"},           {"design.bit", "design"}, {"design.cfg", "design"},
        {"a.b.bit", "a"},               {"rev.2/design.bit", "rev"}, {"dir/design.bit", "dir/design"},
        {".bit", ""},                   {"design.", "design"},
    };
    for (const Case& c : cases) {
        const BitstreamNames n = bitstreamNames(c.argument);
        EXPECT_EQ(n.base, c.base) << c.argument;
        EXPECT_EQ(n.download, std::string(c.base) + ".cfg") << c.argument;
        EXPECT_EQ(n.bitstream, std::string(c.base) + ".bit") << c.argument;
        EXPECT_EQ(n.hexOutput, std::string(c.base) + ".hex") << c.argument;
        EXPECT_EQ(n.report, std::string(c.base) + ".prm") << c.argument;
    }
}

TEST(BitstreamNames, GeneratorCommandLine) {
    EXPECT_EQ(generatorCommandLine("promgen", "design.bit"), "promgen -u 0 design.bit -p hex -s 2048 -w");
    EXPECT_EQ(generatorCommandLine("/opt/x/vorn-promgen", "a.bit"), "/opt/x/vorn-promgen -u 0 a.bit -p hex -s 2048 -w");

}

// Without VORN_PROMGEN: the vendor's promgen when PATH has it, else the vorn-promgen beside the
// running program (the unit tests are built beside it), else promgen, whose start then fails.
TEST(BitstreamNames, GeneratorProgramWithoutTheSetting) {
    const char* savedSetting = std::getenv("VORN_PROMGEN");
    const std::string keepSetting = savedSetting != nullptr ? savedSetting : "";
    const char* savedPath = std::getenv("PATH");
    const std::string keepPath = savedPath != nullptr ? savedPath : "";
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string beside = (self.parent_path() / "vorn-promgen").string();
    vorn::test::TempDir dir("vorn-generator");
    ASSERT_TRUE(dir.made());
    dir.put("promgen", "#!/bin/sh\n");
    std::filesystem::permissions(dir.path("promgen"), std::filesystem::perms::owner_all);

    struct Row {
        const char* setting;  // null: unset
        bool vendorOnPath;
        std::string expected;
    };
    const Row rows[] = {
        {nullptr, false, std::filesystem::exists(beside) ? beside : "promgen"},
        {"", false, std::filesystem::exists(beside) ? beside : "promgen"},
        {nullptr, true, "promgen"},
        {"wine promgen.exe", false, "wine promgen.exe"},
        {"wine promgen.exe", true, "wine promgen.exe"},
    };
    for (const Row& r : rows) {
        if (r.setting != nullptr) ::setenv("VORN_PROMGEN", r.setting, 1);
        else ::unsetenv("VORN_PROMGEN");
        ::setenv("PATH", (r.vendorOnPath ? dir.dir() : dir.dir() / "none").c_str(), 1);
        EXPECT_EQ(generatorProgram(), r.expected) << (r.setting ? r.setting : "(unset)") << " " << r.vendorOnPath;
    }
    ::setenv("PATH", keepPath.c_str(), 1);
    if (savedSetting != nullptr) ::setenv("VORN_PROMGEN", keepSetting.c_str(), 1);
    else ::unsetenv("VORN_PROMGEN");
}

// A vorn of its own without a generator beside it: vorn-promgen is taken from PATH; with none
// anywhere, the run's error line and --check say what to do.
TEST(BitstreamNames, GeneratorOnPathOrNoneAtAll) {
    vorn::test::TempDir dir("vorn-no-generator");
    ASSERT_TRUE(dir.made());
    std::filesystem::copy_file(VORN_BINARY, dir.path("vorn"));
    std::filesystem::create_directory(dir.dir() / "bin");
    std::filesystem::create_directory(dir.dir() / "empty");
    dir.put("bin/vorn-promgen", "#!/bin/sh\necho \"generator on PATH: $*\"\n");
    std::filesystem::permissions(dir.path("bin/vorn-promgen"), std::filesystem::perms::owner_all);
    dir.put("d.bit", "x");
    dir.put("s.txt", "config d.bit\n");
    auto run = [&](const std::string& path, const std::string& args) {
        const std::string command = "cd '" + dir.dir().string() + "' && env -u VORN_PROMGEN PATH='" + path +
                                    "' ./vorn " + args + " </dev/null >out.txt 2>err.txt";
        return std::system(command.c_str());
    };
    ASSERT_NE(run(dir.path("bin"), "--batch --port model:xsv300 s.txt"), -1);
    EXPECT_NE(dir.get("out.txt").find("generator on PATH: -u 0 d.bit -p hex -s 2048 -w\n"), std::string::npos)
        << dir.get("out.txt");

    const std::string advice = "nie znaleziono generatora plikow PROM (ani promgen, ani vorn-promgen obok vorn lub "
                               "w PATH): zainstaluj vorn-promgen albo wskaz generator w VORN_PROMGEN";
    ASSERT_NE(run(dir.path("empty"), "--batch --port model:xsv300 s.txt"), -1);
    EXPECT_EQ(dir.get("err.txt"), "s.txt:1: error: Blad podczas wykonywania instrukcji: promgen -u 0 d.bit -p hex -s 2048 "
                                  "-w: plik nie istnieje; " + advice + "\n");
    ASSERT_NE(run(dir.path("empty"), "--check s.txt"), -1);
    EXPECT_EQ(dir.get("err.txt"), "s.txt:1:8: warning: config 'd.bit': " + advice + "\n");
    // With the generator found, the checker says nothing of it.
    ASSERT_NE(run(dir.path("bin"), "--check s.txt"), -1);
    EXPECT_EQ(dir.get("err.txt"), "");
}

}  // namespace
}  // namespace vorn
