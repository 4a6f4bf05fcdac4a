// Port register accesses as requests to the serving vorn.
#include "board/remote/RemotePort.h"

#include <cstring>

namespace vorn::remote {

// The exchange carries out what is queued before it, so a read sees the effect of each earlier
// write8.
std::uint8_t RemotePort::read8(std::uint32_t port) {
    FrameBuilder& f = channel_->begin(Op::Read8);
    f.put8(direct_);
    f.put32(port);
    FrameReader r = channel_->exchange(1);
    return r.get8();
}

// Only queued: a failure there shows at a later exchange or settle, not at this call.
void RemotePort::write8(std::uint32_t port, std::uint8_t value) {
    FrameBuilder& f = channel_->begin(Op::Write8);
    f.put8(direct_);
    f.put32(port);
    f.put8(value);
    channel_->queue();
}

void RemotePort::readBlock(PortBlockKind kind, std::uint32_t port, std::uint8_t* data, std::uint32_t length) {
    FrameBuilder& f = channel_->begin(Op::PortBlock);
    f.put8(direct_);
    f.put8(static_cast<std::uint8_t>(kind));
    f.put32(port);
    f.put32(length);
    FrameReader r = channel_->exchange(length);
    // Zero bytes may leave either pointer null, which memcpy must not get even for a length of 0.
    if (const std::uint8_t* got = r.getBytes(length); got != nullptr && length > 0) std::memcpy(data, got, length);
}

// The bytes travel in the same frame as the count, and no reply is awaited, so data may be reused
// as soon as they are put.
void RemotePort::writeBlock(PortBlockKind kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t length) {
    FrameBuilder& f = channel_->begin(Op::PortBlock);
    f.put8(direct_);
    f.put8(static_cast<std::uint8_t>(kind));
    f.put32(port);
    f.put32(length);
    f.putBytes(data, length);
    channel_->queue();
}

void RemotePort::readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) {
    readBlock(PortBlockKind::Read8, port, data, count);
}
void RemotePort::writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
    writeBlock(PortBlockKind::Write8, port, data, count);
}
// The count on the wire is in bytes for the 32-bit kinds too: 3 words go out as 12, and 12 bytes
// must come back into data.
void RemotePort::readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) {
    readBlock(PortBlockKind::Read32, port, data, words * 4u);
}
void RemotePort::writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) {
    writeBlock(PortBlockKind::Write32, port, data, words * 4u);
}

}  // namespace vorn::remote
