// The trace writer: accesses gathered per script line and written folded, blocks and the
// script line markers as they come, the release written even from a signal handler.
#include "board/TracePort.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "board/trace/TraceFormat.h"
#include "common/SystemError.h"
#include "platform/Platform.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {

namespace {
// Single accesses gathered before they are folded and written: a full config in emulated
// EPP mode is some 900,000 of them, which fold into loop lines of this many at most.
constexpr std::size_t kGathered = 16384;
}  // namespace

class TraceFile final : public TraceSink {
public:
    TraceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)), gathered_(new trace::Access[kGathered]) {}
    ~TraceFile() {
        if (fd_ >= 0) platform::closeFile(fd_);
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    // Async-signal-safe: bytes already formatted. After the first failed write nothing more
    // is written (a trace with a gap would mislead), and the reason is kept for the report.
    void put(const char* text, std::size_t length) {
        if (fd_ < 0 || failedErrno_ != 0) return;
        if (!platform::writeFully(fd_, text, length)) failedErrno_ = errno != 0 ? errno : EIO;
    }
    // The message for a write that failed and was not reported yet, else empty.
    std::string takeFailure() override {
        if (failedErrno_ == 0 || reported_) return std::string();
        reported_ = true;
        return "Blad zapisu pliku sladu portu " + path_ + ": " + systemErrorText(failedErrno_);
    }

    // A single access; a new script line first writes what the last one gathered.
    void add(const trace::Access& access) override {
        markPlace();
        // The count is raised after the access is in place: a signal handler sees whole ones.
        gathered_[count_] = access;
        count_ = count_ + 1;
        if (count_ == kGathered) flush();
    }
    void addBlock(const trace::Access& access, const std::uint8_t* data) override {
        markPlace();
        flush();
        std::string line;
        trace::appendAccess(line, access, data);
        line += '\n';
        put(line.data(), line.size());
    }
    void flush() override {
        if (count_ == 0) return;
        std::string text;
        trace::appendFolded(text, gathered_.get(), count_);
        count_ = 0;
        put(text.data(), text.size());
    }
    // Async-signal-safe: what is gathered, one line each.
    void writeGathered() override {
        const std::size_t n = count_;
        count_ = 0;
        char line[80];
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t length = trace::formatSingle(line, gathered_[i]);
            line[length++] = '\n';
            put(line, length);
        }
    }
    void addFromSignal(const trace::Access& access) override {
        // The script line of the access, as a release from a signal here marks it too.
        markPlace();
        writeGathered();
        char line[80];
        std::size_t length = trace::formatSingle(line, access);
        line[length++] = '\n';
        put(line, length);
    }
    // Async-signal-safe: what is gathered, then "NAME release".
    void release(const char* name) override {
        writeGathered();
        char line[24];
        std::size_t length = 0;
        for (const char* p = name; *p != '\0' && length < 8; ++p) line[length++] = *p;
        std::memcpy(line + length, " release\n", 9);
        put(line, length + 9);
    }

private:
    void markPlace() {
        const std::string& script = diag::scriptNow();
        const std::uint32_t line = diag::scriptLineNow();
        if (line == placeLine_ && script.size() == placeScript_.size() && script == placeScript_) return;
        flush();
        placeLine_ = line;
        placeScript_ = script;
        if (script.empty()) return;
        std::string marker = "@ " + script;
        if (line != 0) marker += ':' + std::to_string(line);
        // The line as it was carried out, so the recording reads without the script beside it.
        if (const char* text = diag::lineCarriedOut(); line != 0 && text != nullptr && *text != '\0') {
            marker += ' ';
            for (const char* p = text; *p != '\0'; ++p) marker += static_cast<unsigned char>(*p) < 0x20 ? ' ' : *p;
        }
        marker += '\n';
        put(marker.data(), marker.size());
    }

    int fd_;
    std::string path_;
    volatile int failedErrno_ = 0;
    bool reported_ = false;
    std::unique_ptr<trace::Access[]> gathered_;
    volatile std::size_t count_ = 0;
    std::string placeScript_;
    std::uint32_t placeLine_ = 0;
};

namespace {
// Never destroyed: the global runner's destructor, after the end of main, still asks it.
std::map<std::string, std::weak_ptr<TraceFile>>& openTraces() {
    static auto* open = new std::map<std::string, std::weak_ptr<TraceFile>>;
    return *open;
}
}  // namespace

std::string takeTraceFailure() {
    for (auto& [path, weak] : openTraces()) {
        if (auto file = weak.lock()) {
            std::string message = file->takeFailure();
            if (!message.empty()) return message;
        }
    }
    return std::string();
}

void flushTraces() {
    for (auto& [path, weak] : openTraces()) {
        if (auto file = weak.lock()) file->flush();
    }
}

std::shared_ptr<TraceSink> openSharedTrace(const std::string& path, const std::string& header, std::string& error) {
    auto& open = openTraces();
    if (auto it = open.find(path); it != open.end()) {
        if (auto file = it->second.lock()) return file;
    }
    int fd = platform::openTraceFile(path.c_str());
    if (fd < 0) {
        error = "Nie mozna utworzyc pliku sladu portu " + platform::nameAsText(path.c_str()) + ": " + systemErrorText(errno);
        return nullptr;
    }
    auto file = std::make_shared<TraceFile>(fd, path);
    file->put(header.data(), header.size());
    error = file->takeFailure();
    if (!error.empty()) return nullptr;
    open[path] = file;
    return file;
}

TracePort::TracePort(std::unique_ptr<PortBackend> inner, std::shared_ptr<TraceSink> file, const char* name)
    : inner_(std::move(inner)), file_(std::move(file)), name_(name) {}

TracePort::~TracePort() = default;

void TracePort::checkWritten() {
    std::string failure = file_->takeFailure();
    if (!failure.empty()) reportFatal(FatalMessage, failure.c_str());
}

void TracePort::single(bool write, std::uint32_t port, std::uint8_t value) {
    trace::Access a;
    a.slot = name_[0] == 'd' ? trace::Slot::Direct : trace::Slot::Library;
    a.kind = write ? trace::Kind::Write : trace::Kind::Read;
    a.port = port;
    a.value = value;
    file_->add(a);
    checkWritten();
}

void TracePort::block(int kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
    trace::Access a;
    a.slot = name_[0] == 'd' ? trace::Slot::Direct : trace::Slot::Library;
    a.kind = static_cast<trace::Kind>(kind);
    a.port = port;
    a.count = count;
    file_->addBlock(a, data);
    checkWritten();
}

std::uint8_t TracePort::read8(std::uint32_t port) {
    std::uint8_t v = inner_->read8(port);
    single(false, port, v);
    return v;
}

void TracePort::write8(std::uint32_t port, std::uint8_t value) {
    single(true, port, value);
    inner_->write8(port, value);
}

void TracePort::readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) {
    inner_->readBlock8(port, data, count);
    block(static_cast<int>(trace::Kind::ReadBlock8), port, data, count);
}

void TracePort::writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
    block(static_cast<int>(trace::Kind::WriteBlock8), port, data, count);
    inner_->writeBlock8(port, data, count);
}

void TracePort::readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) {
    inner_->readBlock32(port, data, words);
    block(static_cast<int>(trace::Kind::ReadBlock32), port, data, words);
}

void TracePort::writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) {
    block(static_cast<int>(trace::Kind::WriteBlock32), port, data, words);
    inner_->writeBlock32(port, data, words);
}

void TracePort::release() {
    inner_->release();
    if (released_) return;
    released_ = true;
    // No formatting that allocates here: this may run in a signal handler.
    file_->release(name_);
}

}  // namespace vorn
