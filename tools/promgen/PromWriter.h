// Output side of vorn-promgen: the bit reversal the byte-wide configuration port needs,
// the hex text and the report, and files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "BitFile.h"

namespace promgen {

inline constexpr uint32_t hexBytesPerLine = 32;

// Exchanges bit 0 with bit 7, 1 with 6, 2 with 5 and 3 with 4.
uint8_t reverseBits(uint8_t value);

// The data, each byte bit-reversed, as upper-case digit pairs, hexBytesPerLine bytes a
// line, every line ended by CR LF; nothing else.
std::string formatHex(std::span<const uint8_t> data);

// The short text report written beside the hex file.
std::string formatReport(const BitFile& bit, const std::string& sourceName, const std::string& hexName);

// The bit file's name with the extension of its last path component replaced by
// extension (which includes its dot), or extension appended when there is none.
std::string outputName(const std::string& bitName, const std::string& extension);

// A file written under a temporary name beside its target and renamed onto the target
// by commit(). Until then the target is untouched; the temporary is removed by the
// destructor unless it was committed.
class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes content to a new temporary file; false with a Polish message on failure.
    bool write(const std::string& content, std::string& error);
    // Renames the written temporary onto the target.
    bool commit(std::string& error);

    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

private:
    void discard();

    std::string target_;
    std::string temporary_;
};

}  // namespace promgen
