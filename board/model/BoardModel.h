// A software XSV300, XSV800 or XSB board as the parallel port sees it: it answers every
// access to the five port registers the way the board's CPLD and FPGA do (hardware and
// emulated EPP cycles, the XSB nibble protocol, the PROGRAM line and the FPGA's
// configuration logic), with bus devices (RAM, cores) mapped into its 32-bit address space.
// It knows nothing of port numbers or of how the accesses arrive; ModelPort and the ppdev
// test shim put it behind a port.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "board/model/BusDevice.h"
#include "board/model/ModelOptions.h"

namespace vorn {

// Model address map.
inline constexpr std::uint32_t kModelRamBase = 0x00000000;
inline constexpr std::uint32_t kModelRamSize = 0x00200000;  // 2 MB
inline constexpr std::uint32_t kModelLogicAnalyzerBase = 0x00800000;
inline constexpr std::uint32_t kModelI2cBase = 0x00900000;

// Configuration lengths of the boards' FPGAs, in bytes.
inline constexpr std::uint32_t kXcv300ConfigLength = 218976;
inline constexpr std::uint32_t kXcv800ConfigLength = 589452;
inline constexpr std::uint32_t kXc2s300eConfigLength = 234456;

// Register accesses as the model received them, for tests and benchmarks. Single accesses
// are per register offset (0 data .. 4 EPP data); a block call counts once in its field and
// its bytes in blockBytes*.
struct ModelCounters {
    std::array<std::uint64_t, 5> reads{};
    std::array<std::uint64_t, 5> writes{};
    std::uint64_t blockReads8 = 0;
    std::uint64_t blockWrites8 = 0;
    std::uint64_t blockReads32 = 0;
    std::uint64_t blockWrites32 = 0;
    std::uint64_t blockBytesRead = 0;
    std::uint64_t blockBytesWritten = 0;
    std::uint64_t ecrReads = 0;   // accesses to the extended control register
    std::uint64_t ecrWrites = 0;

    std::uint64_t singleAccesses() const;
    std::uint64_t blockCalls() const { return blockReads8 + blockWrites8 + blockReads32 + blockWrites32; }
};

class BoardModel {
public:
    // The FPGA as its configuration logic sees it.
    enum class Fpga {
        Cleared,       // PROGRAM low: Done and InitN low, design gone
        Initialising,  // PROGRAM released, InitN not yet high
        Configuring,   // InitN high: data writes are configuration bytes
        StartingUp,    // Done high; writes are start-up clocks until the next address cycle
        Running,       // the design answers on the bus
    };

    explicit BoardModel(const ModelOptions& options);
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    // One access to register offset 0..4 (others: reads 0xFF, writes ignored).
    std::uint8_t readRegister(std::uint32_t offset);
    void writeRegister(std::uint32_t offset, std::uint8_t value);
    // Hardware EPP blocks on offset 3 (address cycles) or 4 (data cycles); words32 selects
    // how the call is counted, the bytes go through the same cycles in buffer order.
    void readBlock(std::uint32_t offset, std::uint8_t* data, std::uint32_t count, bool words32);
    void writeBlock(std::uint32_t offset, const std::uint8_t* data, std::uint32_t count, bool words32);
    // One access to the port's ECP range: offset 2 is the extended control register; the
    // others, and the whole range of a port without one, read 0xFF.
    std::uint8_t readEcpRegister(std::uint32_t offset);
    void writeEcpRegister(std::uint32_t offset, std::uint8_t value);

    // Maps a device at [base, base + size); false when the range is empty, wraps around or
    // overlaps a device already mapped.
    bool map(std::uint32_t base, std::uint32_t size, std::unique_ptr<BusDevice> device);
    // The device at an address and its offset there, or nullptr.
    BusDevice* deviceAt(std::uint32_t address, std::uint32_t& offset) const;

    // One device read or write as the design would make it, bypassing the port and the
    // FPGA's state; unmapped addresses read 0xFF. For tests and for seeding memory.
    std::uint8_t peek(std::uint32_t address) const;
    void poke(std::uint32_t address, std::uint8_t value);

