// The trace of a port served to another machine travels back to the client, which writes it
// into its own file: the serving side keeps the accesses as records until the next reply (a
// frame of their own goes ahead when they grow large), and the client feeds them, in order,
// into its trace as if its own port had made them. So the file is the one a run on that
// machine would write, folding and script lines included.
#pragma once

#include <cstdint>
#include <vector>

#include "board/TracePort.h"
#include "board/remote/RemoteWire.h"

namespace vorn::remote {

class TraceRelay final : public TraceSink {
public:
    // spill: sends what is kept in a frame of its own, when it grows past a bound.
    explicit TraceRelay(void (*spill)()) : spill_(spill) {}

    void add(const trace::Access& access) override;
    void addBlock(const trace::Access& access, const std::uint8_t* data) override;
    void release(const char* name) override;
    // The client writes what its trace gathered, folded, at this point of the stream.
    void flush() override;

    // The records as one field of a frame (a length and the bytes); kept ones are gone then.
    void put(FrameBuilder& frame);
    // A signal ends the serving run: nothing more is kept (no reply can carry it).
    void drop() { dropped_ = true; }

private:
    void keep(std::uint8_t tag);

    void (*spill_)();
    std::vector<std::uint8_t> records_;
    volatile bool dropped_ = false;
};

// Reads a field that TraceRelay::put made and hands its records to sink (null: skipped);
// false when the field is malformed. fromSignal: async-signal-safe, single accesses written
// at once, and a block (which would need formatting that allocates) ends the feed.
bool feedTrace(FrameReader& reader, TraceSink* sink, bool fromSignal = false);

}  // namespace vorn::remote
