// The board protocol of a port on another machine: each operation is one request, carried
// out there by the protocol the port mode picks, so the handshakes and polls of the emulated
// modes and the XSB nibbles never cross the connection byte by byte. An address and a PROGRAM
// pulse of the EPP modes go out with the next request that wants an answer.
#pragma once

#include <cstdint>

#include "board/PortSlot.h"
#include "board/protocols/BoardProtocol.h"
#include "board/remote/RemoteChannel.h"

namespace vorn {

class RemoteProtocol final : public BoardProtocol {
public:
    // library: the slot whose backend is the remote port (the port factory opens one there).
    explicit RemoteProtocol(PortSlot& library) : library_(library) {}
    void configure(std::int32_t mode) { mode_ = mode; }

    void writeAddress(std::uint32_t address) override;
    bool writeByteAt(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t readByteAt(std::uint32_t address) override;
    std::uint8_t readByte() override;
    void readBlock(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) override;
    std::uint8_t readCpldStatus() override;
    void setProgramLine(bool level) override;
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count,
                    ByteReader& reader) override;
    ConfigChunkResult writeConfigChunk(const std::uint8_t* buffer, std::int32_t length,
                                       ConfigChunkChecks checks) override;

    // Queued requests carried out (the end of a script line); the normal end of the run.
    void settle();
    void finish();

private:
    remote::RemoteChannel& channel();
    remote::FrameBuilder& begin(remote::Op op);

    PortSlot& library_;
    std::int32_t mode_ = 0;
};

}  // namespace vorn
