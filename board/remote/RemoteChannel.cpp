// Starting ssh, the handshake and the exchange of requests and replies with a serving vorn.
#include "board/remote/RemoteChannel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/TracePort.h"
#include "board/ports/EcrPort.h"
#include "board/remote/TraceRelay.h"
#include "common/About.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn::remote {
namespace {

// Silence of the other side that ends the run: long enough for the longest operation a
// board makes in one request (an emulated block whose every byte runs out of polls).
constexpr int kSilenceMs = 120000;
// What is left to say after a signal: the serving side gives the port back at once.
constexpr int kSignalMs = 5000;
// A queue this long goes out before the next answer is wanted.
constexpr std::size_t kQueueFlush = 1u << 20;

std::string whyEnded(const std::string& host, const std::string& vorn, const platform::ProgramEnd& end, bool reaped) {
    if (!reaped) return "polaczenie z " + host + " zerwane";
    if (end.signalNumber != 0) return "ssh do " + host + " zakonczony sygnalem " + std::to_string(end.signalNumber);
    switch (end.exitCode) {
        case 255:
            return "ssh nie polaczyl sie z " + host + " lub polaczenie zostalo zerwane (kod 255 ssh)";
        case 127:
            return "na " + host + " nie ma programu " + vorn + " (zob. --remote-vorn)";
        case 2:
            return "zdalny " + vorn + " na " + host + " nie zna opcji --serve-port (starsza wersja?)";
        default:
            // A shell there reports a program a signal ended as 128 and the signal's number.
            if (end.exitCode > 128 && end.exitCode < 128 + 65) {
                return "zdalny " + vorn + " na " + host + " zakonczyl sie kodem " + std::to_string(end.exitCode) +
                       " (zakonczony sygnalem " + std::to_string(end.exitCode - 128) + ")";
            }
            return "zdalny " + vorn + " na " + host + " zakonczyl sie kodem " + std::to_string(end.exitCode);
    }
}

}  // namespace

RemoteChannel::~RemoteChannel() { release(); }

bool RemoteChannel::open(const PortSettings& settings, std::string& error) {
    if (!parseRemoteTarget(settings.spec, target_, error)) return false;
    // The port's own settings of this command line hold for the port there.
    std::vector<std::string> options;
    char hex[16];
    if (settings.ioBase != kDefaultPortBase) {
        std::snprintf(hex, sizeof hex, "%X", settings.ioBase);
        options.push_back(std::string("--io-base=") + hex);
    }
    if (settings.ecpBase != kNoEcpBase) {
        std::snprintf(hex, sizeof hex, "%X", settings.ecpBase);
        options.push_back(std::string("--ecr-base=") + hex);
    }
    const char* ssh = platform::optionVariable("VORN_SSH");
    const bool systemSsh = ssh == nullptr || *ssh == '\0';
    const std::vector<std::string> words = sshCommandWords(ssh, target_, settings.remoteVorn, options,
                                                           systemSsh ? platform::systemSshProgram() : std::string());
    // What ssh prints (a password prompt, host key questions) goes to the terminal, not into
    // the middle of an echo line.
    outFlush();
    if (!platform::startPipedProgram(words, program_)) {
        const bool missing = errno == ENOENT;
        error = "Nie mozna uruchomic " + words[0] + ": " + platform::lastErrorText();
        if (missing && systemSsh) error += std::string("\n") + platform::sshMissingHelp();
        return false;
    }
    return handshake(settings, error);
}

bool RemoteChannel::openOver(const PortSettings& settings, int to, int from, std::string& error) {
    if (!parseRemoteTarget(settings.spec, target_, error)) return false;
    program_.toProgram = to;
    program_.fromProgram = from;
    return handshake(settings, error);
}

