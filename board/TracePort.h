// A trace around any backend: every register access becomes one line in a file, written
// straight to the file so that the lines up to a crash or a hang are there to read. Both
// backend slots of a link share one trace file and tell themselves apart by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports/PortBackend.h"

namespace vorn {

class TraceFile;

class TracePort final : public PortBackend {
public:
    // name: "lib" (the system driver's slot) or "dir" (port instructions).
    TracePort(std::unique_ptr<PortBackend> inner, std::shared_ptr<TraceFile> file, const char* name);
    ~TracePort() override;

    std::uint8_t read8(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override;
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override;
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override;
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override;
    void release() override;

    PortBackend& inner() { return *inner_; }

private:
    void block(const char* kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t count, bool words32,
               bool read);
    // Writes one line; a failed write ends the run with the file's name and the reason.
    void put(const std::string& line);

    std::unique_ptr<PortBackend> inner_;
    std::shared_ptr<TraceFile> file_;
    const char* name_;
    volatile bool released_ = false;
};

// The trace file at path, shared while any trace holds it; the first open of a run empties
// it. nullptr with error set when it cannot be created.
std::shared_ptr<TraceFile> openSharedTrace(const std::string& path, std::string& error);

// A trace write that failed where it could not be reported (the release line), as the
// message to end the run with; empty when there is none. Each failure is given once.
std::string takeTraceFailure();

}  // namespace vorn
