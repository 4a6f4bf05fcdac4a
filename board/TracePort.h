// A trace around any backend: the recording of every register access with the values read
// and written (the line forms in board/trace/TraceFormat.h), which --port replay: plays back.
// Accesses are gathered per script line, up to a bound, and written folded; a release (also
// from a signal handler) writes what is gathered first, unfolded, so the accesses up to an
// interrupted hang are there to read. Both backend slots of a link share one trace file and
// tell themselves apart by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports/PortBackend.h"
#include "board/trace/TraceFormat.h"

namespace vorn {

// Where a trace's accesses go: the trace file of this run, or, for a port served to another
// machine, the replies, whose client puts them into its own file in the same order.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void add(const trace::Access& access) = 0;
    virtual void addBlock(const trace::Access& access, const std::uint8_t* data) = 0;
    // Async-signal-safe: the slot NAME ("lib" or "dir") gave its port back.
    virtual void release(const char* name) = 0;
    // What waits is written, folded (the normal end does it before the ports go).
    virtual void flush() = 0;
    // Async-signal-safe: what waits, unfolded, as the run stops here.
    virtual void writeGathered() {}
    // From a signal: a single access written at once, after what waits (its script line
    // marked first, as the accesses of a release from a signal are).
    virtual void addFromSignal(const trace::Access&) {}
    // A write that failed, as the message to end the run with; empty when none. Given once.
    virtual std::string takeFailure() { return std::string(); }
};

class TracePort final : public PortBackend {
public:
    // name: "lib" (the system driver's slot) or "dir" (port instructions).
    TracePort(std::unique_ptr<PortBackend> inner, std::shared_ptr<TraceSink> file, const char* name);
    ~TracePort() override;

    std::uint8_t read8(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override;
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override;
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override;
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override;
    void release() override;
    bool ownsRegisters() const override { return inner_->ownsRegisters(); }

    PortBackend& inner() { return *inner_; }

private:
    void single(bool write, std::uint32_t port, std::uint8_t value);
    void block(int kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t count);
    // A failed write ends the run with the file's name and the reason.
    void checkWritten();

    std::unique_ptr<PortBackend> inner_;
    std::shared_ptr<TraceSink> file_;
    const char* name_;
    volatile bool released_ = false;
};

// The trace file at path, shared while any trace holds it; the first open of a run empties
// it and writes header (the recording's # lines). nullptr with error set when it cannot be
// created or written.
std::shared_ptr<TraceSink> openSharedTrace(const std::string& path, const std::string& header, std::string& error);

// Writes what every open trace has gathered; the normal end calls it before the ports go.
void flushTraces();

// A trace write that failed where it could not be reported (the release line), as the
// message to end the run with; empty when there is none. Each failure is given once.
std::string takeTraceFailure();

}  // namespace vorn
