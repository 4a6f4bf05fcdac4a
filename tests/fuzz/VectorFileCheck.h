// The form of a vector file, for the fuzz harnesses and the random-signal test: records of
// the known codes (01 a, 02 d, 03, 0A ms, 0B v a0 a1 a2 a3 m), each whole, then the end marker
// FF FF FF FF exactly once, as the file's last bytes.
#pragma once

#include <string>

namespace vorn::check {

// Why bytes are not a well-formed vector file; empty when they are.
inline std::string vectorFileProblem(const std::string& bytes) {
    std::size_t at = 0;
    const std::size_t n = bytes.size();
    while (at < n) {
        const auto code = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 0;
        switch (code) {
            case 0x01: case 0x02: case 0x0A: length = 2; break;
            case 0x03: length = 1; break;
            case 0x0B: length = 7; break;
            case 0xFF:
                if (at + 4 == n && bytes.compare(at, 4, "\xFF\xFF\xFF\xFF") == 0) return std::string();
                return "an FF that is not the end marker closing the file, at " + std::to_string(at);
            default:
                return "unknown record code " + std::to_string(code) + " at " + std::to_string(at);
        }
        if (code == 0x0B && at + 1 < n && static_cast<unsigned char>(bytes[at + 1]) > 1) {
            return "a wait record whose value is neither 0 nor 1, at " + std::to_string(at);
        }
        if (at + length > n) return "a record cut short at " + std::to_string(at);
        at += length;
    }
    return "no end marker";
}

}  // namespace vorn::check
