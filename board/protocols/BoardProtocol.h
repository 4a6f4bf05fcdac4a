// What a way of talking to the board does, whatever carries it: the address, byte and block
// transfers, the CPLD status byte, the PROGRAM line and the wait for a register bit. The
// board link holds one part for each way (hardware EPP, emulated EPP, the XSB nibbles,
// simulation recording) and hands each operation to the one its port mode and simulation
// state pick; detection, the port's own status and control registers and the choice itself
// stay with the link. A protocol knows nothing of the link above it.
#pragma once

#include <cstdint>

namespace vorn {

// One byte read at an address the way the link reads it (detection and the protocol the mode
// picks at that moment included); a protocol that waits by polling polls through it.
class ByteReader {
public:
    virtual std::uint8_t readByteAt(std::uint32_t address) = 0;

protected:
    ~ByteReader() = default;
};

// The checks after a configuration chunk, in the order they are made.
struct ConfigChunkChecks {
    bool timeoutFlag = false;     // the port's EPP timeout flag (hardware EPP writes)
    bool readBack = false;        // the configuration port read back (not the XSB)
    bool stopOnMismatch = false;  // a read-back other than the chunk's last byte ends the checks
};

// What the checks found: a failed position ends them, then a stopping mismatch.
struct ConfigChunkResult {
    std::int32_t failed = 0;  // 0, or the 1-based position of a byte not taken (1 for the flag)
    bool mismatch = false;    // the read-back differed and the checks stopped there
    std::uint8_t back = 0;    // the byte read back, when read
    std::uint8_t status = 0;  // the CPLD status, when read (no failure, no stopping mismatch)
};

class BoardProtocol {
public:
    virtual ~BoardProtocol() = default;

    // The four address bytes, least significant first.
    virtual void writeAddress(std::uint32_t address) = 0;
    // The address, then one byte written there (false when the board did not take it) or read
    // from there: the two as one operation, so a single byte costs one call into the protocol.
    virtual bool writeByteAt(std::uint32_t address, std::uint8_t value) = 0;
    virtual std::uint8_t readByteAt(std::uint32_t address) = 0;
    // One byte from the board's current address.
    virtual std::uint8_t readByte() = 0;
    // length is 0 or more.
    virtual void readBlock(std::uint8_t* buffer, std::int32_t length) = 0;
    // length is 0 or more. 0 when every byte was taken, else the 1-based position of the one
    // that was not.
    virtual std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) = 0;
    virtual std::uint8_t readCpldStatus() = 0;
    // The FPGA's PROGRAM line; false asserts it.
    virtual void setProgramLine(bool level) = 0;
    // Up to count polls for ((byte at address) AND mask) != 0 being value; true when it came.
    virtual bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count,
                            ByteReader& reader) = 0;
    // A configuration chunk (length 1 or more) and its checks as one operation, so a board in
    // another room costs one exchange a chunk. The default makes them with the operations above.
    virtual ConfigChunkResult writeConfigChunk(const std::uint8_t* buffer, std::int32_t length,
                                               ConfigChunkChecks checks);
    // Whether the port's EPP timeout flag is set; only hardware EPP writes raise it.
    virtual bool eppTimedOut() { return false; }
};

// The wait of a board on the port: count reads through reader, the last byte read shown as
// it goes, the timeout reported. Shared by the protocols that talk to a board.
bool pollForBit(ByteReader& reader, int value, std::uint8_t mask, std::uint32_t address, std::int32_t count);

// The polls of such a wait in runs (each run ends where the display shows the last byte): up
// to polls reads, stopping at the first that meets the condition; last is the last byte read.
// A board in another room makes a run in one exchange.
class BitPolls {
public:
    virtual bool poll(std::int32_t polls, std::uint8_t& last) = 0;

protected:
    ~BitPolls() = default;
};
// pollForBit with the reads made by polls.
bool pollForBitInRuns(BitPolls& polls, std::int32_t count);
// Whether a byte read meets the condition of a wait.
inline bool bitConditionMet(std::uint8_t b, int value, std::uint8_t mask) { return ((b & mask) != 0) == (value != 0); }

// Ends the run: the board does not answer a handshake.
[[noreturn]] void boardDoesNotAnswer();

}  // namespace vorn
