// Playing a recording back: the shared cursor, the comparison of each access, the messages.
#include "board/ReplayPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "board/trace/TraceFormat.h"
#include "common/SystemError.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {
namespace {

constexpr std::string_view kReplayPrefix = "replay:";
// The largest recording read; a full config in any mode stays far below this.
constexpr std::size_t kLargestRecording = std::size_t{1} << 30;

// Reads the file piece by piece into the parser, so the text is never held whole; a line that
// is no access stops the parsing, but the file is still read to its end so that a read error or
// a file too large is told first, as when the text was read before being parsed.
bool readRecording(const std::string& path, trace::Recording& rec, std::string& error) {
    std::FILE* f = platform::openNamedFile(path.c_str(), "rb");
    if (f == nullptr) {
        error = "Nie mozna otworzyc nagrania portu " + platform::nameAsText(path.c_str()) + ": " + systemErrorText(errno);
        return false;
    }
    trace::RecordingParser parser(rec);
    bool parsed = true;
    std::size_t total = 0;
    std::vector<char> chunk(65536);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        total += n;
        if (total > kLargestRecording) break;
        if (parsed) parsed = parser.feed(chunk.data(), n);
    }
    const bool bad = std::ferror(f) != 0;
    const int why = errno;
    std::fclose(f);
    if (bad) {
        error = "Blad odczytu nagrania portu " + platform::nameAsText(path.c_str()) + ": " + systemErrorText(why);
        return false;
    }
    if (total > kLargestRecording) {
        error = "Nagranie portu " + platform::nameAsText(path.c_str()) + " jest wieksze niz 1 GB";
        return false;
    }
    if (!parsed || !parser.finish()) {
        error = "Bledne nagranie portu " + platform::nameAsText(path.c_str()) + ":" + parser.error();
        return false;
    }
    return true;
}

std::map<std::string, std::weak_ptr<Replay>>& openReplays() {
    static auto* open = new std::map<std::string, std::weak_ptr<Replay>>;
    return *open;
}

}  // namespace

class Replay {
public:
    Replay(std::string path, trace::Recording recording) : path_(std::move(path)), rec_(std::move(recording)) {
        for (const std::string& h : rec_.header) {
            std::uint32_t base = 0;
            char extra = 0;
            if (std::sscanf(h.c_str(), "io-base %x %c", &base, &extra) == 1) recordedBase_ = base;
        }
    }

    // The recorded access that answers asked (data: a block write's bytes), or the end of the run.
    trace::Access take(const trace::Access& asked, const std::uint8_t* data, std::uint32_t base) {
        if (cursor_.atEnd()) {
            fail("nagranie skonczylo sie po " + std::to_string(rec_.accesses) + " dostepach, zadano '" + askedText(asked, data) +
                 "'");
        }
        const trace::Recording::Entry& e = cursor_.entry();
        const trace::Access& r = e.access;
        bool same = r.slot == asked.slot && r.kind == asked.kind && r.port - recordedBase_ == asked.port - base;
        if (same && asked.kind == trace::Kind::Write) same = r.value == asked.value;
        if (same && trace::isBlock(asked.kind)) same = r.count == asked.count;
        std::string dataDifference;
        if (same && trace::isBlock(asked.kind) && !trace::isRead(asked.kind)) {
            const std::uint8_t* recorded = cursor_.data();
            for (std::uint32_t i = 0; i < trace::blockBytes(r); ++i) {
                if (recorded[i] != data[i]) {
                    char text[96];
                    std::snprintf(text, sizeof text, "; pierwszy rozny bajt bloku: %u (nagranie %02X, zadano %02X)",
                                  static_cast<unsigned>(i), recorded[i], data[i]);
                    dataDifference = text;
                    same = false;
                    break;
                }
            }
        }
        if (!same) {
            std::string text = "dostep " + std::to_string(cursor_.index() + 1) + " (wiersz " + std::to_string(e.line) +
                               " nagrania";
            if (e.where != 0) text += ", " + rec_.places[e.where];
            text += ") rozni sie: nagranie '" + trace::describe(r, cursor_.data()) + "', zadano '" + askedText(asked, data) +
                    "'" + dataDifference;
            fail(text);
        }
        const trace::Access answer = r;  // a copy: inside a loop the cursor's entry moves on with it
        answerData_ = cursor_.data();
        cursor_.next();
        return answer;
    }
    const std::uint8_t* answerData() const { return answerData_; }

