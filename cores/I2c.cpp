// i2cwrite and i2cread: one register of the board's I2C slave, reached through the I2C master
// controller of the loaded design with its data register (offset 3) and its command/status
// register (offset 4). A controller that stays busy only costs a timeout message per step.
#include <cstdint>

#include "report/Console.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

constexpr std::uint32_t kDataOffset = 3;
constexpr std::uint32_t kCommandOffset = 4;

// Command bytes: start, stop, read, write, and no acknowledge for the byte received.
constexpr std::uint8_t kStart = 0x80;
constexpr std::uint8_t kStop = 0x40;
constexpr std::uint8_t kRead = 0x20;
constexpr std::uint8_t kWrite = 0x10;
constexpr std::uint8_t kNoAck = 0x08;

constexpr std::uint8_t kStartWrite = kStart | kWrite;            // 0x90
constexpr std::uint8_t kWriteStop = kStop | kWrite;              // 0x50
constexpr std::uint8_t kReadNoAckStop = kStop | kRead | kNoAck;  // 0x68

// The slave at 7-bit address 0x25, with the read/write bit.
constexpr std::uint8_t kSlaveWrite = 0x4A;
constexpr std::uint8_t kSlaveRead = 0x4B;

// Ready when bits 7 and 1 of the status byte both read 0.
constexpr std::uint8_t kBusyMask = 0x82;
constexpr std::int32_t kReadyPolls = 10000;

}  // namespace

void ScriptRunner::i2cWait(std::uint32_t base) { (void)waitForBit(0, kBusyMask, base + kCommandOffset, kReadyPolls); }

namespace {
// One step of a transaction: the byte to send, the command that sends it, the wait.
void sendStep(ScriptRunner& r, std::uint32_t base, std::uint8_t byte, std::uint8_t command) {
    r.writeByteAt(base + kDataOffset, byte);
    r.writeByteAt(base + kCommandOffset, command);
    r.i2cWait(base);
}
}  // namespace

void ScriptRunner::i2cWrite(std::uint32_t base, std::uint8_t subAddress, std::uint8_t data) {
    out("\ti2cwrite adr. bazowy %X, subadr. %X, dana %X\n", base, static_cast<unsigned>(subAddress),
        static_cast<unsigned>(data));
    sendStep(*this, base, kSlaveWrite, kStartWrite);
    sendStep(*this, base, subAddress, kWrite);
    sendStep(*this, base, data, kWriteStop);
}

std::uint8_t ScriptRunner::i2cRead(std::uint32_t base, std::uint8_t subAddress) {
    sendStep(*this, base, kSlaveWrite, kStartWrite);
    sendStep(*this, base, subAddress, kWrite);
    sendStep(*this, base, kSlaveRead, kStartWrite);
    writeByteAt(base + kCommandOffset, kReadNoAckStop);
    i2cWait(base);
    const std::uint8_t value = readByteAt(base + kDataOffset);
    out("\ti2cread adr. bazowy %X, sub-adres %X, dana: %X (%dd)\n", base, static_cast<unsigned>(subAddress),
        static_cast<unsigned>(value), static_cast<int>(value));
    return value;
}

}  // namespace vorn
