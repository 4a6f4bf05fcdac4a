// Test helpers for the board link: a port backend that records every register access in a
// compact text form and answers reads from a script, and a capture of the console output.
//
// Access notation (offsets from the port base: 0 data, 1 status, 2 control, 3 EPP address,
// 4 EPP data), one token per access, blank-separated:
//   Lw2=04       the library (L) or port instructions (D) wrote 04 to offset 2
//   Lr1=80       a read of offset 1 that returned 80
//   Lr1=80*11    the same access 11 times in a row
//   LW4:8[01 02] one 8-bit block write call on offset 4 (LR4 for reads)
//   DW4:32[04030201] one 32-bit block call; each word is four buffer bytes, little-endian
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/BoardLink.h"
#include "board/ports/PortBackend.h"
#include "TempDir.h"
#include "platform/Platform.h"
#include "report/Console.h"

namespace vorn::test {

// What the "board" answers to reads, shared by both backends of a link.
struct PortAnswers {
    std::deque<std::uint8_t> queue[5];      // answered first, per offset
    std::uint8_t fallback[5] = {0, 0, 0, 0, 0};
    std::function<std::uint8_t(std::uint32_t offset)> hook;  // when set, answers everything
    std::uint64_t reads = 0;

    std::uint8_t next(std::uint32_t offset) {
        ++reads;
        if (hook) return hook(offset);
        if (offset > 4) return 0xFF;
        if (!queue[offset].empty()) {
            std::uint8_t v = queue[offset].front();
            queue[offset].pop_front();
            return v;
        }
        return fallback[offset];
    }
    void push(std::uint32_t offset, std::initializer_list<std::uint8_t> values) {
        for (std::uint8_t v : values) queue[offset].push_back(v);
    }
    void pushRepeated(std::uint32_t offset, std::uint8_t value, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) queue[offset].push_back(value);
    }
};

// The access log: consecutive identical tokens are folded into one with a count.
struct AccessLog {
    std::vector<std::string> tokens;
    std::vector<std::uint64_t> counts;
    bool enabled = true;

    void add(const std::string& token) {
        if (!enabled) return;
        if (!tokens.empty() && tokens.back() == token) {
            ++counts.back();
            return;
        }
        tokens.push_back(token);
        counts.push_back(1);
    }
    std::string text() const {
        std::string s;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i != 0) s += ' ';
            s += tokens[i];
            if (counts[i] > 1) s += '*' + std::to_string(counts[i]);
        }
        return s;
    }
    void clear() {
        tokens.clear();
        counts.clear();
    }
};

class RecordingPort : public PortBackend {
public:
    RecordingPort(char via, AccessLog& log, PortAnswers& answers, std::uint32_t base)
        : via_(via), log_(log), answers_(answers), base_(base) {}

    std::uint8_t read8(std::uint32_t port) override {
        std::uint8_t v = answers_.next(port - base_);
        log_.add(single('r', port, v));
        return v;
    }
    void write8(std::uint32_t port, std::uint8_t value) override { log_.add(single('w', port, value)); }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) data[i] = answers_.next(port - base_);
        log_.add(block('R', port, 8, data, count));
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        log_.add(block('W', port, 8, data, count));
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        for (std::uint32_t i = 0; i < words * 4u; ++i) data[i] = answers_.next(port - base_);
        log_.add(block('R', port, 32, data, words));
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        log_.add(block('W', port, 32, data, words));
    }
    void release() override { ++releases; }

    int releases = 0;

private:
    std::string single(char op, std::uint32_t port, std::uint8_t value) const {
        char text[32];
        std::snprintf(text, sizeof text, "%c%c%u=%02X", via_, op, static_cast<unsigned>(port - base_),
                      static_cast<unsigned>(value));
        return text;
    }
    std::string block(char op, std::uint32_t port, int width, const std::uint8_t* data, std::uint32_t count) const {
        char head[32];
        std::snprintf(head, sizeof head, "%c%c%u:%d[", via_, op, static_cast<unsigned>(port - base_), width);
        std::string s = head;
        for (std::uint32_t i = 0; i < count; ++i) {
            char item[16];
            if (width == 8) {
                std::snprintf(item, sizeof item, "%02X", static_cast<unsigned>(data[i]));
            } else {
                const std::uint8_t* w = data + 4u * i;
                std::uint32_t word = static_cast<std::uint32_t>(w[0]) | static_cast<std::uint32_t>(w[1]) << 8 |
                                     static_cast<std::uint32_t>(w[2]) << 16 | static_cast<std::uint32_t>(w[3]) << 24;
                std::snprintf(item, sizeof item, "%08X", static_cast<unsigned>(word));
            }
            if (i != 0) s += ' ';
            s += item;
        }
        return s + "]";
    }

    char via_;
    AccessLog& log_;
    PortAnswers& answers_;
    std::uint32_t base_;
};

// A link with both backends recording into one log; detection already done unless asked for.
struct RecordedLink {
    BoardLink link;
    AccessLog log;
    PortAnswers answers;
    RecordingPort* library = nullptr;
    RecordingPort* direct = nullptr;

    explicit RecordedLink(std::int32_t mode, bool detected = true, std::uint32_t base = kDefaultPortBase) {
        link.portSettings.ioBase = base;
        auto lib = std::make_unique<RecordingPort>('L', log, answers, base);
        auto dir = std::make_unique<RecordingPort>('D', log, answers, base);
        library = lib.get();
        direct = dir.get();
        link.attachPorts(std::move(lib), std::move(dir));
        link.portMode = mode;
        link.detectPending = !detected;
    }
};

// Everything the console prints between start and the end of the object's life (or text()).
// Where redirected console text has CR LF line ends (Windows), they read back as LF, so an
// expectation is written once: a probe line end written first tells which the platform uses.
class ConsoleCapture {
public:
    ConsoleCapture() {
        outFlush();
        std::fflush(stdout);
        // A file of our own folder: Windows' tmpfile makes its files in the drive's root, where
        // parallel test processes collide.
        file_ = dir_.made() ? std::fopen(dir_.path("console").c_str(), "w+b") : nullptr;
        if (file_ == nullptr) return;
        saved_ = ::dup(1);
        ::dup2(::fileno(file_), 1);
        platform::writeFully(1, "\n", 1);
    }
    ~ConsoleCapture() { stop(); if (file_ != nullptr) std::fclose(file_); }
    std::string text() {
        stop();
        std::string s;
        if (file_ == nullptr) return "(no capture file)";
        std::rewind(file_);
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) s.append(chunk, n);
        if (s.rfind("\r\n", 0) != 0) return s.substr(s.empty() ? 0 : 1);
        std::string lf;
        for (std::size_t i = 2; i < s.size(); ++i) {
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf.push_back(s[i]);
        }
        return lf;
    }

private:
    void stop() {
        if (saved_ < 0) return;
        outFlush();
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_{"vorn-console"};
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace vorn::test
