// Logic-analyzer captures as Value Change Dumps: the one writer behind `la_read NAME.vcd` and
// vorn-la2vcd. It decodes the 48 register bytes and the sample memory of a capture (data
// width, run-length coding, CE condition, trigger) and writes the VCD; it opens no file and
// knows nothing of the board or the script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vorn {

// What a capture's register bytes (offsets 0-47 of the core) say about its samples.
struct LaCaptureLayout {
    bool marker = false;           // the identification block holds 'J'
    std::int32_t memAdrWidth = 0;
    bool useRlc = false;           // the core was built with run-length coding
    std::int32_t dataWidth = 8;    // bits of one sample word: 8, 16, 32 or 64
    std::int32_t trigWidth = 8;
    std::int32_t ceWidth = 8;
    std::uint8_t ctrCed = 0;
    std::uint64_t triggerValue = 0;
    std::uint64_t triggerCare = 0;
    std::uint64_t ceValue = 0;
    std::uint64_t ceCare = 0;

    // Run-length coding is in force unless ctr_ced's not_RLC bit switches it off.
    bool rlcActive() const { return useRlc && (ctrCed & 0x20u) == 0; }
    // Probe bits per sample: with run-length coding the top bit of a word marks a count.
    std::int32_t probeBits() const { return rlcActive() ? dataWidth - 1 : dataWidth; }
};

inline constexpr std::size_t kLaRegisterBytes = 48;

// The layout the registers give, widths from the identification block. When the block has no
// marker or an impossible data width, the widths are not usable: valid is false and the
// caller chooses (la_read uses the widths la_baseadr read).
LaCaptureLayout layoutFromRegisters(const std::uint8_t registers[kLaRegisterBytes], bool& valid);

// The data width is one of those the identification block allows.
bool isLaDataWidth(std::int32_t width);

enum class VcdForm {
    busAndBits,  // the data bus as one vector beside one 1-bit signal per bit
    bitsOnly,    // 1-bit signals only, for readers that stop at multi-bit values
};

struct VcdSettings {
    // Sample clock in Hz; 0 when not given (then one time unit is one sample).
    std::uint64_t sampleClockHz = 0;
    VcdForm form = VcdForm::busAndBits;
    const char* version = "";  // the writer's version, for the header
};

// Parses a sample clock: decimal Hz, 1 to 10^15, optionally with k, M or G. False when bad.
bool parseSampleClock(const char* text, std::uint64_t& hz);
// Parses a VCD form word: "bus" or "bits". False when bad.
bool parseVcdForm(const char* text, VcdForm& form);

// True for a name ending in ".vcd" in any case.
bool isVcdName(const char* name);

// Writes the capture to file. samples holds sampleBytes bytes of sample memory, sample 0 at
// the lowest address, each word least significant byte first; a trailing part word is left
// out. Returns false with a reason (Polish) when the capture cannot be written as a VCD; a
// failing stream shows in std::ferror, which the caller checks.
bool writeLaVcd(std::FILE* file, const LaCaptureLayout& layout, const std::uint8_t* samples, std::size_t sampleBytes, const VcdSettings& settings,
                std::string& reason);

}  // namespace vorn
