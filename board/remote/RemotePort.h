// The port registers of a port on another machine, for what the board link does through the
// port itself (detection, the status and control registers): each access is a request.
// Register writes go out with the next request that wants an answer.
#pragma once

#include <memory>

#include "board/ports/PortBackend.h"
#include "board/remote/RemoteChannel.h"

namespace vorn::remote {

class RemotePort final : public PortBackend {
public:
    RemotePort(std::shared_ptr<RemoteChannel> channel, bool portInstructions)
        : channel_(std::move(channel)), direct_(portInstructions ? 1 : 0) {}

    std::uint8_t read8(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override;
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override;
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override;
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override;
    void release() override { channel_->release(); }

    RemoteChannel& channel() { return *channel_; }

private:
    void readBlock(PortBlockKind kind, std::uint32_t port, std::uint8_t* data, std::uint32_t length);
    void writeBlock(PortBlockKind kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t length);

    std::shared_ptr<RemoteChannel> channel_;
    std::uint8_t direct_;
};

}  // namespace vorn::remote
