// Simulation mode as a protocol: every transfer becomes records in the vector file vorn.tst
// (through a buffer), and reads take their bytes from the response file vorn.out, or 3 where
// it has none. When both files are named pipes the records go over the live transport
// instead, to a simulation that answers each read at once. The link opens the files (its
// vectorFile and responseFile); the recording writes, flushes and closes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/protocols/BoardProtocol.h"
#include "board/protocols/LiveSimulation.h"

namespace vorn {

inline constexpr const char* kVectorFileName = "vorn.tst";
inline constexpr const char* kResponseFileName = "vorn.out";

class SimulationRecording final : public BoardProtocol {
public:
    // The handles are the link's; portSide is the protocol its port mode picks, which the
    // register operations (no record of their own) are handed to.
    SimulationRecording(std::int32_t& vectorFile, std::int32_t& responseFile, BoardProtocol* const& portSide);
    ~SimulationRecording() override;

    // A live simulation still runs on open files: a second vhdlsim goes on with it.
    bool runsLive() const { return live_ && liveAnswers_ && !live_->gone() && vectorFile_ >= 0; }
    // Before the files are opened afresh: the handles of an earlier opening are closed without
    // anything more written to them, and their buffered records are given up.
    void restart();
    // After the files are open: the live transport when both are named pipes.
    void begin();
    // The pending records and the end marker out, both files closed; safe to repeat.
    // fromSignal: only async-signal-safe calls, no messages.
    void close(bool fromSignal);
    // The part of close that waits on a vector pipe (for the simulation to take the records,
    // to answer its last reads): run first, with the end signals deliverable.
    void closePipes() { closeLive(false); }

    // The pause record of `sleep`, its value already capped.
    void recordPause(std::uint8_t milliseconds);

    void writeAddress(std::uint32_t address) override;
    std::uint8_t readByte() override;
    bool writeByteAt(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t readByteAt(std::uint32_t address) override;
    void readBlock(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) override;
    std::uint8_t readCpldStatus() override;
    void setProgramLine(bool level) override;
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count, ByteReader& reader) override;

private:
    // One byte at the board's current address; address is the one just sent, for messages.
    bool writeByte(std::uint32_t address, std::uint8_t value);
    void appendRecord(const std::uint8_t* bytes, std::size_t length);
    void recordReads(std::int32_t count);
    // Next response bytes into data; bytes the response file does not supply become 3.
    void takeResponses(std::uint8_t* data, std::int32_t count);
    void flush(bool fromSignal);
    void flushLive(bool fromSignal);
    void closeLive(bool fromSignal);

    std::int32_t& vectorFile_;
    std::int32_t& responseFile_;
    BoardProtocol* const& portSide_;

    // Records wait here until the buffer is full or the file closes. Only whole records are
    // counted in used_, so a signal handler never writes half of one.
    std::unique_ptr<std::uint8_t[]> buffer_;
    volatile std::size_t used_ = 0;
    bool failed_ = false;
    bool responseUsedUp_ = false;  // a read found vorn.out used up (told once)

    // The live transport, and how much of the buffer it has sent, so a signal handler goes on
    // from there.
    std::unique_ptr<LiveSimulation> live_;
    volatile std::size_t sent_ = 0;
    volatile std::size_t markerSent_ = 0;  // of the end marker, likewise
    bool liveAnswers_ = false;             // vorn.out a pipe too: reads answered live
};

}  // namespace vorn
