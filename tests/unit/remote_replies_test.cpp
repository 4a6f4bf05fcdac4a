// The client of a port on another machine on replies that lie: results short of what the
// request gets (or more), a position past the block written, a frame of no reply kind, a
// Fatal reply cut short or of a kind unknown here, and a greeting answered by something else.
// Each ends the run with 255 and says so, showing nothing of what the frame seems to carry;
// a true reply gives its results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/PortSlot.h"
#include "board/remote/RemoteChannel.h"
#include "board/remote/RemotePort.h"
#include "board/remote/RemoteProtocol.h"
#include "board/remote/RemoteWire.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn::remote {
namespace {

constexpr std::uint8_t kOk = static_cast<std::uint8_t>(ReplyKind::Ok);
constexpr std::uint8_t kFatal = static_cast<std::uint8_t>(ReplyKind::Fatal);
constexpr std::uint8_t kTrace = static_cast<std::uint8_t>(ReplyKind::Trace);

void greeting(FrameBuilder& f) {
    f.begin(kOk);
    f.putText("");
    f.put32(0);
    f.put32(kWireVersion);
    f.putText("test");
    f.putText("");  // no error: the port is ours
    f.put8(0);
    f.putText("");  // no trace header
    f.put32(0);     // no trace records
    f.end();
}

// A reply's head: what was printed, no warnings, the trace records (a length and bytes).
void head(FrameBuilder& f, std::uint8_t kind, const std::string& printed, const std::vector<std::uint8_t>& records) {
    f.begin(kind);
    f.putText(printed);
    f.put32(0);
    f.put32(static_cast<std::uint32_t>(records.size()));
    f.putBytes(records.data(), records.size());
}

// A client whose serving side answers with these bytes (then the end of the connection).
struct Client {
    PortSettings settings;
    std::shared_ptr<RemoteChannel> channel = std::make_shared<RemoteChannel>();
    PortSlot slot{settings, false};
    RemoteProtocol protocol{slot};
    std::string error;
    bool opened = false;

