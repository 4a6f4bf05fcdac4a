// The EPP timeout flag cleared the way each chip family needs, where vorn owns the port's
// registers; one status read where the flag is clear or the system's driver owns it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/BoardLink.h"
#include "board/model/ModelPort.h"
#include "board/ports/ForwardingPort.h"

namespace vorn {
namespace {

// A port whose registers a system driver stands between (ppdev): its flag is the driver's.
class DriverOwned final : public ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    bool ownsRegisters() const override { return false; }
};

struct Case {
    const char* spec;
    bool driverOwned;
    bool clearAfter;             // the flag is clear after clearEppTimeout
    std::uint64_t statusReads;   // accesses to the status register it made
    std::uint64_t statusWrites;
};

class TimeoutClear : public ::testing::TestWithParam<Case> {};

TEST_P(TimeoutClear, EachChipFamilysFlagClears) {
    const Case& c = GetParam();
    auto model = buildBoardModel([&] {
        ModelOptions o;
        std::string error;
        EXPECT_TRUE(parseModelSpec(c.spec, o, error)) << error;
        return o;
    }());
    BoardLink link;
    link.portSettings.spec = c.spec;
    link.portMode = 0;
    std::unique_ptr<PortBackend> port = std::make_unique<ModelPort>(model, kDefaultPortBase);
    if (c.driverOwned) port = std::make_unique<DriverOwned>(std::move(port));
    link.attachPorts(std::move(port), std::make_unique<ModelPort>(model, kDefaultPortBase));
    link.clearEppTimeout();
    EXPECT_EQ(model->timeoutFlag(), !c.clearAfter) << c.spec;
    EXPECT_EQ(model->counters().reads[kPortStatus], c.statusReads) << c.spec;
    EXPECT_EQ(model->counters().writes[kPortStatus], c.statusWrites) << c.spec;
    link.attachPorts(nullptr, nullptr);
}

// Without a set flag the access is the one read it always was; with one, read, read, write
// with the flag set, write with it clear, read to confirm.
INSTANTIATE_TEST_SUITE_P(
    BoardLink, TimeoutClear,
    ::testing::Values(Case{"model:xsv300", false, true, 1, 0},
                      Case{"model:xsv300,eppclear=write1", false, true, 1, 0},
                      Case{"model:xsv300,epptimeout-once", false, true, 3, 2},
                      Case{"model:xsv300,epptimeout-once,eppclear=write1", false, true, 3, 2},
                      Case{"model:xsv300,epptimeout-once,eppclear=write0", false, true, 3, 2},
                      Case{"model:xsv300,epptimeout-once,eppclear=read2", false, true, 3, 2},
                      // ppdev clears the flag itself after each cycle: one read, as before.
                      Case{"model:xsv300,epptimeout-once,eppclear=write1", true, false, 1, 0},
                      Case{"model:xsv300,epptimeout-once", true, true, 1, 0}));

TEST(TimeoutClearModel, FamiliesClearOnlyTheirOwnWay) {
    struct Step {
        const char* spec;
        bool afterOneRead, afterSecondRead, afterWrite1, afterWrite0;  // flag still set after each
    };
    const Step steps[] = {
        {"model:xsv300,epptimeout-once", false, false, false, false},
        {"model:xsv300,epptimeout-once,eppclear=read2", true, false, false, false},
        {"model:xsv300,epptimeout-once,eppclear=write1", true, true, false, false},
        {"model:xsv300,epptimeout-once,eppclear=write0", true, true, true, false},
    };
    for (const Step& s : steps) {
        ModelOptions o;
        std::string error;
        ASSERT_TRUE(parseModelSpec(s.spec, o, error)) << error;
        BoardModel m(o);
        EXPECT_TRUE(m.timeoutFlag()) << s.spec;
        EXPECT_EQ(m.readRegister(kPortStatus) & 1u, 1u) << s.spec;  // a read shows the flag it clears
        EXPECT_EQ(m.timeoutFlag(), s.afterOneRead) << s.spec;
        (void)m.readRegister(kPortStatus);
        EXPECT_EQ(m.timeoutFlag(), s.afterSecondRead) << s.spec;
        m.writeRegister(kPortStatus, 0x01);
        EXPECT_EQ(m.timeoutFlag(), s.afterWrite1) << s.spec;
        m.writeRegister(kPortStatus, 0x00);
        EXPECT_EQ(m.timeoutFlag(), s.afterWrite0) << s.spec;
    }
    // Two reads with another access between are no second read.
    ModelOptions o;
    std::string error;
    ASSERT_TRUE(parseModelSpec("model:xsv300,epptimeout-once,eppclear=read2", o, error));
    BoardModel m(o);
    (void)m.readRegister(kPortStatus);
    (void)m.readRegister(kPortControl);
    (void)m.readRegister(kPortStatus);
    EXPECT_TRUE(m.timeoutFlag());
}

}  // namespace
}  // namespace vorn
