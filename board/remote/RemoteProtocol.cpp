// Board operations as requests to the serving vorn.
#include "board/remote/RemoteProtocol.h"

#include <cstring>

#include "board/PortMode.h"
#include "board/remote/RemotePort.h"

namespace vorn {

using remote::FrameBuilder;
using remote::FrameReader;
using remote::Op;

// The port factory puts a remote port in the slot of an ssh: setting, never wrapped.
remote::RemoteChannel& RemoteProtocol::channel() { return static_cast<remote::RemotePort&>(library_.get()).channel(); }

// Starts a board request: the op, then the mode, which the serving side expects ahead of the other
// fields. Since mode_ goes with each request, configure() sends nothing itself and takes effect
// from the next request on.
FrameBuilder& RemoteProtocol::begin(Op op) {
    FrameBuilder& f = channel().begin(op);
    f.put32(static_cast<std::uint32_t>(mode_));
    return f;
}

// Queued without a reply, so the address arrives ahead of whatever request follows and costs no
// round trip of its own.
void RemoteProtocol::writeAddress(std::uint32_t address) {
    begin(Op::Address).put32(address);
    channel().queue();
}

bool RemoteProtocol::writeByteAt(std::uint32_t address, std::uint8_t value) {
    FrameBuilder& f = begin(Op::WriteByteAt);
    f.put32(address);
    f.put8(value);
    return channel().exchange(1).get8() != 0;
}

std::uint8_t RemoteProtocol::readByteAt(std::uint32_t address) {
    begin(Op::ReadByteAt).put32(address);
    return channel().exchange(1).get8();
}

std::uint8_t RemoteProtocol::readByte() {
    begin(Op::ReadByte);
    return channel().exchange(1).get8();
}

// The length is sent unsigned, so it must not be negative. The exchange settles for exactly n
// bytes, and buffer must have room for them.
void RemoteProtocol::readBlock(std::uint8_t* buffer, std::int32_t length) {
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    begin(Op::ReadBlock).put32(n);
    FrameReader r = channel().exchange(n);
    if (const std::uint8_t* got = r.getBytes(n); got != nullptr && n > 0) std::memcpy(buffer, got, n);
}

std::int32_t RemoteProtocol::writeBlock(const std::uint8_t* buffer, std::int32_t length) {
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    FrameBuilder& f = begin(Op::WriteBlock);
    f.put32(n);
    f.putBytes(buffer, n);
    const std::int32_t failed = static_cast<std::int32_t>(channel().exchange(4).get32());
    // The position comes from the other machine and callers count with it, so it is checked here.
    // For a length of 16, 0 to 16 pass, while 17 or 0xFFFFFFFF (read as -1) end the run; badReply
    // does not return.
    if (failed < 0 || failed > length) channel().badReply();
    return failed;
}

ConfigChunkResult RemoteProtocol::writeConfigChunk(const std::uint8_t* buffer, std::int32_t length,
                                                   ConfigChunkChecks checks) {
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    FrameBuilder& f = begin(Op::ConfigChunk);
    // The checks packed in one byte: timeoutFlag is 1, readBack 2, stopOnMismatch 4, so the first
    // and the last together make 5. The serving side must take them apart by the same bits.
    f.put8(static_cast<std::uint8_t>((checks.timeoutFlag ? 1 : 0) | (checks.readBack ? 2 : 0) |
                                     (checks.stopOnMismatch ? 4 : 0)));
    f.put32(n);
    f.putBytes(buffer, n);
    // Seven bytes: four of position, then one each for mismatch, back and status, read in the
    // order they are sent.
    FrameReader r = channel().exchange(7);
    ConfigChunkResult result;
    result.failed = static_cast<std::int32_t>(r.get32());
    result.mismatch = r.get8() != 0;
    result.back = r.get8();
    result.status = r.get8();
    // The position is added to what was sent before.
    if (result.failed < 0 || result.failed > length) channel().badReply();
    return result;
}

std::uint8_t RemoteProtocol::readCpldStatus() {
    begin(Op::Cpld);
    return channel().exchange(1).get8();
}

void RemoteProtocol::setProgramLine(bool level) {
    // The XSB's read-back may print; the EPP boards' pulse is a control write.
    const bool answer = isXsbMode(mode_);
    FrameBuilder& f = begin(Op::Program);
    f.put8(level ? 1 : 0);
    // Tells the serving side whether to reply, and must agree with the branch below. A reply
    // nobody waits for would be taken for that of the next request, and a missing one would leave
    // exchange waiting.
    f.put8(answer ? 1 : 0);
    if (answer) {
        (void)channel().exchange(0);
    } else {
        channel().queue();
    }
}

namespace {
// The first poll goes through the link (it may detect the board and change the mode); each
// run after it is one request.
class RemotePolls final : public BitPolls {
public:
    // RemotePolls is no member or friend of RemoteProtocol, so it cannot call the private begin()
    // and channel(); the two function pointers lend it that access.
    RemotePolls(RemoteProtocol& protocol, ByteReader& reader, int value, std::uint8_t mask, std::uint32_t address,
                FrameBuilder& (*begin)(RemoteProtocol&), remote::RemoteChannel& (*channel)(RemoteProtocol&))
        : protocol_(protocol), reader_(reader), value_(value), mask_(mask), address_(address), begin_(begin),
          channel_(channel) {}

    // Makes up to polls polls and leaves the last byte seen in last, whether or not the bit was
    // met. On the first run with polls 100, one goes through the reader and the request asks for
    // the other 99; with polls 1 the reader's poll is all, and no request is sent. polls must be
    // at least 1.
    bool poll(std::int32_t polls, std::uint8_t& last) override {
        if (first_) {
            first_ = false;
            last = reader_.readByteAt(address_);
            if (bitConditionMet(last, value_, mask_)) return true;
            if (--polls == 0) return false;
        }
        // Called only after the reader's poll, so a mode changed by it already goes with this
        // request.
        FrameBuilder& f = begin_(protocol_);
        f.put8(static_cast<std::uint8_t>(value_));
        f.put8(mask_);
        f.put32(address_);
        f.put32(static_cast<std::uint32_t>(polls));
        FrameReader r = channel_(protocol_).exchange(2);
        const bool met = r.get8() != 0;
        last = r.get8();
        return met;
    }

private:
    RemoteProtocol& protocol_;
    ByteReader& reader_;
    int value_;
    std::uint8_t mask_;
    std::uint32_t address_;
    FrameBuilder& (*begin_)(RemoteProtocol&);
    remote::RemoteChannel& (*channel_)(RemoteProtocol&);
    bool first_ = true;
};
}  // namespace

bool RemoteProtocol::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count,
                                ByteReader& reader) {
    // The lambdas stand inside a member, which lets them name the private methods, and capture
    // nothing, which lets them become plain function pointers. A new RemotePolls for each wait
    // means each wait starts with a poll through the reader.
    RemotePolls polls(
        *this, reader, value, mask, address, [](RemoteProtocol& p) -> FrameBuilder& { return p.begin(Op::Poll); },
        [](RemoteProtocol& p) -> remote::RemoteChannel& { return p.channel(); });
    return pollForBitInRuns(polls, count);
}

void RemoteProtocol::settle() {
    // channel() casts the slot's backend, so it is asked for only once one is open. Before that
    // nothing can have been queued.
    if (library_.opened()) channel().settle();
}

void RemoteProtocol::finish() {
    if (library_.opened()) channel().finish();
}

}  // namespace vorn
