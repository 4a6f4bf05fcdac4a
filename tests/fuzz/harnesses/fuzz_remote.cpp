// The frames of a port served to another machine, both ways.
// Input: a first byte of settings, then the bytes one side reads from the other.
//   Bit 0 clear, the serving side: the rest is what the client sends (its greeting first),
//   read by the request loop on the board model (bit 1: the XSB's, else the XSV300's).
//   Requests that ask for more work than a fuzz run affords (reads and polls past a budget)
//   make the input one to skip: that cost is the client's right, as a long wait is there.
//   Properties: the run ends at the end of input or a goodbye (0) or with 255; the replies are
//   whole frames of a reply kind; a Fatal one is the last, says why, and comes whenever the
//   input was whole frames and the greeting was taken; nothing is left open.
//   Bit 0 set, the client: a second byte gives a count of operations, as many bytes pick them
//   (the low nibble the operation, the high one its size), and the rest is what the serving
//   side answers, greeting included (bit 1: a trace is written; bits 2-3: the port mode;
//   bit 4: the operations end without the goodbye, which the channel's end then says the
//   async-signal-safe way).
//   Properties: the operations end normally or the run ends with 255 and the closing message
//   on the console; an operation that returns took a reply with exactly its results, and a
//   position of a byte not taken lies within the block; a greeting refused says why; nothing
//   is left open.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzRun.h"
#include "board/PortSlot.h"
#include "board/remote/PortServer.h"
#include "board/remote/RemoteChannel.h"
#include "board/remote/RemotePort.h"
#include "board/remote/RemoteProtocol.h"
#include "board/remote/RemoteWire.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace {

using vorn::remote::FrameReader;

using vorn::remote::kMaxBlock;
using vorn::remote::kMaxFrame;
using vorn::remote::Op;
using vorn::remote::ReplyKind;

constexpr std::uint64_t kReadBudget = 1u << 14;  // bytes read by the port blocks and reads
constexpr std::uint64_t kPollBudget = 1u << 14;

int memoryFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("vorn-fuzz-remote", MFD_CLOEXEC);
    if (fd < 0) fuzz::finding("no memory file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) fuzz::finding("the memory file took no bytes");
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::vector<std::uint8_t> contentOf(int fd) {
    std::vector<std::uint8_t> bytes;
    ::lseek(fd, 0, SEEK_SET);
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Frame {
    const std::uint8_t* payload;
    std::uint32_t length;
};

// The whole frames at the start of a stream; whole: nothing follows them.
std::vector<Frame> framesOf(const std::uint8_t* data, std::size_t size, bool& whole) {
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length = le32(data + at);
        if (length == 0 || length > kMaxFrame || length > size - at - 4) break;
        frames.push_back({data + at + 4, length});
        at += 4 + length;
    }
    whole = at == size;
    return frames;
}

// The work the requests ask for, by the layout the client writes them in.
bool withinBudget(const std::vector<Frame>& frames) {
    std::uint64_t read = 0;
    std::uint64_t polls = 0;
    for (const Frame& f : frames) {
        const auto field = [&](std::uint32_t offset) { return offset + 4 <= f.length ? le32(f.payload + offset) : 0u; };
        const auto cheap = [](std::uint32_t length) { return length > kMaxBlock ? 0u : length; };
        switch (static_cast<Op>(f.payload[0])) {
            case Op::ReadBlock:
                read += cheap(field(6));
                break;
            case Op::PortBlock:
                if (f.length > 3 && (f.payload[3] == 0 || f.payload[3] == 2)) read += cheap(field(8));
                break;
            case Op::Poll:
                polls += field(12);
                break;
            default:
                break;
        }
    }
    return read <= kReadBudget && polls <= kPollBudget;
}

void serve(const std::uint8_t* data, std::size_t size, bool xsb) {
    bool whole = false;
    const std::vector<Frame> requests = framesOf(data, size, whole);
    if (!withinBudget(requests)) return;
    const bool greeted = !requests.empty() && requests[0].length > 2 && requests[0].payload[0] == 1;

    const int in = memoryFile(data, size);
    const int out = memoryFile(nullptr, 0);
    vorn::PortSettings settings;
    settings.spec = xsb ? "model:xsb" : "model:xsv300";
    int code = -1;
    try {
        fuzz::RunScope scope(0);
        code = vorn::remote::serveFrames(settings, in, out);
    } catch (const fuzz::RunEnded& ended) {
        code = ended.code;
    }
    // The server's hooks go: the next input may be the client's.
    vorn::setFatalRelay(nullptr);
    vorn::setEndHooks(nullptr, nullptr);
    vorn::setConsoleSink(nullptr);
    vorn::diag::setWarningRelay(nullptr);
    vorn::diag::resetForTest();
    vorn::diag::setStreamForTest(-1);
    const std::vector<std::uint8_t> replies = contentOf(out);
    ::close(in);
    ::close(out);

    if (code != 0 && code != vorn::kFatalExitCode) fuzz::finding("the serving run ended with " + std::to_string(code));
    bool repliesWhole = false;
    const std::vector<Frame> frames = framesOf(replies.data(), replies.size(), repliesWhole);
    if (!repliesWhole) fuzz::finding("the replies are not whole frames");
    bool fatal = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint8_t kind = frames[i].payload[0];
        if (kind != static_cast<std::uint8_t>(ReplyKind::Ok) && kind != static_cast<std::uint8_t>(ReplyKind::Fatal) &&
            kind != static_cast<std::uint8_t>(ReplyKind::Trace)) {
            fuzz::finding("a reply of no reply kind");
        }
        if (kind != static_cast<std::uint8_t>(ReplyKind::Fatal)) continue;
        if (i + 1 != frames.size()) fuzz::finding("a reply after a Fatal one");
        fatal = true;
        FrameReader r(frames[i].payload + 1, frames[i].length - 1);
        const std::string printed = r.getText();
        for (std::uint32_t n = r.get32(); n > 0 && r.ok(); --n) (void)r.getText();
        (void)r.getBytes(r.get32());
        const vorn::FatalKind why = r.get32();
        const std::string text = r.getText();
        (void)r.getText();
        if (!r.ok()) fuzz::finding("a Fatal reply cut short");
        if (why == vorn::FatalMessage && text.empty() && printed.empty()) fuzz::finding("a Fatal reply that says nothing");
    }
    if (fatal && code == 0) fuzz::finding("a Fatal reply, then the run ended well");
    // A refused greeting gets its one reply; whole requests after a greeting taken end well
    // or with a Fatal reply (only a cut frame ends with nothing said: nobody is there).
    if (code != 0 && whole && greeted && frames.size() > 1 && !fatal) fuzz::finding("the run ended with nothing said");
}

