// Reader of the .bit files that the FPGA design tools write: the header strings that name
// the design and the part, and the raw configuration data carried by the 'e' field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace promgen {

// Far above the largest bitstream of the parts we support (under 600 KB); it bounds the
// buffer and keeps every offset of the parser within 32 bits.
inline constexpr uint32_t maxBitFileSize = 64u * 1024u * 1024u;

struct BitFile {
    std::string designName;     // key 'a'
    std::string partName;       // key 'b'
    std::string date;           // key 'c'
    std::string time;           // key 'd'
    std::vector<uint8_t> data;  // key 'e': the configuration bytes, as stored in the file
    std::vector<uint8_t> skippedKeys;  // keys we do not know, in file order
    uint32_t trailingBytes = 0;        // bytes after the end of the 'e' data
};

enum class BitError {
    None,
    CannotOpen,    // the file could not be opened
    ReadFailed,    // opened, but reading it failed
    TooLarge,      // larger than maxBitFileSize
    NotBitstream,  // the leading fields are not those of a bitstream
    Truncated,     // a declared length runs past the end of the file
    NoData,        // the fields end without an 'e' field
    EmptyData,     // the 'e' field holds no bytes
};

struct BitResult {
    BitError error = BitError::None;
    std::string message;  // Polish, without the file name; empty on success
    bool ok() const { return error == BitError::None; }
};

// Parses a whole .bit file held in memory. On failure out is left in an unspecified state.
BitResult parseBitFile(std::span<const uint8_t> bytes, BitFile& out);

// Reads the file at path whole and parses it.
BitResult readBitFile(const std::string& path, BitFile& out);

// The count followed by the Polish word for bytes in its grammatical form: 1 bajt,
// 2 bajty, 5 bajtow, 22 bajty, 112 bajtow.
std::string countBytes(uint64_t count);

}  // namespace promgen
