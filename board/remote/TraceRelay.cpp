// The records of a relayed trace: a tag (the access kind, or a release or a flush, and the
// slot), then the port and the value, or the port, the count and a block's bytes.
#include "board/remote/TraceRelay.h"

namespace vorn::remote {
namespace {

// The layout of a tag: the low four bits hold the kind, 0x10 the slot, so the release of the
// direct slot is 0x1E. Access kinds must stay below 0x0D, or they would be read as a flush or a
// release.
constexpr std::uint8_t kDirectSlot = 0x10;
constexpr std::uint8_t kKindMask = 0x0F;
constexpr std::uint8_t kReleaseTag = 0x0E;
constexpr std::uint8_t kFlushTag = 0x0D;
// Records kept beyond this go ahead of the reply: a frame stays far below its limit.
constexpr std::size_t kSpillAt = 1u << 20;

std::uint8_t slotBit(trace::Slot slot) { return slot == trace::Slot::Direct ? kDirectSlot : 0; }

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

}  // namespace

void TraceRelay::keep(std::uint8_t tag) { records_.push_back(tag); }

// Six bytes: the tag, four of port and the value. feedTrace reads them back in this order, so the
// two must change together.
void TraceRelay::add(const trace::Access& access) {
    if (dropped_) return;
    keep(static_cast<std::uint8_t>(static_cast<std::uint8_t>(access.kind) | slotBit(access.slot)));
    put32(records_, access.port);
    records_.push_back(access.value);
    // Checked after the whole record is in, so what spills ends on a record boundary. Without a
    // spill_ the records gather until put().
    if (records_.size() >= kSpillAt && spill_ != nullptr) spill_();
}

void TraceRelay::addBlock(const trace::Access& access, const std::uint8_t* data) {
    if (dropped_) return;
    keep(static_cast<std::uint8_t>(static_cast<std::uint8_t>(access.kind) | slotBit(access.slot)));
    put32(records_, access.port);
    put32(records_, access.count);
    // The count is sent in the access's own units, but the data are measured in bytes. feedTrace
    // works out the same number from kind and count, so both must agree.
    const std::uint32_t n = trace::blockBytes(access);
    if (n > 0) records_.insert(records_.end(), data, data + n);
    if (records_.size() >= kSpillAt && spill_ != nullptr) spill_();
}

// Only the first letter counts: dir marks the direct slot, any other name the library slot.
void TraceRelay::release(const char* name) {
    if (dropped_) return;
    keep(static_cast<std::uint8_t>(kReleaseTag | (name[0] == 'd' ? kDirectSlot : 0)));
}

void TraceRelay::flush() {
    if (dropped_) return;
    keep(kFlushTag);
}

// The length is written even when there are no records, since feedTrace expects it. Clearing
// afterwards keeps a record from being sent twice.
void TraceRelay::put(FrameBuilder& frame) {
    frame.put32(static_cast<std::uint32_t>(records_.size()));
    frame.putBytes(records_.data(), records_.size());
    records_.clear();
}

// Takes one block written by put() and replays it into the sink in order. On a malformed record it
// returns false, and the records before it have already reached the sink.
bool feedTrace(FrameReader& reader, TraceSink* sink, bool fromSignal) {
    const std::uint32_t length = reader.get32();
    const std::uint8_t* at = reader.getBytes(length);
    if (at == nullptr) return length == 0 && reader.ok();
    // The block has been read past by now, so the fields after it can still be read without a
    // trace.
    if (sink == nullptr) return true;
    const std::uint8_t* const end = at + length;
    auto get32 = [&](std::uint32_t& v) {
        if (end - at < 4) return false;
        v = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
            static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
        at += 4;
        return true;
    };
    while (at < end) {
        const std::uint8_t tag = *at++;
        const std::uint8_t kind = tag & kKindMask;
        trace::Access a;
        a.slot = (tag & kDirectSlot) != 0 ? trace::Slot::Direct : trace::Slot::Library;
        // A bit outside kind and slot means the reading is out of step with the records, and
        // nothing after it could be trusted.
        if ((tag & ~(kKindMask | kDirectSlot)) != 0) return false;
        if (kind == kReleaseTag) {
            sink->release(a.slot == trace::Slot::Direct ? "dir" : "lib");
            continue;
        }
        if (kind == kFlushTag) {
            if (fromSignal) {
                sink->writeGathered();
            } else {
                sink->flush();
            }
            continue;
        }
        // WriteBlock32 must stay the highest kind: one added above it would be refused here.
        if (kind > static_cast<std::uint8_t>(trace::Kind::WriteBlock32)) return false;
        a.kind = static_cast<trace::Kind>(kind);
        if (!get32(a.port)) return false;
        if (!trace::isBlock(a.kind)) {
            if (at == end) return false;
            a.value = *at++;
            if (fromSignal) {
                sink->addFromSignal(a);
            } else {
                sink->add(a);
            }
            continue;
        }
        // Blocks are not replayed from a signal; the feed ends at the first one.
        if (fromSignal) return false;
        if (!get32(a.count)) return false;
        // Worked out in 64 bits: a count of 0x40000000 words is 0x100000000 bytes, which 32 bits
        // would wrap to 0 and let past the check below.
        const std::uint64_t bytes = a.kind == trace::Kind::ReadBlock32 || a.kind == trace::Kind::WriteBlock32
                                        ? std::uint64_t{a.count} * 4u
                                        : a.count;
        if (bytes > static_cast<std::uint64_t>(end - at)) return false;
        sink->addBlock(a, at);
        at += bytes;
    }
    return true;
}

}  // namespace vorn::remote