    // At the end of the run: what was not played, once.
    void checkEnded() {
        if (checked_ || failed_) return;
        checked_ = true;
        if (cursor_.atEnd()) return;
        const trace::Recording::Entry& e = cursor_.entry();
        std::string text = "odtwarzanie nagrania " + platform::nameAsText(path_.c_str()) + " skonczylo sie przed jego koncem: " +
                           "wykonano " + std::to_string(cursor_.index()) + " z " + std::to_string(rec_.accesses) +
                           " dostepow, nastepny '" + trace::describe(e.access, cursor_.data()) + "' (wiersz " +
                           std::to_string(e.line) + " nagrania" + (e.where != 0 ? ", " + rec_.places[e.where] : "") + ")";
        diag::quietWarning("%s", text.c_str());
    }

private:
    static std::string askedText(const trace::Access& a, const std::uint8_t* data) {
        std::string s;
        if (a.kind == trace::Kind::Read) {
            s = std::string(trace::slotName(a.slot)) + " R ";
            char port[12];
            std::snprintf(port, sizeof port, "%03X", static_cast<unsigned>(a.port));
            return s + port;
        }
        if (trace::isRead(a.kind)) {
            // The length alone: a read block has no data of its own yet.
            trace::Access shown = a;
            shown.count = 0;
            s = trace::describe(shown, nullptr);
            return s.substr(0, s.find(" n=")) + " n=" + std::to_string(a.count);
        }
        return trace::describe(a, data);
    }

    [[noreturn]] void fail(const std::string& what) {
        failed_ = true;
        outEndOpenLine();
        diag::errorDetailQuiet("Odtwarzanie nagrania portu " + platform::nameAsText(path_.c_str()) + ": " + what);
        reportFatal(FatalMessage, nullptr);
    }

    std::string path_;
    trace::Recording rec_;
    trace::Cursor cursor_{rec_};
    std::uint32_t recordedBase_ = kDefaultPortBase;
    const std::uint8_t* answerData_ = nullptr;
    bool failed_ = false;
    bool checked_ = false;
};

bool isReplaySpec(const std::string& spec) { return std::string_view(spec).substr(0, kReplayPrefix.size()) == kReplayPrefix; }

std::string replayPath(const std::string& spec) { return spec.substr(kReplayPrefix.size()); }

namespace {
bool loadRecording(const std::string& spec, trace::Recording& rec, std::string& error) {
    const std::string path = replayPath(spec);
    if (path.empty()) {
        error = "--port replay: wymaga nazwy pliku nagrania (replay:PLIK)";
        return false;
    }
    return readRecording(path, rec, error);
}
}  // namespace

bool checkReplaySpec(const std::string& spec, std::string& error) {
    trace::Recording rec;
    return loadRecording(spec, rec, error);
}

std::shared_ptr<Replay> openSharedReplay(const std::string& spec, std::string& error) {
    auto& open = openReplays();
    if (auto it = open.find(spec); it != open.end()) {
        if (auto replay = it->second.lock()) return replay;
    }
    trace::Recording rec;
    if (!loadRecording(spec, rec, error)) return nullptr;
    auto replay = std::make_shared<Replay>(replayPath(spec), std::move(rec));
    open[spec] = replay;
    return replay;
}

void checkReplayEnded(const std::string& spec) {
    if (!isReplaySpec(spec)) return;
    auto& open = openReplays();
    std::shared_ptr<Replay> replay;
    if (auto it = open.find(spec); it != open.end()) replay = it->second.lock();
    if (!replay) {
        // A run that never reached the port still has the whole recording left over.
        static std::shared_ptr<Replay> unused;
        if (unused) return;
        std::string error;
        unused = openSharedReplay(spec, error);
        if (!unused) return;
        replay = unused;
    }
    replay->checkEnded();
}

ReplayPort::ReplayPort(std::shared_ptr<Replay> replay, bool portInstructions, std::uint32_t base)
    : replay_(std::move(replay)), direct_(portInstructions), base_(base) {}

ReplayPort::~ReplayPort() = default;

namespace {
trace::Access asked(bool direct, trace::Kind kind, std::uint32_t port, std::uint8_t value, std::uint32_t count) {
    trace::Access a;
    a.slot = direct ? trace::Slot::Direct : trace::Slot::Library;
    a.kind = kind;
    a.port = port;
    a.value = value;
    a.count = count;
    return a;
}
}  // namespace

std::uint8_t ReplayPort::read8(std::uint32_t port) {
    return replay_->take(asked(direct_, trace::Kind::Read, port, 0, 0), nullptr, base_).value;
}

void ReplayPort::write8(std::uint32_t port, std::uint8_t value) {
    (void)replay_->take(asked(direct_, trace::Kind::Write, port, value, 0), nullptr, base_);
}

void ReplayPort::readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) {
    (void)replay_->take(asked(direct_, trace::Kind::ReadBlock8, port, 0, count), nullptr, base_);
    if (count != 0) std::memcpy(data, replay_->answerData(), count);
}

void ReplayPort::writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
    (void)replay_->take(asked(direct_, trace::Kind::WriteBlock8, port, 0, count), data, base_);
}

void ReplayPort::readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) {
    (void)replay_->take(asked(direct_, trace::Kind::ReadBlock32, port, 0, words), nullptr, base_);
    if (words != 0) std::memcpy(data, replay_->answerData(), 4u * static_cast<std::size_t>(words));
}

void ReplayPort::writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) {
    (void)replay_->take(asked(direct_, trace::Kind::WriteBlock32, port, 0, words), data, base_);
}

}  // namespace vorn
