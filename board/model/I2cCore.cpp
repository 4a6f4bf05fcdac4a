// The model's I2C controller and slave. A command is carried out on the bus at once; what
// takes time in the hardware shows as busy for the next few status reads.
#include "board/model/I2cCore.h"

namespace vorn {

void I2cSlave::start() { state_ = State::Address; }

void I2cSlave::stop() { state_ = State::Idle; }

bool I2cSlave::receive(std::uint8_t byte) {
    switch (state_) {
        case State::Address:
            if ((byte >> 1) != kAddress) {
                state_ = State::Ignoring;
                return false;
            }
            state_ = (byte & 1u) != 0 ? State::Reading : State::Pointer;
            return true;
        case State::Pointer:
            if (byte >= kRegisters) {
                state_ = State::Ignoring;
                return false;
            }
            pointer_ = byte;
            state_ = State::Writing;
            return true;
        case State::Writing:
            registers_[pointer_] = byte;
            step();
            return true;
        default:
            // Not addressed, or driving the bus itself for a read.
            return false;
    }
}

std::uint8_t I2cSlave::transmit(bool acknowledged) {
    if (state_ != State::Reading) return 0xFF;  // nobody drives the lines: the pull-ups
    const std::uint8_t value = registers_[pointer_];
    step();
    if (!acknowledged) state_ = State::Ignoring;
    return value;
}

std::uint8_t I2cCore::read(std::uint32_t offset) {
    if (offset == kData) return received_;
    if (offset != kCommand) return 0x00;
    if (neverReady_) return kBusy | kInProgress;
    std::uint8_t status = static_cast<std::uint8_t>((busHeld_ ? kBusHeld : 0) | (nacked_ ? kNacked : 0));
    if (busyPolls_ > 0) {
        --busyPolls_;
        status |= kBusy | kInProgress;
    }
    return status;
}

void I2cCore::write(std::uint32_t offset, std::uint8_t value) {
    if (offset == kData) {
        transmit_ = value;
    } else if (offset == kCommand && !neverReady_) {
        command(value);
    }
}

void I2cCore::command(std::uint8_t value) {
    if ((value & kStart) != 0) {
        slave_.start();
        busHeld_ = true;
    }
    if ((value & kWrite) != 0) {
        nacked_ = !(busHeld_ && slave_.receive(transmit_));
    } else if ((value & kRead) != 0) {
        received_ = busHeld_ ? slave_.transmit((value & kNoAck) == 0) : 0xFF;
    }
    if ((value & kStop) != 0) {
        slave_.stop();
        busHeld_ = false;
    }
    busyPolls_ = kBusyPolls;
}

void I2cCore::reset() {
    slave_.stop();
    transmit_ = 0;
    received_ = 0;
    busHeld_ = false;
    nacked_ = false;
    busyPolls_ = 0;
}

}  // namespace vorn
