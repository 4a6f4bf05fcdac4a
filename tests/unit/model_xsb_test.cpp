// The model of the XSB board: the nibble protocol's command steps, busy and replies, the
// status and data-read sequences, and the PROGRAM sequence with its read-back.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/model_pc.h"

namespace vorn {
namespace {

using modeltest::optionsFor;
using modeltest::Pc;

class ModelXsbTest : public ::testing::Test {
protected:
    BoardModel m{optionsFor(ModelBoard::Xsb)};
    Pc pc{m};
};

TEST_F(ModelXsbTest, AddressSequenceFillsTheAddressRegister) {
    // The address 0x100 as the command bytes that carry it.
    for (std::uint8_t c : {0x0B, 0x01, 0x13, 0x01, 0x03, 0x01, 0x03, 0x01}) {
        pc.data(c);
        ASSERT_GE(pc.wait(), 0);
    }
    EXPECT_EQ(m.address(), 0x100u);
    pc.xsbAddress(0xDEADBEEF);
    EXPECT_EQ(m.address(), 0xDEADBEEFu);
}

TEST_F(ModelXsbTest, BusyAfterEachStepButNotForStatus) {
    pc.data(0x0B);
    for (std::uint32_t i = 0; i < BoardModel::kBusyReads; ++i) EXPECT_EQ(pc.status() & 0x08, 0x08) << i;
    EXPECT_EQ(pc.status() & 0x08, 0x00);
    EXPECT_EQ(pc.status() & 0x08, 0x00);
    // The reply shows once the step is done; while busy the old one stays on the lines.
    pc.data(0xC1);  // high nibble 0xC: reply 3
    EXPECT_EQ(pc.status(), 0x08 | (0 << 4));
    pc.wait();
    EXPECT_EQ((pc.status() >> 4) & 3, 3);
    // Status steps answer at once.
    pc.data(0x0F);
    EXPECT_EQ(pc.status() & 0x08, 0x00);
}

TEST_F(ModelXsbTest, WriteRepliesEchoTheTopBitsOfEachNibble) {
    pc.xsbAddress(0x10);
    for (std::uint8_t b : {0x00, 0xB4, 0x4B, 0xFF, 0x96}) {
        pc.data(static_cast<std::uint8_t>(((b & 0x0F) << 4) + 0x0A));
        EXPECT_EQ(pc.wait(), (b >> 2) & 3) << int(b);
        pc.data(static_cast<std::uint8_t>(b & 0xF0));
        EXPECT_EQ(pc.wait(), (b >> 6) & 3) << int(b);
    }
    const std::uint8_t expect[5] = {0x00, 0xB4, 0x4B, 0xFF, 0x96};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m.peek(0x10 + i), expect[i]);
    EXPECT_EQ(m.address(), 0x15u);
}

TEST_F(ModelXsbTest, DataReadSequenceGivesTwoBitsPerStepThenSteps) {
    m.poke(0x200, 0xB4);
    m.poke(0x201, 0x1E);
    pc.xsbAddress(0x200);
    std::vector<int> replies;
    for (std::uint8_t c : {0x0E, 0x04, 0x06, 0x04}) {
        pc.data(c);
        replies.push_back(pc.wait());
    }
    EXPECT_EQ(replies, (std::vector<int>{0, 1, 3, 2}));  // 0xB4 from bits 1-0 up
    EXPECT_EQ(m.address(), 0x201u);
    EXPECT_EQ(pc.xsbRead(), 0x1E);
    EXPECT_EQ(m.address(), 0x202u);
}

TEST_F(ModelXsbTest, StepWithoutAToggleIsNotSeen) {
    pc.xsbAddress(0);
    pc.data(0x3A);  // low nibble 3, toggle 1
    pc.wait();
    pc.data(0x52);  // not a first step and the toggle did not change: the CPLD sees nothing
    EXPECT_EQ(pc.status() & 0x08, 0x00);
    pc.data(0x50);
    pc.wait();
    EXPECT_EQ(m.peek(0), 0x53);
}

TEST_F(ModelXsbTest, StatusSequenceAndProgramReadBack) {
    EXPECT_EQ(pc.xsbStatus(), 0x97);
    EXPECT_FALSE(pc.xsbProgram(false));
    EXPECT_FALSE(m.programLevel());
    EXPECT_EQ(pc.xsbStatus(), 0x90) << "PROGRAM, Done and InitN low";
    EXPECT_TRUE(pc.xsbProgram(true));
    EXPECT_TRUE(m.programLevel());
    EXPECT_EQ(m.fpga(), BoardModel::Fpga::Initialising);

    // Anything short of the whole sequence leaves the line alone.
    for (std::uint8_t c : {0x1F, 0x1F, 0x1D, 0x1F, 0x1D, 0x17}) pc.data(c);
    pc.data(0x35);
    EXPECT_TRUE(m.programLevel());
}

TEST(ModelXsbFaultTest, BusyNeverClears) {
    ModelOptions o = optionsFor(ModelBoard::Xsb);
    o.busyStuck = true;
    BoardModel m(o);
    Pc pc{m};
    EXPECT_EQ(pc.status() & 0x08, 0x08);
    pc.data(0x0B);
    EXPECT_EQ(pc.wait(), -1);
    pc.data(0x0F);
    EXPECT_EQ(pc.status() & 0x08, 0x08) << "the detection's status steps fail at once too";
}

TEST(ModelXsbFaultTest, NoEppCyclesReachTheXsb) {
    BoardModel m(optionsFor(ModelBoard::Xsb));
    Pc pc{m};
    EXPECT_EQ(pc.hwCpld(), 0xFF);
    EXPECT_EQ(pc.status() & 0x01, 0x01) << "the port's EPP cycle timed out";
    EXPECT_EQ(pc.emuCpld(), 0xFF);
}

}  // namespace
}  // namespace vorn
