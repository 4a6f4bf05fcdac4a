// The link to the board: port mode, simulation state and files, detection state, and every
// board operation. The global ScriptRunner derives from it; nothing else touches the port or
// the simulation files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/LiveSimulation.h"
#include "board/PortFactory.h"
#include "text/Fields.h"

namespace vorn {

class BoardLink {
public:
    BoardLink();
    virtual ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    std::int32_t portMode;      // 16 or more: XSB nibble protocol; bits 0-3 as documented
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

    // Port registers, handshakes, detection, PROGRAM line.
    std::uint8_t readStatusPort();
    void writeControlPort(std::uint8_t value);
    std::uint8_t readCpldStatus();
    std::uint8_t readData();
    std::uint8_t waitNibbleReply();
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
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count);
    // operands: "mask address [polls]", read by parseWaitbitOperands.
    void waitbitCommand(int value, const char* operands, std::uint32_t baseAddress);

    // Simulation mode files.
    void startSimulation();
    // How long vhdlsim waits for a writer when vorn.out is a named pipe.
    std::uint32_t responseWriterWaitMs = 10000;
    void recordSleep(std::int32_t milliseconds);

    // Record writers used by the transfers in simulation (whole records go into the buffer).
    void recordAddress(std::uint32_t address);
    void recordData(std::uint8_t value);
    void recordDataBlock(const std::uint8_t* data, std::int32_t length);
    void recordReads(std::int32_t count);
    void recordWait(int value, std::uint32_t address, std::uint8_t mask);
    // Next response bytes into data; bytes the response file does not supply become 3.
    void takeResponses(std::uint8_t* data, std::int32_t count);

    // Port selection; set before the script runs.
    PortSettings portSettings;
    // Puts backends in place of the ones portSettings would open (tests, benchmarks).
    void attachPorts(std::unique_ptr<PortBackend> library, std::unique_ptr<PortBackend> direct);

protected:
    // The two ways of reaching the port, opened on first use: the system's port driver (the
    // library role) and port instructions (mode bit 3). A model answers both.
    PortBackend& libraryPort();
    PortBackend& directPort();
    // The backend the EPP forms use in the current mode (bit 3).
    PortBackend& eppPort() { return (portMode & 8) != 0 ? directPort() : libraryPort(); }
    std::uint32_t portBase() const { return portSettings.ioBase; }

    // Ends the run through the fatal-error path: the board does not answer the handshake.
    [[noreturn]] void boardDoesNotAnswer();
    // A block write the board stopped taking at a 1-based position (a failed check, stderr only).
    void reportUnwritten(std::uint32_t address, std::int32_t position);

private:
    // Emulated data reads in a row whose handshake the board did not answer; at
    // kUnansweredReadLimit the board is taken to be absent and the run ends.
    std::uint32_t unansweredReads_ = 0;

    void flushVector(bool fromSignal);
    void closeSimulationFiles(bool fromSignal);
    void releasePorts();

    std::unique_ptr<PortBackend> library_;
    std::unique_ptr<PortBackend> direct_;

    // Vector file records wait here until the buffer is full or the file closes. Only whole
    // records are counted in vectorUsed_, so a signal handler never writes half of one.
    std::unique_ptr<std::uint8_t[]> vectorBuffer_;
    volatile std::size_t vectorUsed_ = 0;
    bool vectorFailed_ = false;

    // Live co-simulation (both simulation files are named pipes): the transport, and how much
    // of the buffer it has sent, so a signal handler goes on from there.
    std::unique_ptr<LiveSimulation> live_;
    volatile std::size_t vectorSent_ = 0;
    void flushLive(bool fromSignal);
    void closeLive(bool fromSignal);
    void appendRecord(const std::uint8_t* bytes, std::size_t length);
};

// waitbit reads its own operands, "%X %X %d": mask and address required, polls optional.
inline constexpr std::int32_t kWaitbitRequired = 2;
ParsedArgs parseWaitbitOperands(const char* operands);

}  // namespace vorn
