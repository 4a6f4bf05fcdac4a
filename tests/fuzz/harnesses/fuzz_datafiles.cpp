// The data-file readers and writers against the simple rules of the two forms.
// Input: one byte of choices, then bytes used both as data and as a file's text.
// Properties: written binary and hex text read back exactly (also after an append); the
// hex text written has the layout of lower-case pairs, 16 a line, CR LF; any text read as
// hex text gives what the rule gives (only hex digits count, in pairs across anything, a
// Ctrl-Z ends the data, a lone last digit is dropped); a requested length takes the start;
// no descriptor is left open and no temporary file is left.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzRun.h"
#include "runner/ScriptRunner.h"

namespace {

std::string hexLayout(const std::string& data) {
    std::string text;
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        text += (i % 16 == 15 || i + 1 == data.size()) ? "\r\n" : " ";
    }
    return text;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexRule(const std::string& text) {
    std::string bytes;
    int high = -1;
    for (char c : text) {
        if (c == '\x1A') break;
        const int v = digitValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return bytes;
}

std::string readBack(const char* name, std::int32_t requested) {
    std::int32_t length = requested;
    vorn::DataBuffer buffer = vorn::runner.readDataFile(name, length);
    return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(length));
}

void expectEqual(const std::string& what, const std::string& expected, const std::string& got) {
    if (expected != got) {
        fuzz::finding(what + ": expected " + std::to_string(expected.size()) + " bytes, got " +
                      std::to_string(got.size()) + (expected.size() == got.size() ? " (contents differ)" : ""));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietConsole();
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::int32_t requested = 1 + static_cast<std::int32_t>(choice % 64);
    const std::size_t descriptors = fuzz::openDescriptors();
    {
        fuzz::FreshFolder folder;
        try {
            fuzz::RunScope scope(0);
            auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
            const auto count = static_cast<std::int32_t>(bytes.size());
            vorn::runner.appendOutput = false;
            vorn::runner.writeDataFile("d.bin", raw, count);
            vorn::runner.writeDataFile("d.hex", raw, count);
            bool exists = false;
            expectEqual("binary as written", bytes, fuzz::readWholeFile("d.bin", exists));
            expectEqual("hex text layout", hexLayout(bytes), fuzz::readWholeFile("d.hex", exists));
            expectEqual("binary read whole", bytes, readBack("d.bin", 0));
            expectEqual("hex text read whole", bytes, readBack("d.hex", 0));
            expectEqual("binary read with a length", bytes.substr(0, static_cast<std::size_t>(requested)),
                        readBack("d.bin", requested));
            // Appending the same again doubles both forms.
            vorn::runner.appendOutput = true;
            vorn::runner.writeDataFile("d.bin", raw, count);
            vorn::runner.writeDataFile("d.hex", raw, count);
            vorn::runner.appendOutput = false;
            expectEqual("binary appended", bytes + bytes, readBack("d.bin", 0));
            expectEqual("hex text appended", bytes + bytes, readBack("d.hex", 0));
            // The bytes as a text of the hex form.
            fuzz::writeWholeFile("t.hex", bytes);
            const std::string rule = hexRule(bytes);
            // Whole, a file can hold at most half its size in bytes.
            expectEqual("any text read as hex text", rule, readBack("t.hex", 0));
            expectEqual("hex text read with a length", rule.substr(0, static_cast<std::size_t>(requested)),
                        readBack("t.hex", requested));
            // A replacement leaves the one file.
            vorn::runner.writeDataFile("t.hex", raw, count);
            expectEqual("hex text replaced", bytes, readBack("t.hex", 0));
        } catch (const fuzz::RunEnded& ended) {
            fuzz::finding("a data file operation ended the run, code " + std::to_string(ended.code));
        }
        fuzz::resetRunner();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename().string().find(".vorn-") != std::string::npos) {
                fuzz::finding("a replacement's temporary file was left");
            }
        }
    }
    if (fuzz::openDescriptors() != descriptors) fuzz::finding("a descriptor was left open");
    return 0;
}
