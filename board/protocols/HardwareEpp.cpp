// The hardware EPP forms of the transfers.
#include "board/protocols/HardwareEpp.h"

#include "board/PortMode.h"
#include "board/PortSignals.h"

namespace vorn {

// The transfers below reach the port through slot_, so this choice decides the backend and base
// address they use.
void HardwareEpp::configure(std::int32_t mode) {
    slot_ = hasModeBit(mode, kModePortInstructions) ? &direct_ : &library_;
    wideBlocks_ = hasModeBit(mode, kModeWideBlocks);
}

// All four bytes go to the same register, so their order alone gives them their place: 0x00012345
// is sent as 45, 23, 01, 00.
void HardwareEpp::writeAddress(std::uint32_t address) {
    PortBackend& port = slot_->get();
    const std::uint32_t target = slot_->base() + kPortEppAddress;
    for (std::uint32_t i = 0; i < 4; ++i) port.write8(target, static_cast<std::uint8_t>(address >> (8 * i)));
}

// Success is reported unconditionally; a timeout shows only through eppTimedOut.
bool HardwareEpp::writeByte(std::uint32_t, std::uint8_t value) {
    slot_->get().write8(slot_->base() + kPortEppData, value);
    return true;
}

bool HardwareEpp::eppTimedOut() {
    return (slot_->get().read8(slot_->base() + kPortStatus) & kStatusTimeout) != 0;
}

std::uint8_t HardwareEpp::readByte() { return slot_->get().read8(slot_->base() + kPortEppData); }

// The qualified calls bypass virtual dispatch, so the hardware cycles are used even on an
// EmulatedEpp object.
bool HardwareEpp::writeByteAt(std::uint32_t address, std::uint8_t value) {
    HardwareEpp::writeAddress(address);
    return HardwareEpp::writeByte(address, value);
}

std::uint8_t HardwareEpp::readByteAt(std::uint32_t address) {
    HardwareEpp::writeAddress(address);
    return HardwareEpp::readByte();
}

void HardwareEpp::readBlock(std::uint8_t* buffer, std::int32_t length) {
    PortBackend& port = slot_->get();
    // An empty block moves nothing, so it makes no driver call.
    if (length == 0) return;
    const std::uint32_t count = static_cast<std::uint32_t>(length);
    // Wide transfers need the mode bit and a length divisible by 4: 512 bytes go as 128 words,
    // while 510 go entirely as single bytes.
    if (wideBlocks_ && count % 4u == 0) {
        port.readBlock32(slot_->base() + kPortEppData, buffer, count / 4u);
    } else {
        port.readBlock8(slot_->base() + kPortEppData, buffer, count);
    }
}

// The result is 0 for any length, so writeConfigChunk needs its timeoutFlag check to learn of a
// failure here.
std::int32_t HardwareEpp::writeBlock(const std::uint8_t* buffer, std::int32_t length) {
    PortBackend& port = slot_->get();
    if (length == 0) return 0;
    const std::uint32_t count = static_cast<std::uint32_t>(length);
    if (wideBlocks_ && count % 4u == 0) {
        port.writeBlock32(slot_->base() + kPortEppData, buffer, count / 4u);
    } else {
        port.writeBlock8(slot_->base() + kPortEppData, buffer, count);
    }
    return 0;
}

// The status comes from a read of the EPP address register, where readByte uses the data register.
std::uint8_t HardwareEpp::readCpldStatus() { return slot_->get().read8(slot_->base() + kPortEppAddress); }

// On XSV boards the PROGRAM line follows nInit.
void HardwareEpp::setProgramLine(bool level) {
    // The whole control register is replaced, not just one bit of it.
    slot_->get().write8(slot_->base() + kPortControl, level ? kControlIdle : kControlProgramLow);
}

bool HardwareEpp::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count,
                             ByteReader& reader) {
    return pollForBit(reader, value, mask, address, count);
}

}  // namespace vorn
