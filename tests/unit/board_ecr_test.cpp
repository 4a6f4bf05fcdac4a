// The port's ECR where vorn sets the mode itself: found or not without a write where there is
// none, EPP mode at the start, the mode found again at the end; the model's EPP registers dead
// outside EPP mode; the ECP range the kernel found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "board/PortFactory.h"
#include "board/model/ModelPort.h"
#include "board/ports/EcrPort.h"
#include "board/ports/PortAccess.h"

namespace vorn {
namespace {

constexpr std::uint32_t kEcp = 0x778;
constexpr std::uint32_t kEcr = kEcp + kEcrOffset;
constexpr std::uint32_t kControl = kDefaultPortBase + kPortControl;

std::shared_ptr<BoardModel> model(const char* spec) {
    ModelOptions o;
    std::string error;
    EXPECT_TRUE(parseModelSpec(spec, o, error)) << error;
    return buildBoardModel(o);
}

// An ECR whose FIFO bits look right but which keeps its value whatever is written.
class DeafEcr final : public PortBackend {
public:
    std::uint8_t read8(std::uint32_t port) override { return port == kEcr ? 0x21 : 0x04; }
    void write8(std::uint32_t port, std::uint8_t) override { writes += port == kEcr ? 1 : 0; }
    void readBlock8(std::uint32_t, std::uint8_t*, std::uint32_t) override {}
    void writeBlock8(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    void readBlock32(std::uint32_t, std::uint8_t*, std::uint32_t) override {}
    void writeBlock32(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    int writes = 0;
};

TEST(EcrProbe, OnlyAnEcrThatAnswersAsOneIsFound) {
    struct Case {
        const char* spec;
        bool found;
        std::uint64_t ecrWrites;  // the probe's own: the test value and the value found
    };
    const Case cases[] = {
        {"model:xsv300,ecr", true, 2},
        {"model:xsv300,ecr-mode=1", true, 2},
        {"model:xsv300", false, 0},            // nothing there: FF, and nothing written
        {"model:xsv300,ecr-alias", false, 0},  // the control register again (its write line flipped and back)
    };
    for (const Case& c : cases) {
        auto m = model(c.spec);
        ModelPort port(m, kDefaultPortBase, kEcp);
        const std::uint8_t control = m->readRegister(kPortControl);
        EXPECT_EQ(probeEcr(port, kEcr, kControl), c.found) << c.spec;
        EXPECT_EQ(m->counters().ecrWrites, c.ecrWrites) << c.spec;
        EXPECT_EQ(m->readRegister(kPortControl), control) << c.spec;
    }
    DeafEcr deaf;
    EXPECT_FALSE(probeEcr(deaf, kEcr, kControl));
    EXPECT_EQ(deaf.writes, 2);  // the test value, then the value found
}

TEST(EcrPort, EppAtTheStartAndTheModeFoundAtTheEnd) {
    struct Case {
        const char* spec;
        std::uint8_t startMode;
        std::uint64_t writesToEpp;  // after the probe's two
        std::uint64_t writesBack;
    };
    const Case cases[] = {
        {"model:xsv300,ecr-mode=1", 1, 1, 1},  // PS/2, as PCIe cards come up
        {"model:xsv300,ecr-mode=0", 0, 1, 1},  // SPP
        {"model:xsv300,ecr-mode=3", 3, 2, 2},  // ECP: each way through PS/2
        {"model:xsv300,ecr", 4, 0, 0},         // already EPP: nothing to change
    };
    for (const Case& c : cases) {
        auto m = model(c.spec);
        bool found = false;
        auto port = withEcr(std::make_unique<ModelPort>(m, kDefaultPortBase, kEcp), kEcp, kDefaultPortBase, found);
        ASSERT_TRUE(found) << c.spec;
        EXPECT_EQ(m->ecrMode(), kEcrModeEpp) << c.spec;
        EXPECT_EQ(m->counters().ecrWrites, 2 + c.writesToEpp) << c.spec;
        // EPP cycles reach the board now: the CPLD status byte of an XSV300.
        EXPECT_EQ(port->read8(kDefaultPortBase + kPortEppAddress) & 0xCCu, 0x88u) << c.spec;
        port->release();
        EXPECT_EQ(m->ecrMode(), c.startMode) << c.spec;
        EXPECT_EQ(m->counters().ecrWrites, 2 + c.writesToEpp + c.writesBack) << c.spec;
        port->release();  // a second release writes nothing more
        port.reset();
        EXPECT_EQ(m->counters().ecrWrites, 2 + c.writesToEpp + c.writesBack) << c.spec;
    }
}

TEST(EcrPort, NoEcrNoWrapAndNothingWritten) {
    auto m = model("model:xsv300");
    bool found = true;
    auto port = withEcr(std::make_unique<ModelPort>(m, kDefaultPortBase, kEcp), kEcp, kDefaultPortBase, found);
    EXPECT_FALSE(found);
    EXPECT_NE(dynamic_cast<ModelPort*>(port.get()), nullptr);
    EXPECT_EQ(m->counters().ecrWrites, 0u);
    // No ECP range given: not even read.
    port = withEcr(std::move(port), kNoEcpBase, kDefaultPortBase, found);
    EXPECT_EQ(m->counters().ecrReads, 1u);
}

TEST(EcrModel, EppRegistersAreDeadOutsideEppMode) {
    auto m = model("model:xsv300,ecr-mode=1");
    EXPECT_EQ(m->readRegister(kPortEppAddress), 0xFF);
    m->writeRegister(kPortEppAddress, 0x10);
    EXPECT_EQ(m->address(), 0u);
    EXPECT_FALSE(m->timeoutFlag());  // no EPP state machine, so no timeout either
    m->writeEcpRegister(kEcrOffset, 0x94);
    EXPECT_EQ(m->ecrMode(), kEcrModeEpp);
    EXPECT_EQ(m->readEcpRegister(kEcrOffset), 0x95);
    EXPECT_EQ(m->readRegister(kPortEppAddress) & 0xCCu, 0x88u);
}

TEST(EcrFactory, TheModelsEcrIsUsedOnlyWhereItsRangeIsGiven) {
    PortSettings s;
    s.spec = "model:xsv300,ecr-mode=1";
    std::string error;
    auto port = openPortBackend(s, true, error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->read8(kDefaultPortBase + kPortEppAddress), 0xFF);
    port.reset();
    s.ecpBase = kEcp;
    port = openPortBackend(s, true, error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->read8(kDefaultPortBase + kPortEppAddress) & 0xCCu, 0x88u);
}

TEST(EcrSystem, TheKernelsSecondBaseAddressIsTheEcpRange) {
    test::TempDir root("vorn-sysroot");
    ASSERT_TRUE(root.made());
    const std::filesystem::path proc = root.dir() / "proc/sys/dev/parport";
    std::filesystem::create_directories(proc / "parport0");
    std::filesystem::create_directories(proc / "parport1");
    std::filesystem::create_directories(proc / "parport2");
    root.put("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
    root.put("proc/sys/dev/parport/parport1/base-addr", "53264\t53248\n");  // a PCIe card: D010, D000
    root.put("proc/sys/dev/parport/parport2/base-addr", "632\t0\n");        // 278 without an ECP range
    ASSERT_EQ(::setenv("VORN_TEST_SYSROOT", root.dir().c_str(), 1), 0);
    EXPECT_EQ(ports::systemEcpBase(0x378), 0x778u);
    EXPECT_EQ(ports::systemEcpBase(0xD010), 0xD000u);
    EXPECT_EQ(ports::systemEcpBase(0x278), kNoEcpBase);
    EXPECT_EQ(ports::systemEcpBase(0x3BC), kNoEcpBase);
    PortSettings s;
    s.spec = "/dev/parport1";
    s.ioBase = 0xD010;
    EXPECT_EQ(ecpBaseOf(s), 0xD000u);
    s.ecpBase = 0xE000;  // given, it wins
    EXPECT_EQ(ecpBaseOf(s), 0xE000u);
    ::unsetenv("VORN_TEST_SYSROOT");
}

}  // namespace
}  // namespace vorn
