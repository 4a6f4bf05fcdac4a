// The board model's behaviour. The PC side of every cycle is fixed by the board link; here is
// the board side: what the CPLD latches and when, what it drives, and what the FPGA's
// configuration logic makes of the bytes it receives.
#include "board/model/BoardModel.h"

#include <vector>

namespace vorn {
namespace {

// Control register lines (the PC's view: bits 0, 1 and 3 are active when set).
constexpr std::uint8_t kWriteLine = 0x01;
constexpr std::uint8_t kDataStrobe = 0x02;
constexpr std::uint8_t kInitLine = 0x04;  // the XSV PROGRAM line follows it
constexpr std::uint8_t kAddressStrobe = 0x08;
constexpr std::uint8_t kDataInput = 0x20;

// Status register lines of the XSV: nAck and nError idle high, Done on Select.
constexpr std::uint8_t kXsvStatusIdle = 0x48;
constexpr std::uint8_t kStatusWait = 0x80;
constexpr std::uint8_t kStatusDone = 0x10;
constexpr std::uint8_t kStatusBusy = 0x08;
constexpr std::uint8_t kStatusTimeout = 0x01;

// The two PROGRAM sequences of the XSB, oldest byte highest.
constexpr std::uint64_t kProgramHighSequence = 0x9F9F9D9F9D9795ull;
constexpr std::uint64_t kProgramLowSequence = 0x1F1F1D1F1D1715ull;
constexpr std::uint64_t kSevenBytes = 0x00FFFFFFFFFFFFFFull;

constexpr std::uint8_t kXsvVersion = 0;
constexpr std::uint8_t kXsbVersion = 1;

// The board's static RAM. It sits outside the FPGA, so a new configuration does not clear it.
class Ram final : public BusDevice {
public:
    explicit Ram(std::uint32_t size) : bytes_(size, 0) {}
    std::uint8_t read(std::uint32_t offset) override { return bytes_[offset]; }
    void write(std::uint32_t offset, std::uint8_t value) override { bytes_[offset] = value; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::uint64_t ModelCounters::singleAccesses() const {
    std::uint64_t total = 0;
    for (std::uint64_t n : reads) total += n;
    for (std::uint64_t n : writes) total += n;
    return total;
}

BoardModel::BoardModel(const ModelOptions& options) : options_(options) {
    timeoutFlag_ = options.eppTimeoutOnce;
    if (options.ecrMode != kModelUnset) ecrMode_ = static_cast<std::uint8_t>(options.ecrMode);
    map(kModelRamBase, kModelRamSize, std::make_unique<Ram>(kModelRamSize));
}

std::uint32_t BoardModel::configLength() const {
    switch (options_.board) {
        case ModelBoard::Xsv300: return kXcv300ConfigLength;
        case ModelBoard::Xsv800: return kXcv800ConfigLength;
        case ModelBoard::Xsb: return kXc2s300eConfigLength;
    }
    return 0;
}

// ---- Registers ----

std::uint8_t BoardModel::readRegister(std::uint32_t offset) {
    if (offset > 4) return 0xFF;
    ++counters_.reads[offset];
    const bool afterStatusRead = lastWasStatusRead_;
    lastWasStatusRead_ = offset == 1;
    if (options_.noBoard) {
        if (offset >= 3) timeoutFlag_ = true;  // an EPP cycle nobody answers
        return 0xFF;
    }
    switch (offset) {
        case 0: return readDataRegister();
        case 1: return readStatusRegister(afterStatusRead);
        case 2: return control_;
        case 3: return hardwareAddressRead();
        default: return hardwareDataRead();
    }
}

void BoardModel::writeRegister(std::uint32_t offset, std::uint8_t value) {
    if (offset > 4) return;
    ++counters_.writes[offset];
    lastWasStatusRead_ = false;
    if (offset == 1) writeStatusRegister(value);  // the port's own flag, board or not
    if (options_.noBoard) {
        if (offset >= 3) timeoutFlag_ = true;
        return;
    }
    switch (offset) {
        case 0: writeDataRegister(value); break;
        case 1: break;  // the lines themselves are inputs
        case 2: writeControl(value); break;
        case 3: hardwareAddressWrite(value); break;
        default: hardwareDataWrite(value); break;
    }
}

void BoardModel::readBlock(std::uint32_t offset, std::uint8_t* data, std::uint32_t count, bool words32) {
    ++(words32 ? counters_.blockReads32 : counters_.blockReads8);
    lastWasStatusRead_ = false;
    counters_.blockBytesRead += count;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (options_.noBoard || (offset != 3 && offset != 4)) {
            data[i] = 0xFF;
        } else {
            data[i] = offset == 3 ? hardwareAddressRead() : hardwareDataRead();
        }
    }
}

void BoardModel::writeBlock(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count, bool words32) {
    ++(words32 ? counters_.blockWrites32 : counters_.blockWrites8);
    lastWasStatusRead_ = false;
    counters_.blockBytesWritten += count;
    if (options_.noBoard || (offset != 3 && offset != 4)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (offset == 3) {
            hardwareAddressWrite(data[i]);
        } else {
            hardwareDataWrite(data[i]);
        }
    }
}

std::uint8_t BoardModel::readEcpRegister(std::uint32_t offset) {
    ++counters_.ecrReads;
    lastWasStatusRead_ = false;
    if (offset != 2) return 0xFF;
    if (options_.ecrAlias) return control_;
    if (!hasEcr()) return 0xFF;
    return static_cast<std::uint8_t>((ecrMode_ << 5) | ecrLow_ | 0x01);  // FIFO empty, not full
}

void BoardModel::writeEcpRegister(std::uint32_t offset, std::uint8_t value) {
    ++counters_.ecrWrites;
    lastWasStatusRead_ = false;
    if (offset != 2) return;
    if (options_.ecrAlias) {
        writeControl(value);
    } else if (hasEcr()) {
        ecrMode_ = static_cast<std::uint8_t>(value >> 5);
        ecrLow_ = value & 0x1Cu;
    }
}

std::uint8_t BoardModel::readDataRegister() const {
    // With the lines turned around the PC sees what the board drives, or the pull-ups.
    if ((control_ & kDataInput) == 0) return dataLatch_;
    return driving_ ? driven_ : 0xFF;
}

void BoardModel::writeStatusRegister(std::uint8_t value) {
    const bool one = (value & kStatusTimeout) != 0;
    if ((options_.timeoutClear == TimeoutClear::Write1 && one) || (options_.timeoutClear == TimeoutClear::Write0 && !one))
        timeoutFlag_ = false;
}

std::uint8_t BoardModel::readStatusRegister(bool afterStatusRead) {
    std::uint8_t timeout = (timeoutFlag_ || options_.eppTimeout) ? kStatusTimeout : 0;
    // The read shows the flag; whether it also clears it is the chip's.
    if (options_.timeoutClear == TimeoutClear::Read || (options_.timeoutClear == TimeoutClear::SecondRead && afterStatusRead))
        timeoutFlag_ = false;
    if (isXsb()) {
        std::uint8_t busy = 0;
        if (busyReads_ > 0) {
            --busyReads_;
            busy = kStatusBusy;
        } else {
            shownReply_ = pendingReply_;
        }
        if (options_.busyStuck) busy = kStatusBusy;
        return static_cast<std::uint8_t>((shownReply_ << 4) | busy | timeout);
    }
    std::uint8_t s = kXsvStatusIdle | timeout;
    if (done()) s |= kStatusDone;
    bool strobeActive = (control_ & (kDataStrobe | kAddressStrobe)) != 0;
    if (!(strobeActive && strobeAnswered_)) s |= kStatusWait;
    return s;
}

void BoardModel::writeDataRegister(std::uint8_t value) {
    dataLatch_ = value;
    if (isXsb()) xsbCommand(value);
}

void BoardModel::writeControl(std::uint8_t value) {
    std::uint8_t old = control_;
    control_ = value;
    if (isXsb()) return;  // the XSB does not look at the control lines
    bool oldWrite = (old & kWriteLine) != 0;
    if ((old & kDataStrobe) != 0 && (value & kDataStrobe) == 0) endStrobe(false, oldWrite);
    if ((old & kAddressStrobe) != 0 && (value & kAddressStrobe) == 0) endStrobe(true, oldWrite);
    setProgram((value & kInitLine) != 0);
    bool write = (value & kWriteLine) != 0;
    if ((old & kDataStrobe) == 0 && (value & kDataStrobe) != 0) beginStrobe(false, write);
    if ((old & kAddressStrobe) == 0 && (value & kAddressStrobe) != 0) beginStrobe(true, write);
}

// ---- EPP slave of the XSV ----

void BoardModel::beginStrobe(bool addressStrobe, bool writeCycle) {
    strobeAccepted_ = true;
    if (writeCycle) {
        driving_ = false;
        if (!addressStrobe && transferFailsNext()) strobeAccepted_ = false;
    } else {
        // The board puts the byte on the lines as soon as it sees a read strobe.
        driving_ = true;
        driven_ = addressStrobe ? fetchStatusByte() : currentData();
    }
    strobeAnswered_ = strobeAccepted_ && !options_.noWait;
}

void BoardModel::endStrobe(bool addressStrobe, bool writeCycle) {
    // Writes latch the data lines on the release of the strobe; a data read is complete then.
    if (strobeAccepted_) {
        if (writeCycle) {
            if (addressStrobe) {
                addressByte(dataLatch_);
            } else {
                dataWrite(dataLatch_);
            }
        } else if (!addressStrobe) {
            advance();
        }
    }
    strobeAccepted_ = false;
    strobeAnswered_ = false;
    driving_ = false;
}

// A hardware EPP cycle that nobody answers ends in the port's timeout, with 0xFF read.
std::uint8_t BoardModel::hardwareAddressRead() {
    if (!eppLive()) return 0xFF;
    if (isXsb() || options_.noWait) {
        timeoutFlag_ = true;
        return 0xFF;
    }
    return fetchStatusByte();
}

void BoardModel::hardwareAddressWrite(std::uint8_t value) {
    if (!eppLive()) return;
    if (isXsb() || options_.noWait) {
        timeoutFlag_ = true;
        return;
    }
    addressByte(value);
}

std::uint8_t BoardModel::hardwareDataRead() {
    if (!eppLive()) return 0xFF;
    if (isXsb() || options_.noWait) {
        timeoutFlag_ = true;
        return 0xFF;
    }
    std::uint8_t v = currentData();
    advance();
    return v;
}

void BoardModel::hardwareDataWrite(std::uint8_t value) {
    if (!eppLive()) return;
    if (isXsb() || options_.noWait || transferFailsNext()) {
        timeoutFlag_ = true;
        return;
    }
    dataWrite(value);
}

// ---- Cycles ----

std::uint8_t BoardModel::statusByte() const {
    bool bad = options_.badStatus && downloaded_ && done();
    std::uint8_t s = bad ? 0x40 : 0x80;
    if (isXsb()) {
        s |= static_cast<std::uint8_t>(kXsbVersion << 4);
        if (programHigh_) s |= 0x04;
    } else {
        s |= 0x08;
        if (options_.board == ModelBoard::Xsv300) s |= 0x20;
        s |= static_cast<std::uint8_t>(kXsvVersion << 4);
    }
    if (done()) s |= 0x02;
    if (initN()) s |= 0x01;
    return s;
}

std::uint8_t BoardModel::fetchStatusByte() {
    std::uint8_t s = statusByte();
    // InitN comes up a few status reads after PROGRAM is released.
    if (fpga_ == Fpga::Initialising && !options_.initNStuck) {
        if (initNDelay_ > 0) --initNDelay_;
        if (initNDelay_ == 0) fpga_ = Fpga::Configuring;
    }
    return s;
}

void BoardModel::addressByte(std::uint8_t value) {
    address_ = (address_ >> 8) | (static_cast<std::uint32_t>(value) << 24);
    if (fpga_ == Fpga::StartingUp) fpga_ = Fpga::Running;
}

std::uint8_t BoardModel::currentData() const {
    switch (fpga_) {
        case Fpga::Running: {
            std::uint32_t offset = 0;
            BusDevice* device = deviceAt(address_, offset);
            return device != nullptr ? device->read(offset) : 0xFF;
        }
        case Fpga::Configuring:
        case Fpga::StartingUp: {
            // The configuration port reads back the last byte it took.
            std::uint8_t v = lastConfigByte_;
            if (configBytes_ == options_.readbackMismatch) v = static_cast<std::uint8_t>(v ^ 0xFF);
            return v;
        }
        default: return 0xFF;
    }
}

void BoardModel::dataWrite(std::uint8_t value) {
    switch (fpga_) {
        case Fpga::Running: busWrite(address_, value); break;
        case Fpga::Configuring: configurationByte(value); break;
        case Fpga::StartingUp: ++startupBytes_; break;
        default: break;  // a cleared FPGA takes nothing
    }
    advance();
}

bool BoardModel::transferFailsNext() {
    // One transfer fails; a link that does not notice goes on with the next byte.
    if (transferFailed_ || fpga_ != Fpga::Configuring || options_.transferFail == kModelUnset ||
        configBytes_ + 1u != options_.transferFail) {
        return false;
    }
    transferFailed_ = true;
    return true;
}

// ---- XSB nibble protocol ----

void BoardModel::xsbCommand(std::uint8_t command) {
    commandHistory_ = ((commandHistory_ << 8) | command) & kSevenBytes;
    if (commandHistory_ == kProgramHighSequence) setProgram(true);
    if (commandHistory_ == kProgramLowSequence) setProgram(false);

    bool first = (command & 0x08) != 0;
    std::uint8_t toggle = (command >> 1) & 1u;
    // The CPLD clocks a step on a change of the toggle line, or on a first step.
    if (!first && toggle == lastToggle_) return;
    lastToggle_ = toggle;
    bool readStep = (command & 0x04) != 0;
    bool addressStep = (command & 0x01) != 0;
    std::uint8_t nibble = static_cast<std::uint8_t>(command >> 4);

    if (readStep && addressStep) {
        // Status steps are answered by the CPLD at once, without busy.
        std::uint32_t index = nibble & 3u;
        std::uint8_t s = index == 0 ? fetchStatusByte() : statusByte();
        pendingReply_ = shownReply_ = static_cast<std::uint8_t>((s >> (2 * index)) & 3u);
        busyReads_ = 0;
        return;
    }
    busyReads_ = kBusyReads;
    if (readStep) {
        if (first) {
            readByte_ = currentData();
            readStep_ = 0;
        }
        pendingReply_ = static_cast<std::uint8_t>((readByte_ >> (2 * readStep_)) & 3u);
        if (++readStep_ == 4) {
            readStep_ = 0;
            advance();
        }
        return;
    }
    // Writes: the low nibble on the toggle-high step, the high nibble completes the byte.
    // The reply echoes the top two bits of the nibble just taken.
    std::uint8_t echo = static_cast<std::uint8_t>(nibble >> 2);
    if (toggle != 0) {
        if (!addressStep && transferFailsNext()) {
            pendingReply_ = static_cast<std::uint8_t>(~echo & 3u);
            haveLowNibble_ = false;
            return;
        }
        lowNibble_ = nibble;
        haveLowNibble_ = true;
        pendingReply_ = echo;
        return;
    }
    pendingReply_ = echo;
    if (!haveLowNibble_) return;
    haveLowNibble_ = false;
    std::uint8_t byte = static_cast<std::uint8_t>(lowNibble_ | (nibble << 4));
    if (addressStep) {
        addressByte(byte);
    } else {
        dataWrite(byte);
    }
}

// ---- FPGA ----

void BoardModel::setProgram(bool high) {
    if (high == programHigh_) return;
    programHigh_ = high;
    if (!high) {
        fpga_ = Fpga::Cleared;
        configBytes_ = 0;
        startupBytes_ = 0;
        lastConfigByte_ = 0xFF;
        syncWindow_ = 0;
        syncFound_ = false;
        transferFailed_ = false;
        for (Mapping& m : mappings_) m.device->reset();
    } else {
        fpga_ = Fpga::Initialising;
        initNDelay_ = kInitNDelay;
    }
}

void BoardModel::configurationByte(std::uint8_t value) {
    ++configBytes_;
    lastConfigByte_ = value;
    syncWindow_ = (syncWindow_ << 8) | value;
    if (syncWindow_ == kSyncWord) syncFound_ = true;
    bool rise = false;
    if (options_.doneNever) {
        rise = false;
    } else if (options_.doneEarly != kModelUnset) {
        rise = configBytes_ >= options_.doneEarly;
    } else {
        // A stream the FPGA could not synchronise to leaves Done low, however long it is.
        rise = syncFound_ && configBytes_ == configLength();
    }
    if (rise) {
        fpga_ = Fpga::StartingUp;
        downloaded_ = true;
    }
}

// ---- Bus ----

bool BoardModel::map(std::uint32_t base, std::uint32_t size, std::unique_ptr<BusDevice> device) {
    if (size == 0 || device == nullptr) return false;
    std::uint32_t last = base + (size - 1u);
    if (last < base) return false;
    for (const Mapping& m : mappings_) {
        std::uint32_t mLast = m.base + (m.size - 1u);
        if (!(last < m.base || base > mLast)) return false;
    }
    mappings_.push_back(Mapping{base, size, std::move(device)});
    return true;
}

BusDevice* BoardModel::deviceAt(std::uint32_t address, std::uint32_t& offset) const {
    for (const Mapping& m : mappings_) {
        std::uint32_t o = address - m.base;  // wraps below the base, so one compare suffices
        if (o < m.size) {
            offset = o;
            return m.device.get();
        }
    }
    return nullptr;
}

std::uint8_t BoardModel::peek(std::uint32_t address) const {
    std::uint32_t offset = 0;
    BusDevice* device = deviceAt(address, offset);
    return device != nullptr ? device->read(offset) : 0xFF;
}

void BoardModel::poke(std::uint32_t address, std::uint8_t value) { busWrite(address, value); }

void BoardModel::busWrite(std::uint32_t address, std::uint8_t value) {
    std::uint32_t offset = 0;
    BusDevice* device = deviceAt(address, offset);
    if (device != nullptr) device->write(offset, value);
}

}  // namespace vorn