std::string console;
void keepConsole(const char* data, std::size_t length) { console.append(data, length); }

class ReadThrough final : public vorn::ByteReader {
public:
    explicit ReadThrough(vorn::RemoteProtocol& protocol) : protocol_(protocol) {}
    std::uint8_t readByteAt(std::uint32_t address) override { return protocol_.readByteAt(address); }

private:
    vorn::RemoteProtocol& protocol_;
};

constexpr std::uint32_t kSizes[16] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 64, 100, 256, 1024, 4096, 65536};
constexpr std::int32_t kModes[4] = {0, 3, 16, 4};

constexpr long kUnchecked = -1;

// One operation of the client: the bytes of results its reply has (kUnchecked: no reply, or
// several); done is set by the goodbye.
long operate(std::uint8_t pick, vorn::remote::RemotePort& port, vorn::RemoteProtocol& protocol, std::int32_t mode,
             bool& done) {
    const std::uint32_t size = kSizes[pick >> 4];
    std::vector<std::uint8_t> buffer(size + 1u, 0x5A);
    const auto position = [&](std::int32_t failed) {
        if (failed < 0 || static_cast<std::uint32_t>(failed) > size) fuzz::finding("a position past the block written");
    };
    switch (pick & 15) {
        case 0:
            (void)port.read8(0x379);
            return 1;
        case 1:
            port.write8(0x37A, pick);
            return kUnchecked;
        case 2:
            port.readBlock8(0x37C, buffer.data(), size);
            return size;
        case 3:
            port.readBlock32(0x37C, buffer.data(), size / 4u);
            return size / 4u * 4u;
        case 4:
            protocol.writeAddress(size);
            return kUnchecked;
        case 5:
            (void)protocol.writeByteAt(size, pick);
            return 1;
        case 6:
            (void)protocol.readByteAt(size);
            return 1;
        case 7:
            (void)protocol.readByte();
            return 1;
        case 8:
            protocol.readBlock(buffer.data(), static_cast<std::int32_t>(size));
            return size;
        case 9:
            position(protocol.writeBlock(buffer.data(), static_cast<std::int32_t>(size)));
            return 4;
        case 10:
            position(protocol
                         .writeConfigChunk(buffer.data(), static_cast<std::int32_t>(size == 0 ? 1 : size),
                                           vorn::ConfigChunkChecks{(pick & 0x10) != 0, (pick & 0x20) != 0,
                                                                   (pick & 0x40) != 0})
                         .failed);
            return 7;
        case 11:
            (void)protocol.readCpldStatus();
            return 1;
        case 12:
            protocol.setProgramLine((pick & 0x10) != 0);
            return mode >= 16 ? 0 : kUnchecked;
        case 13: {
            ReadThrough reader(protocol);
            (void)protocol.waitForBit(pick & 0x10, 0x80, 0x10, static_cast<std::int32_t>(size), reader);
            return kUnchecked;
        }
        case 14:
            protocol.settle();
            return kUnchecked;
        default:
            protocol.finish();
            done = true;
            return 0;
    }
}