    explicit Client(const std::vector<std::uint8_t>& answers) {
        settings.spec = "ssh:lab";
        settings.remote = true;
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        // Small enough for the pipe to hold it all.
        if (::write(pipe[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) return;
        ::close(pipe[1]);
        opened = channel->openOver(settings, ::open("/dev/null", O_WRONLY), pipe[0], error);
        if (opened) slot.attach(std::make_unique<RemotePort>(channel, false));
    }
    RemotePort& port() { return static_cast<RemotePort&>(slot.get()); }
};

std::vector<std::uint8_t> greetingThen(void (*put)(FrameBuilder&)) {
    FrameBuilder f;
    greeting(f);
    put(f);
    return f.bytes();
}

// The console on stderr, where the death test reads it.
void prepareDeath() {
    outFlush();
    ::dup2(2, 1);
    diag::setStreamForTest(-1);
    std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
    (void)nothing;
}

const char* const kBadFrame = "^Utracono port zdalny na lab: zla ramka od zdalnej strony\nBlad podczas wykonywania skryptu\n";

struct Lie {
    const char* name;
    void (*answer)(FrameBuilder&);
    void (*ask)(Client&);
    const char* said;  // the console's first lines, as a pattern
};

const Lie kLies[] = {
    // The result byte of a read taken for the one record of a trace field one byte too long.
    {"AReadWhoseResultTheTraceFieldSwallowed",
     [](FrameBuilder& f) {
         head(f, kOk, "", {0x00});
         f.end();
     },
     [](Client& c) { (void)c.port().read8(0x379); }, kBadFrame},
    {"ABlockReadShortOfItsBytes",
     [](FrameBuilder& f) {
         head(f, kOk, "", {});
         f.put8(1);
         f.put8(2);
         f.end();
     },
     [](Client& c) {
         std::uint8_t buffer[4] = {9, 9, 9, 9};
         c.protocol.readBlock(buffer, 4);
     },
     kBadFrame},
    {"AByteReadWithTwoResults",
     [](FrameBuilder& f) {
         head(f, kOk, "", {});
         f.put8(1);
         f.put8(2);
         f.end();
     },
     [](Client& c) { (void)c.protocol.readByteAt(0x10); }, kBadFrame},
    {"AWriteFailingPastItsBlock",
     [](FrameBuilder& f) {
         head(f, kOk, "", {});
         f.put32(0x7FFFFFFFu);
         f.end();
     },
     [](Client& c) {
         const std::uint8_t bytes[3] = {1, 2, 3};
         (void)c.protocol.writeBlock(bytes, 3);
     },
     kBadFrame},
    {"AWriteFailingAtANegativePosition",
     [](FrameBuilder& f) {
         head(f, kOk, "", {});
         f.put32(0xFFFFFFFFu);
         f.end();
     },
     [](Client& c) {
         const std::uint8_t bytes[3] = {1, 2, 3};
         (void)c.protocol.writeBlock(bytes, 3);
     },
     kBadFrame},
    // Added to what was sent before, the position would overflow.
    {"AConfigChunkFailingPastItsBytes",
     [](FrameBuilder& f) {
         head(f, kOk, "", {});
         f.put32(0x7FFFFFFFu);
         f.put8(0);
         f.put8(0);
         f.put8(0);
         f.end();
     },
     [](Client& c) {
         const std::uint8_t bytes[2] = {0xFF, 0xFF};
         (void)c.protocol.writeConfigChunk(bytes, 2, ConfigChunkChecks{});
     },
     kBadFrame},
    {"AFrameOfNoReplyKindShowsNothing",
     [](FrameBuilder& f) {
         head(f, 0x55, "smiec\n", {});
         f.put8(0);
         f.end();
     },
     [](Client& c) { (void)c.protocol.readByte(); }, kBadFrame},
    {"AFatalReplyOfAKindUnknownHere",
     [](FrameBuilder& f) {
         head(f, kFatal, "", {});
         f.put32(99);
         f.putText("cos");
         f.putText("");
         f.end();
     },
     [](Client& c) { (void)c.protocol.readCpldStatus(); }, kBadFrame},
    {"AFatalReplyCutShort",
     [](FrameBuilder& f) {
         head(f, kFatal, "", {});
         f.put32(FatalMessage);
         f.end();
     },
     [](Client& c) { (void)c.protocol.readCpldStatus(); }, kBadFrame},
    // The true one: what the serving side's error says.
    {"AFatalReplySaysWhy",
     [](FrameBuilder& f) {
         head(f, kFatal, "", {});
         f.put32(FatalMessage);
         f.putText("Port zajety");
         f.putText("");
         f.end();
     },
     [](Client& c) { (void)c.protocol.readCpldStatus(); }, "^Port zajety\nBlad podczas wykonywania skryptu\n"},
};

class LyingReply : public ::testing::TestWithParam<Lie> {};

TEST_P(LyingReply, EndsTheRunSayingSo) {
    EXPECT_EXIT(
        {
            prepareDeath();
            Client c(greetingThen(GetParam().answer));
            if (!c.opened) {
                std::fprintf(stderr, "not opened: %s\n", c.error.c_str());
                std::exit(1);
            }
            c.protocol.configure(0);
            GetParam().ask(c);
            std::fprintf(stderr, "taken\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(kFatalExitCode), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(RemoteClient, LyingReply, ::testing::ValuesIn(kLies),
                         [](const ::testing::TestParamInfo<Lie>& info) { return std::string(info.param.name); });

TEST(RemoteClientTest, ATrueReplyGivesItsResultAfterATraceFrame) {
    FrameBuilder f;
    greeting(f);
    f.begin(kTrace);
    f.put32(0);
    f.end();
    head(f, kOk, "", {});
    f.put8(0xA5);
    f.end();
    Client c(f.bytes());
    ASSERT_TRUE(c.opened) << c.error;
    c.protocol.configure(0);
    EXPECT_EQ(c.protocol.readByteAt(0x10), 0xA5);
}

std::string shown;
void keepShown(const char* data, std::size_t length) { shown.append(data, length); }

// A greeting answered by a frame of another kind is refused, and what that frame seems to
// have printed is not shown.
TEST(RemoteClientTest, AGreetingAnsweredByAnotherKindShowsNothing) {
    for (const std::uint8_t kind : {kFatal, kTrace, std::uint8_t{0x55}}) {
        FrameBuilder f;
        head(f, kind, "smiec\n", {});
        f.end();
        outFlush();  // what earlier tests left in the console's buffer
        shown.clear();
        setConsoleSink(keepShown);
        std::string error;
        {
            Client c(f.bytes());
            error = c.error;
            EXPECT_FALSE(c.opened) << static_cast<int>(kind);
        }
        outFlush();
        setConsoleSink(nullptr);
        EXPECT_EQ(shown, "") << static_cast<int>(kind);
        EXPECT_EQ(error, "Port zdalny ssh:lab: zdalna strona nie odpowiada jak vorn --serve-port") << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace vorn::remote
