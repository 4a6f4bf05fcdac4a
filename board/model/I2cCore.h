// The I2C master controller of the model's FPGA design and the bus it drives, with one slave
// at 7-bit address 0x25 holding 129 registers (sub-addresses 0 to 0x80). The controller
// takes a command byte at offset 4 and is busy (status bits 7 and 1) for a few status reads.
#pragma once

#include <array>
#include <cstdint>

#include "board/model/BusDevice.h"

namespace vorn {

// The slave chip on the board's I2C bus: after its write address the first byte sets the
// register pointer, further bytes are stored from there on; after its read address each byte
// read comes from the pointer. The pointer steps after each byte, from 0x80 back to 0.
class I2cSlave {
public:
    static constexpr std::uint8_t kAddress = 0x25;
    static constexpr std::uint32_t kRegisters = 0x81;

    void start();
    void stop();
    // A byte the master sends; true when the slave acknowledges it.
    bool receive(std::uint8_t byte);
    // A byte the master reads; acknowledged tells the slave to go on with the next one.
    std::uint8_t transmit(bool acknowledged);

    std::uint8_t registerAt(std::uint32_t index) const { return registers_[index % kRegisters]; }
    std::uint8_t pointer() const { return pointer_; }

private:
    enum class State { Idle, Address, Pointer, Writing, Reading, Ignoring };
    void step() { pointer_ = static_cast<std::uint8_t>(pointer_ >= kRegisters - 1u ? 0u : pointer_ + 1u); }

    State state_ = State::Idle;
    std::uint8_t pointer_ = 0;
    std::array<std::uint8_t, kRegisters> registers_{};
};

class I2cCore final : public BusDevice {
public:
    explicit I2cCore(bool neverReady) : neverReady_(neverReady) {}

    static constexpr std::uint32_t kSize = 8;
    static constexpr std::uint32_t kData = 3;
    static constexpr std::uint32_t kCommand = 4;

    // Command bits.
    static constexpr std::uint8_t kStart = 0x80;
    static constexpr std::uint8_t kStop = 0x40;
    static constexpr std::uint8_t kRead = 0x20;
    static constexpr std::uint8_t kWrite = 0x10;
    static constexpr std::uint8_t kNoAck = 0x08;
    // Status bits: busy and transfer in progress while a command runs, the bus held between
    // start and stop, and no acknowledge for the last byte sent.
    static constexpr std::uint8_t kBusy = 0x80;
    static constexpr std::uint8_t kBusHeld = 0x40;
    static constexpr std::uint8_t kNacked = 0x20;
    static constexpr std::uint8_t kInProgress = 0x02;
    static constexpr std::uint32_t kBusyPolls = 3;

    std::uint8_t read(std::uint32_t offset) override;
    void write(std::uint32_t offset, std::uint8_t value) override;
    // A cleared FPGA lets go of the bus; the slave is a chip of its own and keeps its registers.
    void reset() override;

    const I2cSlave& slave() const { return slave_; }

private:
    void command(std::uint8_t value);

    bool neverReady_;
    I2cSlave slave_;
    std::uint8_t transmit_ = 0;
    std::uint8_t received_ = 0;
    bool busHeld_ = false;
    bool nacked_ = false;
    std::uint32_t busyPolls_ = 0;
};

}  // namespace vorn
