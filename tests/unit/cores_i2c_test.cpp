// The model's I2C controller and slave as a bus device: the command bytes i2cwrite and i2cread
// send, busy for a few status reads, the slave's pointer and its refusals, the never-ready
// fault and the reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/model/I2cCore.h"

namespace vorn {
namespace {

constexpr std::uint8_t kStartWrite = 0x90;
constexpr std::uint8_t kWrite = 0x10;
constexpr std::uint8_t kWriteStop = 0x50;
constexpr std::uint8_t kReadNoAckStop = 0x68;
constexpr std::uint8_t kReadAck = 0x20;

// Drives the controller as the PC does: a byte to offset 3, a command to offset 4, then
// status reads until bits 7 and 1 clear (at most a few).
struct Master {
    I2cCore& core;

    std::uint8_t step(std::uint8_t command, int* busyReads = nullptr) {
        core.write(I2cCore::kCommand, command);
        int busy = 0;
        std::uint8_t status = core.read(I2cCore::kCommand);
        while ((status & 0x82) != 0 && busy < 100) {
            ++busy;  // reads that showed busy
            status = core.read(I2cCore::kCommand);
        }
        if (busyReads != nullptr) *busyReads = busy;
        return status;
    }
    std::uint8_t send(std::uint8_t byte, std::uint8_t command) {
        core.write(I2cCore::kData, byte);
        return step(command);
    }
    void writeRegister(std::uint8_t sub, std::uint8_t value) {
        send(0x4A, kStartWrite);
        send(sub, kWrite);
        send(value, kWriteStop);
    }
    std::uint8_t readRegister(std::uint8_t sub) {
        send(0x4A, kStartWrite);
        send(sub, kWrite);
        send(0x4B, kStartWrite);
        step(kReadNoAckStop);
        return core.read(I2cCore::kData);
    }
};

TEST(I2cCoreTest, WriteThenReadBackAtEverySubAddressEdge) {
    I2cCore core(false);
    Master m{core};
    for (std::uint8_t sub : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{0x7F}, std::uint8_t{0x80}}) {
        m.writeRegister(sub, static_cast<std::uint8_t>(0xC0 + sub));
    }
    EXPECT_EQ(m.readRegister(5), 0xC5);
    EXPECT_EQ(m.readRegister(0), 0xC0);
    EXPECT_EQ(m.readRegister(0x80), 0x40);  // C0 + 80, wrapped to a byte
    EXPECT_EQ(m.readRegister(6), 0x00);     // never written
    EXPECT_EQ(core.slave().registerAt(0x7F), 0x3F);
}

TEST(I2cCoreTest, BusyForAFewStatusReadsAfterEachCommand) {
    I2cCore core(false);
    Master m{core};
    int busy = 0;
    core.write(I2cCore::kData, 0x4A);
    const std::uint8_t status = m.step(kStartWrite, &busy);
    EXPECT_EQ(busy, static_cast<int>(I2cCore::kBusyPolls));
    EXPECT_EQ(status, I2cCore::kBusHeld);                         // acknowledged, bus held until the stop
    EXPECT_EQ(m.send(3, kWriteStop) & I2cCore::kBusHeld, 0);
}

TEST(I2cCoreTest, TheSlaveRefusesOtherAddressesAndSubAddressesAbove80) {
    I2cCore core(false);
    Master m{core};
    // Another slave address: no acknowledge, nothing stored.
    EXPECT_EQ(m.send(0x4C, kStartWrite) & I2cCore::kNacked, I2cCore::kNacked);
    EXPECT_EQ(m.send(0x01, kWrite) & I2cCore::kNacked, I2cCore::kNacked);
    m.send(0x77, kWriteStop);
    EXPECT_EQ(core.slave().registerAt(1), 0x00);
    // Sub-address 81 is not acknowledged, and the data after it goes nowhere.
    EXPECT_EQ(m.send(0x4A, kStartWrite) & I2cCore::kNacked, 0);
    EXPECT_EQ(m.send(0x81, kWrite) & I2cCore::kNacked, I2cCore::kNacked);
    m.send(0x77, kWriteStop);
    for (std::uint32_t i = 0; i < I2cSlave::kRegisters; ++i) EXPECT_EQ(core.slave().registerAt(i), 0x00) << i;
    // A write without a start reaches nobody; a read without one sees the pull-ups.
    EXPECT_EQ(m.send(0x4A, kWrite) & I2cCore::kNacked, I2cCore::kNacked);
    m.step(kReadNoAckStop);
    EXPECT_EQ(core.read(I2cCore::kData), 0xFF);
}

TEST(I2cCoreTest, ThePointerStepsOnAndWrapsFrom80ToZero) {
    I2cCore core(false);
    Master m{core};
    m.send(0x4A, kStartWrite);
    m.send(0x7F, kWrite);
    m.send(0x11, kWrite);
    m.send(0x22, kWrite);
    m.send(0x33, kWriteStop);
    EXPECT_EQ(core.slave().registerAt(0x7F), 0x11);
    EXPECT_EQ(core.slave().registerAt(0x80), 0x22);
    EXPECT_EQ(core.slave().registerAt(0), 0x33);
    // Reads with acknowledge go on from the pointer; the last one without.
    m.send(0x4A, kStartWrite);
    m.send(0x80, kWrite);
    m.send(0x4B, kStartWrite);
    std::vector<std::uint8_t> got;
    m.step(kReadAck);
    got.push_back(core.read(I2cCore::kData));
    m.step(kReadNoAckStop);
    got.push_back(core.read(I2cCore::kData));
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x22, 0x33}));
}

TEST(I2cCoreTest, NeverReadyStaysBusyAndIgnoresCommands) {
    I2cCore core(true);
    Master m{core};
    int busy = 0;
    core.write(I2cCore::kData, 0x4A);
    EXPECT_EQ(m.step(kStartWrite, &busy), 0x82);
    EXPECT_EQ(busy, 100);
    m.writeRegister(5, 0x3C);
    EXPECT_EQ(core.slave().registerAt(5), 0x00);
    EXPECT_EQ(core.read(I2cCore::kData), 0x00);
}

TEST(I2cCoreTest, ResetReleasesTheBusButTheSlaveKeepsItsRegisters) {
    I2cCore core(false);
    Master m{core};
    m.writeRegister(9, 0x99);
    m.send(0x4A, kStartWrite);
    m.send(0x0A, kWrite);
    core.reset();
    EXPECT_EQ(core.read(I2cCore::kCommand), 0x00);
    EXPECT_EQ(m.send(0x55, kWriteStop) & I2cCore::kNacked, I2cCore::kNacked);  // no transaction any more
    EXPECT_EQ(core.slave().registerAt(0x0A), 0x00);
    EXPECT_EQ(m.readRegister(9), 0x99);
}

}  // namespace
}  // namespace vorn
