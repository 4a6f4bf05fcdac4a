// One of the link's two ways of reaching the port: the system's port driver (the library
// role) or the processor's port instructions (mode bit 3). The backend is opened on the first
// access that needs it, so a script of file commands or a simulation never touches the port;
// a port that cannot be opened ends the run there.
#pragma once

#include <cstdint>
#include <memory>

#include "board/PortFactory.h"
#include "board/ports/PortBackend.h"

namespace vorn {

class PortSlot {
public:
    PortSlot(const PortSettings& settings, bool portInstructions) : settings_(settings), portInstructions_(portInstructions) {}
    PortSlot(const PortSlot&) = delete;
    PortSlot& operator=(const PortSlot&) = delete;

    PortBackend& get() { return backend_ ? *backend_ : open(); }
    std::uint32_t base() const { return settings_.ioBase; }
    bool keepsTime() const { return settings_.keepsTime(); }
    bool opened() const { return backend_ != nullptr; }

    // Puts a backend in place of the one the settings would open (tests, benchmarks).
    void attach(std::unique_ptr<PortBackend> backend) { backend_ = std::move(backend); }
    // Gives the port back; async-signal-safe, harmless twice.
    void release() {
        if (backend_) backend_->release();
    }

private:
    PortBackend& open();

    const PortSettings& settings_;
    const bool portInstructions_;
    std::unique_ptr<PortBackend> backend_;
};

}  // namespace vorn
