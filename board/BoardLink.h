// The link to the board: port mode, simulation state and files, detection state, and every
// board operation. Each transfer goes to the protocol that the port mode and simulation pick
// (board/protocols/); detection, the port's status and control registers and the choice stay
// here. The global ScriptRunner derives from it; nothing else touches the port or the
// simulation files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/PortFactory.h"
#include "board/PortMode.h"
#include "board/PortSlot.h"
#include "board/protocols/BoardProtocol.h"
#include "board/protocols/PortProtocols.h"
#include "board/protocols/SimulationRecording.h"
#include "board/remote/RemoteProtocol.h"
#include "text/Fields.h"

namespace vorn {

class BoardLink {
public:
    BoardLink();
    virtual ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    std::int32_t portMode;      // the port-mode word: its values and bits in board/PortMode.h
    std::uint32_t simulating;   // 1 after vhdlsim, never cleared
    std::int32_t vectorFile;    // vorn.tst, -1 when not open
    std::int32_t responseFile;  // vorn.out, -1 when not open
    bool detectPending;         // the first addressed access detects the board quietly

    // Destruction steps, safe to repeat: end marker and close of the simulation files, then
    // the port given back. The destructor, reportFatal and exit all come through here.
    void shutDown();
    // The same from a signal handler: only async-signal-safe calls, no messages.
    void shutDownFromSignal();

    // eppmode: a value below 0 queries; returns the mode in force afterwards.
    std::int32_t eppmodeCommand(std::int32_t value);

    // Port registers, detection, PROGRAM line.
    std::uint8_t readStatusPort();
    // Clears the port's EPP timeout flag: one status read where it is clear (or where the
    // system's driver owns the flag), else the sequence every chip family obeys; a flag that
    // stays set ends the run, naming the port.
    void clearEppTimeout();
    void writeControlPort(std::uint8_t value);
    std::uint8_t readCpldStatus();
    std::uint8_t readData();
    bool detectBoard(bool verbose);
    void setProgramPin(bool level);
    void verCommand();

    // Address, data and block transfers.
    void writeAddress(std::uint32_t address);
    void writeByteAt(std::uint32_t address, std::uint8_t value);
    std::uint8_t readByteAt(std::uint32_t address);
    std::int32_t writeBlockAt(const std::uint8_t* buffer, std::uint32_t address, std::int32_t length);
    void readBlockAt(std::uint32_t address, std::int32_t length, std::uint8_t* buffer);
    std::int32_t writeDataBlock(const std::uint8_t* buffer, std::int32_t length);
    // A configuration chunk with its checks, one operation of the port mode's protocol.
    ConfigChunkResult writeConfigChunk(const std::uint8_t* buffer, std::int32_t length, ConfigChunkChecks checks);
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count);
    // operands: "mask address [polls]", read by parseWaitbitOperands.
    void waitbitCommand(int value, const char* operands, std::uint32_t baseAddress);

    // Simulation mode files.
    void startSimulation();
    // How long vhdlsim waits for a writer when vorn.out is a named pipe.
    std::uint32_t responseWriterWaitMs = 10000;
    void recordSleep(std::int32_t milliseconds);

    // Port selection; set before the script runs.
    PortSettings portSettings;
    // The end of a script line: writes sent ahead to a board in another room are confirmed,
    // so what they caused is reported at the line that caused it.
    void lineDone() {
        if (pickedRemote_) remote_.settle();
    }
    // Puts backends in place of the ones portSettings would open (tests, benchmarks).
    void attachPorts(std::unique_ptr<PortBackend> library, std::unique_ptr<PortBackend> direct);

protected:
    // The two ways of reaching the port, opened on first use: the system's port driver (the
    // library role) and port instructions (mode bit 3). A model answers both.
    PortBackend& libraryPort() { return library_.get(); }
    // The backend of the port's own registers in the current mode (bit 3, also in the XSB range).
    PortBackend& eppPort() { return hasModeBit(portMode, kModePortInstructions) ? direct_.get() : library_.get(); }
    std::uint32_t portBase() const { return portSettings.ioBase; }

    // The protocol of the transfers: simulation recording while simulating, else the one of
    // the port mode. Picked again whenever either has changed since the last pick.
    BoardProtocol& protocol() {
        if (portMode != pickedMode_ || simulating != pickedSimulating_ || portSettings.remote != pickedRemote_) pickProtocol();
        return *protocol_;
    }
    // The protocol of the port mode alone: the register operations never look at simulation.
    BoardProtocol& portProtocol() {
        if (portMode != pickedMode_ || simulating != pickedSimulating_ || portSettings.remote != pickedRemote_) pickProtocol();
        return *portProtocol_;
    }

    // A block write the board stopped taking at a 1-based position (a failed check, stderr only).
    void reportUnwritten(std::uint32_t address, std::int32_t position);

private:
    // In the order a transfer decides: simulation, the XSB range, then the EPP forms, whose
    // settings take bit 3, the emulation bits and bit 2.
    void pickProtocol();
    void releasePorts();

    PortSlot library_;
    PortSlot direct_;

    BoardProtocol* portProtocol_ = nullptr;
    BoardProtocol* protocol_ = nullptr;
    std::int32_t pickedMode_ = 0;
    std::uint32_t pickedSimulating_ = 0;
    bool pickedRemote_ = false;
    PortProtocols local_;
    RemoteProtocol remote_;
    SimulationRecording recording_;
};

// waitbit reads its own operands, "%X %X %d": mask and address required, polls optional.
inline constexpr std::int32_t kWaitbitRequired = 2;
ParsedArgs parseWaitbitOperands(const char* operands);

}  // namespace vorn