bool RemoteChannel::handshake(const PortSettings& settings, std::string& error) {
    platform::setNonBlocking(program_.toProgram);
    begin(Op::Hello);
    queue_.putText(kHelloMagic);
    queue_.put32(kWireVersion);
    queue_.putText(versionNumber());
    queue_.put8(settings.tracePath.empty() ? 0 : kHelloTrace);
    queue_.end();
    const std::string where = "Port zdalny " + settings.spec;
    // A serving side that refuses may end before it has read the whole greeting: its answer
    // is read all the same.
    const Io sent = sendAll(program_.toProgram, queue_.bytes().data(), queue_.bytes().size(), kSilenceMs);
    queue_.clear();
    if (sent == Io::Done || sent == Io::Closed) {
        if (receiveFrame(program_.fromProgram, reply_, kSilenceMs) == Io::Done) {
            FrameReader r(reply_.data(), reply_.size());
            // Only a greeting's reply says what the serving side printed.
            const bool greeting = r.get8() == static_cast<std::uint8_t>(ReplyKind::Ok);
            if (greeting) showRelayed(r);
            const std::uint32_t version = r.get32();
            const std::string versionText = r.getText();
            const std::string openError = r.getText();
            if (!r.ok() || !greeting) {
                error = where + ": zdalna strona nie odpowiada jak vorn --serve-port";
            } else if (version != kWireVersion) {
                error = where + ": niezgodne wersje protokolu portu zdalnego: tutaj " + std::to_string(kWireVersion) +
                        " (vorn " + versionNumber() + "), na " + target_.host + " " + std::to_string(version) + " (vorn " +
                        versionText + ")\nzainstaluj te sama wersje vorn po obu stronach";
            } else if (!openError.empty()) {
                error = where + ": " + openError;
                if (r.get8() != 0) {
                    error += "\nPort na " + target_.host +
                             " moze trzymac przebieg innego uzytkownika: poczekaj na jego koniec lub wybierz inna plyte";
                }
            } else {
                (void)r.get8();  // not busy: the port is ours
                // The trace of the port there is written here, with the header a run there writes.
                const std::string header = r.getText();
                if (!settings.tracePath.empty() && r.ok()) trace_ = openSharedTrace(settings.tracePath, header, error);
                if (!settings.tracePath.empty() && !trace_) {
                    if (!r.ok()) error = where + ": zdalna strona nie odpowiada jak vorn --serve-port";
                } else if (!feedTrace(r, trace_.get())) {
                    error = where + ": zdalna strona nie odpowiada jak vorn --serve-port";
                } else {
                    idle_ = true;
                    return true;
                }
            }
            finished_ = true;
            release();
            platform::ProgramEnd end;
            (void)platform::reapPipedProgram(program_, 5000, end);
            return false;
        }
    }
    finished_ = true;
    release();
    platform::ProgramEnd end;
    const bool reaped = platform::reapPipedProgram(program_, 5000, end);
    error = where + ": " + whyEnded(target_.host, settings.remoteVorn, end, reaped);
    return false;
}

FrameBuilder& RemoteChannel::begin(Op op) {
    idle_ = false;
    queue_.begin(static_cast<std::uint8_t>(op));
    queue_.put8(outLineOpen() ? 1 : 0);
    return queue_;
}

void RemoteChannel::queue() {
    queue_.end();
    queued_ = true;
    if (queue_.bytes().size() >= kQueueFlush) flush();
    idle_ = true;
}

void RemoteChannel::flush() {
    if (queue_.bytes().empty()) return;
    if (program_.toProgram < 0) lost("polaczenie juz zamkniete");
    const Io io = sendAll(program_.toProgram, queue_.bytes().data(), queue_.bytes().size(), kSilenceMs);
    queue_.clear();
    if (io == Io::Silent) lost("brak odpowiedzi przez 120 s");
    // A serving side that ended may have said why before it went: its last frame tells.
    if (io != Io::Done) (void)exchange(0);
}

void RemoteChannel::showRelayed(FrameReader& r) {
    const std::string printed = r.getText();
    if (!printed.empty()) outText(printed.data(), printed.size());
    for (std::uint32_t n = r.get32(); n > 0 && r.ok(); --n) diag::quietWarning("%s", r.getText().c_str());
}

void RemoteChannel::takeTrace(FrameReader& r) {
    if (!feedTrace(r, trace_.get())) badReply();
    if (!trace_) return;
    const std::string failure = trace_->takeFailure();
    if (!failure.empty()) reportFatal(FatalMessage, failure.c_str());
}