// The results of the last reply in the bytes the client read for one operation, by the
// layout the serving side writes: the kind, what was printed, the warnings, the trace.
long resultsOfLastReply(const std::vector<std::uint8_t>& stream, std::size_t from, std::size_t to) {
    bool whole = false;
    const std::vector<Frame> frames = framesOf(stream.data() + from, to - from, whole);
    if (!whole || frames.empty()) fuzz::finding("an operation read part of a frame");
    FrameReader r(frames.back().payload, frames.back().length);
    if (r.get8() != static_cast<std::uint8_t>(ReplyKind::Ok)) fuzz::finding("an operation took a reply not Ok");
    (void)r.getText();
    for (std::uint32_t n = r.get32(); n > 0 && r.ok(); --n) (void)r.getText();
    (void)r.getBytes(r.get32());
    return r.ok() ? static_cast<long>(r.left()) : -2;
}

void client(const std::uint8_t* data, std::size_t size, std::uint8_t flags) {
    if (size < 1) return;
    const std::size_t count = data[0] % 16u;
    if (size < 1 + count) return;
    const std::uint8_t* picks = data + 1;
    const std::uint8_t* answers = data + 1 + count;
    const std::size_t answered = size - 1 - count;

    fuzz::FreshFolder folder;
    const int from = memoryFile(answers, answered);
    const std::vector<std::uint8_t> stream(answers, answers + answered);
    const int to = memoryFile(nullptr, 0);
    vorn::PortSettings settings;
    settings.spec = "ssh:fuzz";
    settings.remote = true;
    if ((flags & 2) != 0) settings.tracePath = "remote.trace";
    console.clear();
    vorn::setConsoleSink(keepConsole);
    int code = 0;
    std::string error;
    bool opened = false;
    try {
        fuzz::RunScope scope(0);
        auto channel = std::make_shared<vorn::remote::RemoteChannel>();
        opened = channel->openOver(settings, to, from, error);
        if (opened) {
            vorn::PortSlot slot(settings, false);
            slot.attach(std::make_unique<vorn::remote::RemotePort>(channel, false));
            vorn::RemoteProtocol protocol(slot);
            auto& port = static_cast<vorn::remote::RemotePort&>(slot.get());
            const std::int32_t mode = kModes[(flags >> 2) & 3];
            protocol.configure(mode);
            bool done = false;
            for (std::size_t i = 0; i < count && !done; ++i) {
                // Where the client is in what it reads (none: the channel closed it).
                const off_t before = ::lseek(from, 0, SEEK_CUR);
                const long results = operate(picks[i], port, protocol, mode, done);
                const off_t after = ::lseek(from, 0, SEEK_CUR);
                // An operation that returned took a reply with its results, no fewer and no more.
                if (results != kUnchecked && before >= 0 && after > before &&
                    resultsOfLastReply(stream, static_cast<std::size_t>(before), static_cast<std::size_t>(after)) !=
                        results) {
                    fuzz::finding("an operation took a reply of other results");
                }
            }
            // Bit 4: no goodbye; the channel's end says it the way a signal's does.
            if (!done && (flags & 16) == 0) protocol.finish();
        }
    } catch (const fuzz::RunEnded& ended) {
        code = ended.code;
    }
    vorn::outFlush();
    vorn::setConsoleSink(nullptr);
    vorn::diag::resetForTest();
    vorn::diag::setStreamForTest(-1);
    if (code != 0 && code != vorn::kFatalExitCode) fuzz::finding("the client ended with " + std::to_string(code));
    if (code == vorn::kFatalExitCode && console.find("Blad podczas wykonywania skryptu\n") == std::string::npos) {
        fuzz::finding("the client ended with 255 without its closing message");
    }
    if (code == 0 && !opened && error.empty()) fuzz::finding("a greeting refused without a reason");
    // The channel closed both handles whichever way it ended.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietConsole();
    if (size < 1) return 0;
    const std::size_t descriptors = fuzz::openDescriptors();
    if ((data[0] & 1) == 0) {
        serve(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        client(data + 1, size - 1, data[0]);
    }
    if (fuzz::openDescriptors() != descriptors) fuzz::finding("a descriptor was left open");
    return 0;
}
