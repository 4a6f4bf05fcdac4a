// The trace records of a port served to another machine: what the serving side keeps comes
// out at the client in the same order, singles, blocks, releases and flushes alike, and a
// field that is cut or names what no record is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/remote/TraceRelay.h"

namespace vorn::remote {
namespace {

// Each call as a line, so two streams compare as text.
class CallLog final : public TraceSink {
public:
    void add(const trace::Access& a) override { calls.push_back("add " + text(a, nullptr)); }
    void addBlock(const trace::Access& a, const std::uint8_t* data) override {
        calls.push_back("block " + text(a, data));
    }
    void release(const char* name) override { calls.push_back(std::string("release ") + name); }
    void flush() override { calls.push_back("flush"); }
    void writeGathered() override { calls.push_back("gathered"); }
    // The prefix differs from that of add, so a test can tell which of the two ways a single took.
    void addFromSignal(const trace::Access& a) override { calls.push_back("now " + text(a, nullptr)); }

    std::vector<std::string> calls;

private:
    // For a single, data is null; a block passes its bytes, so a wrong byte in the relayed copy
    // shows up as a different line.
    static std::string text(const trace::Access& a, const std::uint8_t* data) {
        std::string s;
        trace::appendAccess(s, a, data);
        return s;
    }
};

trace::Access access(trace::Slot slot, trace::Kind kind, std::uint32_t port, std::uint8_t value, std::uint32_t count) {
    trace::Access a;
    a.slot = slot;
    a.kind = kind;
    a.port = port;
    a.value = value;
    a.count = count;
    return a;
}
trace::Access single(trace::Slot slot, trace::Kind kind, std::uint32_t port, std::uint8_t value) {
    return access(slot, kind, port, value, 0);
}
trace::Access block(trace::Slot slot, trace::Kind kind, std::uint32_t port, std::uint32_t count) {
    return access(slot, kind, port, 0, count);
}

// Twelve bytes are what the largest block below needs, three 32-bit words.
const std::uint8_t kData[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFD, 0xFE, 0xFF, 0};

// Every kind of record, in both slots, through the relay into sink.
void relayAll(TraceSink& sink) {
    using trace::Kind;
    using trace::Slot;
    // The same calls go once straight into a CallLog and once through a TraceRelay, so any change
    // here alters both the expected and the relayed stream. AMalformedFieldIsRefused also counts
    // on the order of the first records for its cut positions.
    sink.add(single(Slot::Library, Kind::Write, 0x37A, 0x04));
    sink.add(single(Slot::Library, Kind::Read, 0x379, 0x78));
    sink.add(single(Slot::Direct, Kind::Write, 0x77A, 0x94));
    sink.flush();
    sink.addBlock(block(Slot::Library, Kind::WriteBlock8, 0x37C, 3), kData);
    // A block with a count of 0 is still a record and must come through, though it carries no
    // bytes.
    sink.addBlock(block(Slot::Direct, Kind::ReadBlock8, 0x37C, 0), kData);
    // The count is in units of the block's width: 3 here means 12 bytes, while the 8-bit block
    // above with the same count takes 3.
    sink.addBlock(block(Slot::Library, Kind::WriteBlock32, 0x37C, 3), kData);
    sink.addBlock(block(Slot::Library, Kind::ReadBlock32, 0x37C, 1), kData);
    sink.release("lib");
    sink.add(single(Slot::Direct, Kind::Read, 0x378, 0xFF));
    sink.release("dir");
}

// Takes what the relay keeps, leaving it empty. No begin or end surrounds it, so the result is the
// bare field: a 4-byte length and then the records. With nothing kept it is four zero bytes.
std::vector<std::uint8_t> fieldOf(TraceRelay& relay) {
    FrameBuilder f;
    relay.put(f);
    return f.bytes();
}

TEST(TraceRelayTest, TheClientGetsEveryRecordInOrder) {
    CallLog direct;
    relayAll(direct);
    TraceRelay relay(nullptr);
    relayAll(relay);
    const std::vector<std::uint8_t> field = fieldOf(relay);
    CallLog fed;
    FrameReader r(field.data(), field.size());
    ASSERT_TRUE(feedTrace(r, &fed));
    EXPECT_EQ(fed.calls, direct.calls);
    // Put empties what is kept: the next reply carries only what came after.
    EXPECT_EQ(fieldOf(relay), std::vector<std::uint8_t>(4, 0));
}

// With true as the last argument, feedTrace uses the signal calls: the single arrives through
// addFromSignal and the flush as writeGathered. The block stops the feed with false, so the
// release of "dir" after it is not delivered.
TEST(TraceRelayTest, FromASignalSinglesGoAtOnceAndABlockEndsTheFeed) {
    TraceRelay relay(nullptr);
    relay.add(single(trace::Slot::Library, trace::Kind::Write, 0x77A, 0x15));
    relay.flush();
    relay.release("lib");
    relay.addBlock(block(trace::Slot::Library, trace::Kind::WriteBlock8, 0x37C, 2), kData);
    relay.release("dir");
    const std::vector<std::uint8_t> field = fieldOf(relay);
    CallLog fed;
    FrameReader r(field.data(), field.size());
    EXPECT_FALSE(feedTrace(r, &fed, true));
    EXPECT_EQ(fed.calls, (std::vector<std::string>{"now lib W 77A 15", "gathered", "release lib"}));
}

TEST(TraceRelayTest, RecordsGrownLargeAskToGoAhead) {
    // A static can be used in the lambda without a capture. The assignment below sets it back when
    // the test is repeated in one process.
    static int spills = 0;
    spills = 0;
    TraceRelay relay([] { ++spills; });
    const trace::Access a = single(trace::Slot::Library, trace::Kind::Read, 0x379, 0);
    // The loop ends at the first request, so the test does not depend on the size that triggers
    // it; 200000 is just a bound that keeps a relay without such a request from looping on.
    for (int i = 0; i < 200000 && spills == 0; ++i) relay.add(a);
    EXPECT_EQ(spills, 1);
    relay.drop();
    relay.add(a);
    relay.release("lib");
    (void)fieldOf(relay);
    EXPECT_EQ(fieldOf(relay), std::vector<std::uint8_t>(4, 0)) << "a dropped relay keeps nothing";
}

TEST(TraceRelayTest, AMalformedFieldIsRefused) {
    TraceRelay relay(nullptr);
    relayAll(relay);
    const std::vector<std::uint8_t> good = fieldOf(relay);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> field;
    };
    // Keeps the first bytes of a good field, counting the 4 length bytes, and writes a new length
    // to match. The length is then right, so the refusal has to come from the record that was cut.
    auto cut = [&](std::size_t keep) {
        std::vector<std::uint8_t> f(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
        const std::uint32_t n = static_cast<std::uint32_t>(keep - 4);
        // The length is stored low byte first: keep = 9 gives n = 5, written as 5, 0, 0, 0.
        for (int i = 0; i < 4; ++i) f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        return f;
    };
    // A single takes 6 bytes: tag, 4-byte port, value. Keeping 4 + 5 therefore loses the first
    // value. The block cut passes three singles and the one-byte flush, then the block's 9 bytes
    // of tag, port and count, and leaves one of its 3 data bytes. In the first row the length says
    // 9 where 5 bytes follow.
    const std::vector<Row> rows = {
        {"a length beyond the frame", {9, 0, 0, 0, 1, 0x7A, 3, 0, 0}},
        {"an unknown tag", {1, 0, 0, 0, 0x20}},
        {"a kind past the blocks", {6, 0, 0, 0, 0x06, 0x7A, 3, 0, 0, 1}},
        {"a single without its value", cut(4 + 5)},
        {"a block cut in its bytes", cut(4 + 6 + 6 + 6 + 1 + 4 + 4 + 2)},
        {"a block that claims more words than follow", {9, 0, 0, 0, 0x05, 0x7C, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F}},
    };
    for (const Row& row : rows) {
        CallLog fed;
        FrameReader r(row.field.data(), row.field.size());
        // Just the result is checked; records ahead of the damage may already have reached the
        // sink.
        EXPECT_FALSE(feedTrace(r, &fed)) << row.what;
    }
    // Without a trace of its own the client only steps over the field.
    FrameReader r(good.data(), good.size());
    // The field must be consumed even with no sink, or whatever follows it in a reply would be
    // read from the wrong place.
    EXPECT_TRUE(feedTrace(r, nullptr));
    EXPECT_TRUE(r.ok());
    // No byte is left, which shows the reader stopped at the field's very end.
    EXPECT_EQ(r.getBytes(1), nullptr);
}

}  // namespace
}  // namespace vorn::remote
