// vorn --serve-port on requests that lie: a request cut short, of a kind that names nothing,
// or asking more than a reply can carry is refused with a Fatal reply that says why, before
// any of it reaches the port (the trace that reply carries holds only the giving back), and
// the run ends with 255. The largest block a script reads still goes through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VornProcess.h"
#include "board/remote/RemoteWire.h"
#include "report/Fatal.h"

namespace vorn::remote {
namespace {

using test::TempDir;
using test::VornEnd;
using test::VornProcess;
using test::VornStart;

// Puts a whole greeting frame, begun and ended here, while request() below leaves its frame open
// for the caller. With trace set, later replies can carry trace records, which the refused cases
// compare.
void hello(FrameBuilder& f, bool trace) {
    f.begin(static_cast<std::uint8_t>(Op::Hello));
    f.put8(0);
    f.putText(kHelloMagic);
    f.put32(kWireVersion);
    f.putText("test");
    f.put8(trace ? kHelloTrace : 0);
    f.end();
}

// Starts a request and leaves the frame open, so a case can stop after any field. The caller adds
// the fields and calls end(); a request "cut short" is thus a properly ended frame with fields
// lacking, not a broken stream.
void request(FrameBuilder& f, Op op) {
    f.begin(static_cast<std::uint8_t>(op));
    f.put8(0);  // the console line is not open
}

// How one run ended, and the body of each reply frame without its four length bytes. When the
// folder can't be made, replies stays empty and the tests' size checks fail.
struct Served {
    VornEnd end;
    std::vector<std::string> replies;
};

// Runs vorn once with every request already in its stdin file, so nothing waits for a reply before
// the next request is sent. After the process ends, its stdout is split into frames.
Served serve(const std::vector<std::uint8_t>& requests) {
    Served s;
    TempDir dir("vorn-serve");
    if (!dir.made()) return s;
    dir.put("in.bin", std::string(requests.begin(), requests.end()));
    VornStart start;
    start.folder = dir.dir().string();
    start.args = {"--serve-port", "model:xsv300"};
    start.stdinFile = "in.bin";
    VornProcess vorn(start);
    s.end = vorn.wait();
    const std::string& out = s.end.out;
    // The position never passes the end, because a length is checked before it is added, so the
    // unsigned subtraction can't wrap. Fewer than four bytes left over end the loop.
    for (std::size_t at = 0; out.size() - at >= 4;) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(out.data() + at);
        // The length is little-endian: bytes 05 01 00 00 give 5 + 256 = 261. The top byte is
        // widened to unsigned first, since shifting 0x80 or more by 24 as an int would reach the
        // sign bit.
        const std::uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        // A last frame with fewer bytes than it announces is dropped, so it shows up as a missing
        // reply.
        if (length > out.size() - at - 4) break;
        s.replies.push_back(out.substr(at + 4, length));
        at += 4 + length;
    }
    return s;
}

// The other fields count only when whole is true; a reply of another kind leaves them at their
// defaults.
struct Fatal {
    bool whole = false;
    std::string records;  // the trace records it carries
    FatalKind kind = 0;
    std::string text;
};

// Reads the fields in wire order. The unused texts must still be read, since each read moves on to
// the next field.
Fatal fatalOf(const std::string& reply) {
    Fatal f;
    FrameReader r(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
    if (r.get8() != static_cast<std::uint8_t>(ReplyKind::Fatal)) return f;
    (void)r.getText();
    // The count comes from the reply itself; r.ok() stops the loop once the bytes run out, however
    // large the count.
    for (std::uint32_t n = r.get32(); n > 0 && r.ok(); --n) (void)r.getText();
    f.records = r.getText();
    f.kind = r.get32();
    f.text = r.getText();
    (void)r.getText();
    // Bytes left after the last field also make the reply not whole.
    f.whole = r.ok() && r.left() == 0;
    return f;
}

// The greeting, then one request.
std::vector<std::uint8_t> afterGreeting(void (*put)(FrameBuilder&)) {
    FrameBuilder f;
    hello(f, true);
    put(f);
    // Ends the frame that put left open; a put that ended its own would break this.
    f.end();
    return f.bytes();
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct Refused {
    const char* name;
    void (*put)(FrameBuilder&);
    const char* text;
};

// Compared in full with the text of the Fatal reply: too few bytes, an unknown kind, and a block
// length out of range.
const char* const kCut = "niepelne zadanie portu zdalnego";
const char* const kUnknown = "nieznane zadanie portu zdalnego";
const char* const kLength = "zla dlugosc bloku w zadaniu portu zdalnego";

const Refused kRefused[] = {
    {"OnlyItsKind", [](FrameBuilder& f) { f.begin(static_cast<std::uint8_t>(Op::ReadByte)); }, kCut},
    {"Read8WithHalfAPort",
     [](FrameBuilder& f) {
         request(f, Op::Read8);
         f.put8(0);
         f.put8(0x78);
         // Two of the four bytes a port number takes, as in the Write8 case below.
         f.put8(0x03);
     },
     kCut},
    {"Write8WithoutItsValue",
     [](FrameBuilder& f) {
         request(f, Op::Write8);
         f.put8(0);
         f.put32(0x378);
     },
     kCut},
    {"AddressCutInTheAddress",
     [](FrameBuilder& f) {
         request(f, Op::Address);
         f.put32(0);
         f.put8(0x12);
     },
     kCut},
    {"WriteByteAtWithoutItsByte",
     [](FrameBuilder& f) {
         request(f, Op::WriteByteAt);
         f.put32(0);
         f.put32(0x10);
     },
     kCut},
    {"PollWithoutItsCount",
     [](FrameBuilder& f) {
         request(f, Op::Poll);
         f.put32(0);
         f.put8(1);
         f.put8(0x80);
         f.put32(0x10);
     },
     kCut},
    {"WriteBlockLongerThanItsFrame",
     [](FrameBuilder& f) {
         request(f, Op::WriteBlock);
         f.put32(0);
         // Announces 4294967295 bytes and carries four. So large a value also catches a bounds
         // check that adds in 32 bits: 0xFFFFFFFF + 4 wraps to 3.
         f.put32(0xFFFFFFFFu);
         f.put32(0x01020304u);
     },
     kCut},
    {"PortWriteLongerThanItsFrame",
     [](FrameBuilder& f) {
         request(f, Op::PortBlock);
         f.put8(0);
         f.put8(static_cast<std::uint8_t>(PortBlockKind::Write8));
         f.put32(0x37C);
         // Five bytes announced, four present: the smallest overrun.
         f.put32(5);
         f.put32(0x01020304u);
     },
     kCut},
    {"PortBlockOfNoKind",
     [](FrameBuilder& f) {
         request(f, Op::PortBlock);
         f.put8(0);
         f.put8(7);
         f.put32(0x37C);
         f.put32(4);
     },
     kUnknown},
    {"SecondGreeting",
     [](FrameBuilder& f) {
         request(f, Op::Hello);
         // The frame also stops short of the version, yet kUnknown is expected: the kind is judged
         // before the fields.
         f.putText(kHelloMagic);
     },
     kUnknown},
    {"ReadBlockPastTheLargest",
     [](FrameBuilder& f) {
         request(f, Op::ReadBlock);
         f.put32(0);
         // One byte over the limit; the last test asks for exactly kMaxBlock and must succeed, so
         // the two pin the boundary.
         f.put32(kMaxBlock + 1u);
     },
     kLength},
    {"ReadBlockOfAllOnes",
     [](FrameBuilder& f) {
         request(f, Op::ReadBlock);
         f.put32(3);
         f.put32(0xFFFFFFFFu);
     },
     kLength},
    {"PortReadPastTheLargest",
     [](FrameBuilder& f) {
         request(f, Op::PortBlock);
         f.put8(0);
         f.put8(static_cast<std::uint8_t>(PortBlockKind::Read32));
         f.put32(0x37C);
         f.put32(kMaxBlock + 4u);
     },
     kLength},
    {"ConfigChunkOfNoBytes",
     [](FrameBuilder& f) {
         request(f, Op::ConfigChunk);
         f.put32(0);
         f.put8(7);
         // An empty chunk is refused as a wrong length, not taken as nothing to do.
         f.put32(0);
     },
     kLength},
};

class RefusedRequest : public ::testing::TestWithParam<Refused> {};

// Runs vorn twice, once with a kind that names nothing and once with the case, then compares the
// trace records of both Fatal replies. Any port access by the refused request would make them
// differ.
TEST_P(RefusedRequest, EndsWithAFatalReplyBeforeTouchingThePort) {
    // What a Fatal reply carries when no request did anything: the giving back alone.
    const Served nothing = serve(afterGreeting([](FrameBuilder& f) { f.begin(0x55); }));
    ASSERT_EQ(nothing.replies.size(), 2u);
    const Fatal baseline = fatalOf(nothing.replies[1]);
    ASSERT_TRUE(baseline.whole);
    // Confirms that the baseline run was itself refused for its kind, so its records come from no
    // request.
    EXPECT_EQ(baseline.text, kUnknown);

    const Served s = serve(afterGreeting(GetParam().put));
    EXPECT_TRUE(s.end.exited(kFatalExitCode)) << s.end.status;
    ASSERT_EQ(s.replies.size(), 2u) << "the greeting's reply and the Fatal one";
    const Fatal fatal = fatalOf(s.replies[1]);
    ASSERT_TRUE(fatal.whole);
    EXPECT_EQ(fatal.kind, FatalMessage);
    EXPECT_EQ(fatal.text, GetParam().text);
    EXPECT_EQ(fatal.records, baseline.records) << "the port saw some of the refused request";
}

INSTANTIATE_TEST_SUITE_P(ServePort, RefusedRequest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// Three requests get three replies: greeting, block and Bye. Bye ends the run with 0, where a
// refusal would end it with kFatalExitCode.
TEST(ServePortTest, TheLargestBlockAScriptReadsGoesThrough) {
    FrameBuilder f;
    hello(f, false);
    request(f, Op::ReadBlock);
    f.put32(0);
    f.put32(kMaxBlock);
    f.end();
    request(f, Op::Bye);
    f.end();
    const Served s = serve(f.bytes());
    EXPECT_TRUE(s.end.exited(0)) << s.end.status << s.end.err;
    ASSERT_EQ(s.replies.size(), 3u);
    FrameReader r(reinterpret_cast<const std::uint8_t*>(s.replies[1].data()), s.replies[1].size());
    EXPECT_EQ(r.get8(), static_cast<std::uint8_t>(ReplyKind::Ok));
    (void)r.getText();
    EXPECT_EQ(r.get32(), 0u);  // no warnings
    (void)r.getText();         // the trace records
    EXPECT_NE(r.getBytes(kMaxBlock), nullptr);
    // With the read above, this shows that the block is exactly kMaxBlock bytes, neither short nor
    // followed by more.
    EXPECT_EQ(r.left(), 0u);
}

}  // namespace
}  // namespace vorn::remote
