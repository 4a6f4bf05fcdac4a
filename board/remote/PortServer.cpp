// The request loop of vorn --serve-port.
#include "board/remote/PortServer.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board/PortMode.h"
#include "board/PortSlot.h"
#include "board/ports/PortAccess.h"
#include "board/protocols/PortProtocols.h"
#include "board/ReplayPort.h"
#include "board/remote/RemoteWire.h"
#include "board/remote/TraceRelay.h"
#include "common/About.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn::remote {
namespace {

// Waiting for the next request has no bound of its own: the client may sleep or wait for a
// key; the end of input (the connection gone) ends the wait.
constexpr int kIdleMs = 0x7fffffff;
constexpr int kSendMs = 120000;

struct Server {
    PortSettings settings;
    PortSlot library{settings, false};
    PortSlot direct{settings, true};
    PortProtocols protocols{library, direct};
    int in = -1;
    int out = -1;
    std::string printed;  // what the protocols printed since the last reply
    std::vector<std::string> warnings;  // the stderr lines of warnings since the last reply
    std::shared_ptr<TraceRelay> trace;  // the client writes a trace of this port
    bool greeted = false;
};

Server* server = nullptr;

void releasePort() {
    if (server == nullptr) return;
    // An end signal in the middle would find the slots half given back and skip the rest.
    const bool held = platform::blockEndSignals();
    server->library.release();
    server->direct.release();
    if (!held) platform::unblockEndSignals();
}

// The port given back before the last reply, so the trace of the giving back goes with it;
// the client writes what its trace gathered first, as a run there would at its end.
void releaseBeforeReply() {
    if (server->trace) server->trace->flush();
    releasePort();
}

void putTrace(FrameBuilder& f) {
    if (server->trace) {
        server->trace->put(f);
    } else {
        f.put32(0);
    }
}

// The console's bytes wait for the next reply, however many an operation prints.
void keepPrinted(const char* data, std::size_t length) { server->printed.append(data, length); }

void takePrinted() { outFlush(); }

void putWarnings(FrameBuilder& f) {
    f.put32(static_cast<std::uint32_t>(server->warnings.size()));
    for (const std::string& w : server->warnings) f.putText(w);
    server->warnings.clear();
}

void keepWarning(const std::string& message) { server->warnings.push_back(message); }

bool sendFrame(FrameBuilder& f) {
    f.end();
    return sendAll(server->out, f.bytes().data(), f.bytes().size(), kSendMs) == Io::Done;
}

// A reply: Ok, what was printed, then the results the caller puts.
FrameBuilder& beginReply(FrameBuilder& f) {
    takePrinted();
    f.clear();
    f.begin(static_cast<std::uint8_t>(ReplyKind::Ok));
    f.putText(server->printed);
    server->printed.clear();
    putWarnings(f);
    putTrace(f);
    return f;
}

[[noreturn]] void relayFatal(FatalKind kind, const char* text) {
    takePrinted();
    releaseBeforeReply();
    FrameBuilder f;
    f.begin(static_cast<std::uint8_t>(ReplyKind::Fatal));
    f.putText(server->printed);
    putWarnings(f);
    putTrace(f);
    f.put32(kind);
    f.putText(text != nullptr ? text : "");
    f.putText(diag::takeDetail());
    (void)sendFrame(f);
    std::_Exit(kFatalExitCode);
}

[[noreturn]] void connectionBroken() {
    if (server->trace) server->trace->drop();
    diag::usageError("--serve-port: polaczenie z klientem przerwane");
    releasePort();
    std::_Exit(kFatalExitCode);
}

// Records that grew large go ahead of their reply.
void spillTrace() {
    if (!server->greeted) return;
    FrameBuilder f;
    f.begin(static_cast<std::uint8_t>(ReplyKind::Trace));
    server->trace->put(f);
    if (!sendFrame(f)) connectionBroken();
}

// A request cut short, or naming what no request names, is refused before any of it is
// carried out: the port sees nothing of a frame that lies.
void whole(const FrameReader& r) {
    if (!r.ok()) reportFatal(FatalMessage, "niepelne zadanie portu zdalnego");
}

[[noreturn]] void unknownRequest() { reportFatal(FatalMessage, "nieznane zadanie portu zdalnego"); }

// More than a reply can carry back.
void boundRead(std::uint32_t length) {
    if (length > kMaxBlock) reportFatal(FatalMessage, "zla dlugosc bloku w zadaniu portu zdalnego");
}

BoardProtocol& protocolOf(std::uint32_t mode) { return server->protocols.forMode(static_cast<std::int32_t>(mode)); }

PortBackend& portOf(std::uint8_t direct) { return direct != 0 ? server->direct.get() : server->library.get(); }

// Carries out one request; false when it wants no reply. A malformed request ends the run.
bool carryOut(Op op, FrameReader& r, FrameBuilder& reply, std::vector<std::uint8_t>& data) {
    switch (op) {
        case Op::Read8: {
            const std::uint8_t direct = r.get8();
            const std::uint32_t at = r.get32();
            whole(r);
            // Read before the reply begins: the reply takes the trace of the read with it.
            const std::uint8_t b = portOf(direct).read8(at);
            beginReply(reply).put8(b);
            return true;
        }
        case Op::Write8: {
            const std::uint8_t direct = r.get8();
            const std::uint32_t at = r.get32();
            const std::uint8_t value = r.get8();
            whole(r);
            portOf(direct).write8(at, value);
            return false;
        }
        case Op::PortBlock: {
            const std::uint8_t direct = r.get8();
            const auto kind = static_cast<PortBlockKind>(r.get8());
            const std::uint32_t at = r.get32();
            const std::uint32_t length = r.get32();
            if (kind == PortBlockKind::Write8 || kind == PortBlockKind::Write32) {
                const std::uint8_t* bytes = r.getBytes(length);
                whole(r);
                PortBackend& port = portOf(direct);
                if (kind == PortBlockKind::Write8) port.writeBlock8(at, bytes, length);
                else port.writeBlock32(at, bytes, length / 4u);
                return false;
            }
            whole(r);
            if (kind != PortBlockKind::Read8 && kind != PortBlockKind::Read32) unknownRequest();
            boundRead(length);
            PortBackend& port = portOf(direct);
            data.assign(length, 0);
            if (kind == PortBlockKind::Read8) port.readBlock8(at, data.data(), length);
            else port.readBlock32(at, data.data(), length / 4u);
            beginReply(reply).putBytes(data.data(), data.size());
            return true;
        }
        case Op::Address: {
            const std::uint32_t mode = r.get32();
            const std::uint32_t address = r.get32();
            whole(r);
            protocolOf(mode).writeAddress(address);
            return false;
        }
        case Op::WriteByteAt: {
            const std::uint32_t mode = r.get32();
            const std::uint32_t address = r.get32();
            const std::uint8_t value = r.get8();
            whole(r);
            const bool taken = protocolOf(mode).writeByteAt(address, value);
            beginReply(reply).put8(taken ? 1 : 0);
            return true;
        }
        case Op::ReadByteAt: {
            const std::uint32_t mode = r.get32();
            const std::uint32_t address = r.get32();
            whole(r);
            const std::uint8_t b = protocolOf(mode).readByteAt(address);
            beginReply(reply).put8(b);
            return true;
        }
        case Op::ReadByte: {
            const std::uint32_t mode = r.get32();
            whole(r);
            const std::uint8_t b = protocolOf(mode).readByte();
            beginReply(reply).put8(b);
            return true;
        }
        case Op::Cpld: {
            const std::uint32_t mode = r.get32();
            whole(r);
            const std::uint8_t b = protocolOf(mode).readCpldStatus();
            beginReply(reply).put8(b);
            return true;
        }
        case Op::ReadBlock: {
            const std::uint32_t mode = r.get32();
            const std::uint32_t length = r.get32();
            whole(r);
            boundRead(length);
            // The emulated read leaves what it could not read as it was: the same as the client's.
            data.assign(length, 0);
            protocolOf(mode).readBlock(data.data(), static_cast<std::int32_t>(length));
            beginReply(reply).putBytes(data.data(), data.size());
            return true;
        }
        case Op::WriteBlock: {
            const std::uint32_t mode = r.get32();
            const std::uint32_t length = r.get32();
            const std::uint8_t* bytes = r.getBytes(length);
            whole(r);
            const std::int32_t failed = protocolOf(mode).writeBlock(bytes, static_cast<std::int32_t>(length));
            beginReply(reply).put32(static_cast<std::uint32_t>(failed));
            return true;
        }
        case Op::ConfigChunk: {
            const std::uint32_t mode = r.get32();
            const std::uint8_t flags = r.get8();
            const std::uint32_t length = r.get32();
            const std::uint8_t* bytes = r.getBytes(length);
            whole(r);
            if (length == 0) reportFatal(FatalMessage, "zla dlugosc bloku w zadaniu portu zdalnego");
            const ConfigChunkChecks checks{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
            const ConfigChunkResult result =
                protocolOf(mode).writeConfigChunk(bytes, static_cast<std::int32_t>(length), checks);
            FrameBuilder& f = beginReply(reply);
            f.put32(static_cast<std::uint32_t>(result.failed));
            f.put8(result.mismatch ? 1 : 0);
            f.put8(result.back);
            f.put8(result.status);
            return true;
        }
        case Op::Program: {
            const std::uint32_t mode = r.get32();
            const bool level = r.get8() != 0;
            const bool answer = r.get8() != 0;
            whole(r);
            protocolOf(mode).setProgramLine(level);
            if (answer) beginReply(reply);
            return answer;
        }
        case Op::Poll: {
            const std::uint32_t mode = r.get32();
            const int value = r.get8();
            const std::uint8_t mask = r.get8();
            const std::uint32_t address = r.get32();
            // As many as the client asks: its wait holds the port as a wait there would.
            const std::uint32_t polls = r.get32();
            whole(r);
            BoardProtocol& p = protocolOf(mode);
            std::uint8_t last = 0;
            bool met = false;
            for (std::uint32_t i = 0; i < polls && !met; ++i) {
                last = p.readByteAt(address);
                met = bitConditionMet(last, value, mask);
            }
            FrameBuilder& f = beginReply(reply);
            f.put8(met ? 1 : 0);
            f.put8(last);
            return true;
        }
        case Op::Sync:
            whole(r);
            beginReply(reply);
            return true;
        case Op::Bye:
            whole(r);
            releaseBeforeReply();
            // A recording played here that the client did not play to its end (the giving
            // back included) says so there.
            checkReplayEnded(server->settings.spec);
            beginReply(reply);
            return true;
        case Op::Hello:
            break;
    }
    unknownRequest();
}

// The handshake: our version either way, and why the port cannot be had.
bool greet(FrameBuilder& reply) {
    std::vector<std::uint8_t> payload;
    if (receiveFrame(server->in, payload, kSendMs) != Io::Done) return false;
    FrameReader r(payload.data(), payload.size());
    const bool hello = r.get8() == static_cast<std::uint8_t>(Op::Hello) && r.get8() <= 1 && r.getText() == kHelloMagic;
    const std::uint32_t version = r.get32();
    const std::string theirs = r.getText();
    std::string error;
    std::string header;
    if (hello && version == kWireVersion) {
        if ((r.get8() & kHelloTrace) != 0 && r.ok()) {
            server->trace = std::make_shared<TraceRelay>(spillTrace);
            server->settings.traceSink = server->trace;
            header = traceHeader(server->settings);
        }
        // The port is opened now, so a busy or missing one is told before the script goes on.
        std::unique_ptr<PortBackend> port = openPortBackend(server->settings, false, error);
        if (port) server->library.attach(std::move(port));
    }
    // Laid out as every version lays it out up to the error, so a client of another version
    // still reads which one this is.
    takePrinted();
    FrameBuilder& f = reply;
    f.clear();
    f.begin(static_cast<std::uint8_t>(ReplyKind::Ok));
    f.putText(server->printed);
    server->printed.clear();
    putWarnings(f);
    f.put32(kWireVersion);
    f.putText(versionNumber());
    f.putText(error);
    f.put8(!error.empty() && ports::refusalMeansBusy(error) ? 1 : 0);
    f.putText(header);
    putTrace(f);
    if (!sendFrame(f)) return false;
    server->greeted = true;
    if (!hello) diag::usageError("--serve-port: to nie jest vorn po drugiej stronie");
    if (hello && version != kWireVersion) {
        diag::usageError("--serve-port: niezgodne wersje protokolu portu zdalnego: tutaj %u (vorn %s), u klienta %u (vorn %s)",
                    kWireVersion, versionNumber().c_str(), version, theirs.c_str());
    }
    return hello && version == kWireVersion && error.empty();
}

// A signal: the port goes back; no reply can carry its trace.
void shutDownHook() {
    if (server->trace) server->trace->drop();
    releasePort();
}

}  // namespace

int servePort(const PortSettings& local) {
    int in = -1;
    int out = -1;
    if (!platform::takeStandardStreams(in, out)) {
        diag::usageError("--serve-port: %s", platform::lastErrorText().c_str());
        return kFatalExitCode;
    }
    return serveFrames(local, in, out);
}

int serveFrames(const PortSettings& local, int in, int out) {
    // One server a run; the hooks reach it from a signal at any moment until the process ends.
    static std::optional<Server> s;
    server = nullptr;
    s.emplace();
    s->settings = local;
    if (s->settings.spec.empty()) s->settings.spec = ports::defaultPortSpec();
    s->settings.remote = false;
    s->settings.tracePath.clear();
    s->in = in;
    s->out = out;
    server = &*s;
    setBatch(true);
    setConsoleSink(keepPrinted);
    setEndHooks(shutDownHook, shutDownHook);
    setFatalRelay(relayFatal);
    diag::setWarningRelay(keepWarning);
    FrameBuilder reply;
    if (!greet(reply)) {
        releasePort();
        return kFatalExitCode;
    }
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> data;
    for (;;) {
        const Io io = receiveFrame(s->in, payload, kIdleMs);
        if (io == Io::Closed) break;
        if (io != Io::Done) connectionBroken();
        FrameReader r(payload.data(), payload.size());
        const Op op = static_cast<Op>(r.get8());
        outSetLineOpen(r.get8() != 0);
        if (carryOut(op, r, reply, data)) {
            if (!sendFrame(reply)) connectionBroken();
            if (op == Op::Bye) break;
        } else {
            takePrinted();
        }
    }
    releasePort();
    return 0;
}

}  // namespace vorn::remote
