// vorn-promgen's .bit parser and its outputs.
// Input: the bytes of a .bit file.
// Properties: parsing never reads outside the file (the sanitizers watch); a file that
// parses has at least its data's bytes; reading it from disk gives the same as parsing it in
// memory; its hex text is upper-case pairs, 32 a line, each line ended by CR LF, and reads
// back (each byte bit-reversed again) to exactly the data; the report names the hex file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "BitFile.h"
#include "PromWriter.h"

namespace {
[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::abort();
}

std::uint8_t reversedByHand(std::uint8_t v) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1u) << (7 - i)));
    return r;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    promgen::BitFile bit;
    const promgen::BitResult parsed = promgen::parseBitFile(std::span<const std::uint8_t>(data, size), bit);
    if (!parsed.ok()) {
        if (parsed.message.empty()) finding("a refusal without a message");
        return 0;
    }
    if (bit.data.empty()) finding("accepted with no data");
    if (bit.data.size() > size) finding("more data than the file holds");

    // The same file from disk.
    static const std::string path = [] {
        std::string p = "/tmp/vorn-fuzz-promgen-" + std::to_string(::getpid()) + ".bit";
        return p;
    }();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        promgen::BitFile again;
        const promgen::BitResult read = promgen::readBitFile(path, again);
        std::remove(path.c_str());
        if (!read.ok() || again.data != bit.data || again.designName != bit.designName ||
            again.partName != bit.partName || again.trailingBytes != bit.trailingBytes) {
            finding("reading the file differs from parsing its bytes");
        }
    }

    const std::string hex = promgen::formatHex(bit.data);
    std::size_t at = 0;
    std::size_t index = 0;
    while (at < hex.size()) {
        const std::size_t end = hex.find("\r\n", at);
        if (end == std::string::npos) finding("a hex line without CR LF");
        const std::size_t pairs = (end - at) / 2;
        if ((end - at) % 2 != 0 || pairs == 0 || pairs > promgen::hexBytesPerLine) finding("a hex line of the wrong length");
        if (end + 2 < hex.size() && pairs != promgen::hexBytesPerLine) finding("a short hex line before the last");
        for (std::size_t k = 0; k < pairs; ++k) {
            const int hi = digitValue(hex[at + 2 * k]);
            const int lo = digitValue(hex[at + 2 * k + 1]);
            if (hi < 0 || lo < 0) finding("a character that is no upper-case hex digit");
            if (index >= bit.data.size()) finding("more hex bytes than data");
            if (reversedByHand(static_cast<std::uint8_t>(hi << 4 | lo)) != bit.data[index]) finding("a hex byte differs");
            ++index;
        }
        at = end + 2;
    }
    if (index != bit.data.size()) finding("fewer hex bytes than data");

    const std::string report = promgen::formatReport(bit, "d.bit", "d.hex");
    if (report.find("d.hex") == std::string::npos) finding("the report does not name the hex file");
    return 0;
}