FrameReader RemoteChannel::exchange(std::size_t results) {
    if (!queue_.bytes().empty()) {
        queue_.end();
        flush();
    }
    if (program_.fromProgram < 0) lost("polaczenie juz zamkniete");
    for (;;) {
        const Io io = receiveFrame(program_.fromProgram, reply_, kSilenceMs);
        if (io == Io::Silent) lost("brak odpowiedzi przez 120 s");
        if (io != Io::Done) lost(nullptr);
        if (reply_.empty() || reply_[0] != static_cast<std::uint8_t>(ReplyKind::Trace)) break;
        FrameReader records(reply_.data() + 1, reply_.size() - 1);
        takeTrace(records);
    }
    ++exchanges_;
    queued_ = false;
    FrameReader r(reply_.data(), reply_.size());
    const std::uint8_t kind = r.get8();
    // A frame of no kind of reply shows nothing of what it seems to carry.
    if (kind != static_cast<std::uint8_t>(ReplyKind::Ok) && kind != static_cast<std::uint8_t>(ReplyKind::Fatal)) {
        badReply();
    }
    showRelayed(r);
    takeTrace(r);
    if (kind == static_cast<std::uint8_t>(ReplyKind::Fatal)) {
        const FatalKind fatal = r.get32();
        const std::string text = r.getText();
        const std::string detail = r.getText();
        // One cut short or of a kind unknown here would end the run without saying why.
        if (!r.ok() || !isFatalKind(fatal)) badReply();
        diag::errorDetailQuiet(detail);
        finished_ = true;
        release();
        reportFatal(fatal, text.empty() ? nullptr : text.c_str());
    }
    // Results short of what the request gets would be read as zeros, or as the bytes
    // already in the caller's buffer.
    if (!r.ok() || r.left() != results) badReply();
    idle_ = true;
    return r;
}

void RemoteChannel::badReply() { lost("zla ramka od zdalnej strony"); }

void RemoteChannel::settle() {
    if (!queued_ || finished_) return;
    begin(Op::Sync);
    (void)exchange(0);
}

void RemoteChannel::finish() {
    if (finished_ || program_.toProgram < 0) return;
    // A failure reported from here ends the run, whose shut-down comes back here.
    finished_ = true;
    begin(Op::Bye);
    (void)exchange(0);
    release();
    platform::ProgramEnd end;
    (void)platform::reapPipedProgram(program_, 5000, end);
}

void RemoteChannel::release() {
    if (!finished_ && idle_) goodbyeFromSignal();
    finished_ = true;
    // What the trace gathered of the last replies stays in the file, as a local run's release leaves it.
    if (trace_) trace_->writeGathered();
    platform::closePipedProgram(program_);
}

// Async-signal-safe. A run that a signal ends between requests has the port given back there
// before it goes, the requests waiting here carried out first, and the trace of it in its
// file, as a run on that machine would; in the middle of a request the connection is closed
// and the serving side gives the port back on its own.
void RemoteChannel::goodbyeFromSignal() {
    finished_ = true;
    if (program_.toProgram < 0 || program_.fromProgram < 0) return;
    const std::uint8_t bye[6] = {2, 0, 0, 0, static_cast<std::uint8_t>(Op::Bye), 0};
    const std::vector<std::uint8_t>& waiting = queue_.bytes();
    // One bound for all of it, however the other side spreads its bytes.
    const std::int64_t end = platform::steadyMs() + kSignalMs;
    auto left = [end] {
        const std::int64_t ms = end - platform::steadyMs();
        return static_cast<int>(ms > 0 ? ms : 0);
    };
    if (sendAll(program_.toProgram, waiting.data(), waiting.size(), left()) != Io::Done ||
        sendAll(program_.toProgram, bye, sizeof bye, left()) != Io::Done) {
        return;
    }
    static std::uint8_t reply[1u << 16];
    for (;;) {
        std::size_t length = 0;
        if (left() == 0 || receiveFrameInto(program_.fromProgram, reply, sizeof reply, length, left()) != Io::Done ||
            length == 0) {
            return;
        }
        FrameReader r(reply + 1, length - 1);
        if (reply[0] != static_cast<std::uint8_t>(ReplyKind::Trace)) {
            // What was printed and warned there cannot be shown from here.
            (void)r.getBytes(r.get32());
            for (std::uint32_t n = r.get32(); n > 0 && r.ok(); --n) (void)r.getBytes(r.get32());
        }
        if (!r.ok() || !feedTrace(r, trace_.get(), true) || reply[0] != static_cast<std::uint8_t>(ReplyKind::Trace)) return;
    }
}

void RemoteChannel::lost(const char* what) {
    finished_ = true;
    outEndOpenLine();
    release();
    platform::ProgramEnd end;
    const bool reaped = platform::reapPipedProgram(program_, 5000, end);
    std::string message = "Utracono port zdalny na " + target_.host + ": " +
                          (what != nullptr ? std::string(what) : whyEnded(target_.host, "vorn", end, reaped));
    reportFatal(FatalMessage, message.c_str());
}

std::shared_ptr<RemoteChannel> openSharedChannel(const PortSettings& settings, std::string& error) {
    static std::weak_ptr<RemoteChannel> shared;
    if (std::shared_ptr<RemoteChannel> channel = shared.lock()) return channel;
    auto channel = std::make_shared<RemoteChannel>();
    if (!channel->open(settings, error)) return nullptr;
    shared = channel;
    return channel;
}

}  // namespace vorn::remote
