// Trace lines: "lib W 37A 04", "lib R 379 -> 78", "lib RB8 37C n=6 -> 00 01 ...",
// "lib WB32 37C n=2 03020100 07060504" (32-bit words as the port moves them). Writes are
// written before they reach the port and reads after, so a hang shows the access it hung on.
#include "board/TracePort.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "board/ports/PortWords.h"
#include "common/SystemError.h"
#include "platform/Platform.h"
#include "report/Fatal.h"

namespace vorn {

class TraceFile {
public:
    TraceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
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
    std::string takeFailure() {
        if (failedErrno_ == 0 || reported_) return std::string();
        reported_ = true;
        return "Blad zapisu pliku sladu portu " + path_ + ": " + systemErrorText(failedErrno_);
    }

private:
    int fd_;
    std::string path_;
    volatile int failedErrno_ = 0;
    bool reported_ = false;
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

std::shared_ptr<TraceFile> openSharedTrace(const std::string& path, std::string& error) {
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
    open[path] = file;
    return file;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& line, std::uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) line += kHex[(value >> (4 * i)) & 0xFu];
}

void appendPort(std::string& line, std::uint32_t port) {
    int digits = 3;
    while (digits < 8 && (port >> (4 * digits)) != 0) ++digits;
    appendHex(line, port, digits);
}

}  // namespace

TracePort::TracePort(std::unique_ptr<PortBackend> inner, std::shared_ptr<TraceFile> file, const char* name)
    : inner_(std::move(inner)), file_(std::move(file)), name_(name) {}

TracePort::~TracePort() = default;

std::uint8_t TracePort::read8(std::uint32_t port) {
    std::uint8_t v = inner_->read8(port);
    std::string line = name_;
    line += " R ";
    appendPort(line, port);
    line += " -> ";
    appendHex(line, v, 2);
    line += '\n';
    put(line);
    return v;
}

void TracePort::write8(std::uint32_t port, std::uint8_t value) {
    std::string line = name_;
    line += " W ";
    appendPort(line, port);
    line += ' ';
    appendHex(line, value, 2);
    line += '\n';
    put(line);
    inner_->write8(port, value);
}

void TracePort::block(const char* kind, std::uint32_t port, const std::uint8_t* data, std::uint32_t count,
                      bool words32, bool read) {
    std::string line = name_;
    line += ' ';
    line += kind;
    line += ' ';
    appendPort(line, port);
    line += " n=" + std::to_string(count);
    if (read) line += " ->";
    if (words32) {
        for (std::uint32_t w = 0; w < count; ++w) {
            const std::uint32_t value = packPortWord(data + 4u * w);
            line += ' ';
            appendHex(line, value, 8);
        }
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            line += ' ';
            appendHex(line, data[i], 2);
        }
    }
    line += '\n';
    put(line);
}

void TracePort::put(const std::string& line) {
    file_->put(line.data(), line.size());
    std::string failure = file_->takeFailure();
    if (!failure.empty()) reportFatal(FatalMessage, failure.c_str());
}

void TracePort::readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) {
    inner_->readBlock8(port, data, count);
    block("RB8", port, data, count, false, true);
}

void TracePort::writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
    block("WB8", port, data, count, false, false);
    inner_->writeBlock8(port, data, count);
}

void TracePort::readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) {
    inner_->readBlock32(port, data, words);
    block("RB32", port, data, words, true, true);
}

void TracePort::writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) {
    block("WB32", port, data, words, true, false);
    inner_->writeBlock32(port, data, words);
}

void TracePort::release() {
    inner_->release();
    if (released_) return;
    released_ = true;
    // No formatting here: this may run in a signal handler.
    char line[16];
    std::size_t n = 0;
    for (const char* p = name_; *p != '\0' && n < 8; ++p) line[n++] = *p;
    std::memcpy(line + n, " release\n", 9);
    file_->put(line, n + 9);
}

}  // namespace vorn