    // State for tests.
    const ModelOptions& options() const { return options_; }
    const ModelCounters& counters() const { return counters_; }
    void resetCounters() { counters_ = ModelCounters{}; }
    std::uint32_t address() const { return address_; }
    // The CPLD status byte the board would give now, without counting as a status read.
    std::uint8_t statusByte() const;
    Fpga fpga() const { return fpga_; }
    bool done() const { return fpga_ == Fpga::StartingUp || fpga_ == Fpga::Running; }
    bool initN() const { return fpga_ != Fpga::Cleared && fpga_ != Fpga::Initialising; }
    bool programLevel() const { return programHigh_; }
    std::uint32_t configBytes() const { return configBytes_; }
    std::uint32_t startupBytes() const { return startupBytes_; }
    bool syncSeen() const { return syncFound_; }
    std::uint32_t configLength() const;
    bool isXsb() const { return options_.board == ModelBoard::Xsb; }
    bool hasEcr() const { return options_.ecr || options_.ecrMode != kModelUnset; }
    // The ECR's mode field (bits 7-5); 4 is EPP.
    std::uint8_t ecrMode() const { return ecrMode_; }
    // Whether the port's EPP timeout flag is set now, without counting as a read.
    bool timeoutFlag() const { return timeoutFlag_ || options_.eppTimeout; }
    // Whether a hardware EPP cycle has timed out since the last call (or status read): what a
    // port driver checks after a block.
    bool takeEppTimeout() {
        bool t = timeoutFlag_;
        timeoutFlag_ = false;
        return t;
    }

    // Status reads after PROGRAM is released until InitN rises; XSB busy reads per step.
    static constexpr std::uint32_t kInitNDelay = 3;
    static constexpr std::uint32_t kBusyReads = 2;
    static constexpr std::uint32_t kSyncWord = 0x5599AA66;

private:
    struct Mapping {
        std::uint32_t base;
        std::uint32_t size;
        std::unique_ptr<BusDevice> device;
    };

    std::uint8_t readStatusRegister(bool afterStatusRead);
    void writeStatusRegister(std::uint8_t value);
    // Hardware EPP cycles happen only in the ECR's EPP mode on a port that has an ECR.
    bool eppLive() const { return !options_.noEpp && (!hasEcr() || ecrMode_ == kEcrModeEpp); }
    static constexpr std::uint8_t kEcrModeEpp = 4;
    std::uint8_t readDataRegister() const;
    void writeControl(std::uint8_t value);
    void writeDataRegister(std::uint8_t value);

    // EPP slave (XSV).
    void beginStrobe(bool addressStrobe, bool writeCycle);
    void endStrobe(bool addressStrobe, bool writeCycle);
    std::uint8_t hardwareAddressRead();
    void hardwareAddressWrite(std::uint8_t value);
    std::uint8_t hardwareDataRead();
    void hardwareDataWrite(std::uint8_t value);

    // What the board does with one cycle, however it arrived.
    std::uint8_t fetchStatusByte();
    void addressByte(std::uint8_t value);
    std::uint8_t currentData() const;
    void advance() { address_ += 1u; }  // wraps at 2^32 like the board's counter
    void dataWrite(std::uint8_t value);
    bool transferFailsNext();

    // XSB command steps.
    void xsbCommand(std::uint8_t command);
    void matchProgramSequence(std::uint8_t value);

    // FPGA.
    void setProgram(bool high);
    void configurationByte(std::uint8_t value);
    void busWrite(std::uint32_t address, std::uint8_t value);

    ModelOptions options_;
    ModelCounters counters_;
    std::vector<Mapping> mappings_;

    // Port lines.
    std::uint8_t dataLatch_ = 0;     // what the PC drives on the data lines
    std::uint8_t control_ = 0x04;
    bool timeoutFlag_ = false;
    bool lastWasStatusRead_ = false;  // the access before this one read the status register
    std::uint8_t ecrMode_ = kEcrModeEpp;
    std::uint8_t ecrLow_ = 0x14;      // the ECR's writable bits 4-2 (interrupts off, as after reset)

    // EPP slave.
    std::uint32_t address_ = 0;
    bool strobeAnswered_ = false;    // the wait line answers the strobe now active
    bool strobeAccepted_ = false;    // the board takes the byte when the strobe ends
    bool driving_ = false;           // the board drives the data lines (read strobe)
    std::uint8_t driven_ = 0xFF;

    // XSB.
    std::uint8_t lastToggle_ = 0;    // toggle bit of the last accepted step
    std::uint8_t pendingReply_ = 0;
    std::uint8_t shownReply_ = 0;
    std::uint32_t busyReads_ = 0;
    std::uint8_t lowNibble_ = 0;
    bool haveLowNibble_ = false;
    std::uint8_t readByte_ = 0xFF;
    std::uint32_t readStep_ = 0;
    std::uint64_t commandHistory_ = 0;  // the last seven command bytes, newest lowest

    // FPGA.
    Fpga fpga_ = Fpga::Running;
    bool programHigh_ = true;
    std::uint32_t initNDelay_ = 0;
    std::uint32_t configBytes_ = 0;
    std::uint32_t startupBytes_ = 0;
    std::uint8_t lastConfigByte_ = 0xFF;
    std::uint32_t syncWindow_ = 0;
    bool syncFound_ = false;
    bool transferFailed_ = false;    // the transfer-fail fault has fired since PROGRAM
    bool downloaded_ = false;         // a configuration has completed since the model started
};

}  // namespace vorn
