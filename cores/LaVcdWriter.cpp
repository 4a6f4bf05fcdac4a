// The VCD writer for analyzer captures. Time counts sample clocks (scaled to the sample period
// when one is given); a value is written only when it changes, and a run-length count word
// only moves time on. The capture starts at the trigger, so the trigger signal is a pulse
// over sample 0.
#include "cores/LaVcdWriter.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace vorn {
namespace {

constexpr std::uint8_t kMarker = 'J';
constexpr std::uint8_t kCtrCedActiveLow = 0x01;
constexpr std::uint8_t kCtrCedCeData = 0x04;
// Indexed by bit number: entry 2 names the 0x04 of kCtrCedCeData and entry 5 the 0x20 that
// rlcActive tests, so the order must follow the register.
constexpr const char* kCtrCedNames[] = {"active_low", "register", "CE_Data", "AND_trig", "OR_trig", "not_RLC"};

// A width of 7 gives 0x7F. Negative widths and those from 64 up are answered apart, because
// shifting a 64-bit value by such a count is undefined.
std::uint64_t widthMask(std::int32_t bits) {
    if (bits <= 0) return 0;
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1u;
}

// Bits 0-31 at offset, 32-63 eight bytes further on, as the core keeps its register pairs.
std::uint64_t registerPair(const std::uint8_t* registers, std::size_t offset) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= std::uint64_t{registers[offset + i]} << (8u * i);
        // For offset 16 the low half is bytes 16 to 19 and the high half bytes 24 to 27. Bytes 20
        // to 23 between them are the low half of the pair at offset 20, so the two pairs
        // interleave without overlapping.
        v |= std::uint64_t{registers[offset + 8u + i]} << (8u * i + 32u);
    }
    return v;
}

std::uint64_t sampleWord(const std::uint8_t* at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{at[i]} << (8u * i);
    return v;
}

// VCD identifiers: printable characters from '!' on, in base 94.
std::string identifier(std::size_t index) {
    // Lowest digit first: 0 gives "!", 93 gives "~" and 94 is the first index with two characters.
    // The loop tests at its end so that index 0 still gets a character.
    std::string id;
    do {
        id.push_back(static_cast<char>('!' + index % 94u));
        index /= 94u;
    } while (index != 0);
    return id;
}

// The coarsest timescale of the form 1, 10 or 100 of a unit that divides the period exactly.
struct Timescale {
    const char* text;
    std::uint64_t femtoseconds;
};
// The order from coarse to fine matters, as writeLaVcd takes the first entry that divides the
// period. The last entry, 1 fs, divides every period, so the search cannot come up empty.
constexpr Timescale kTimescales[] = {
    {"100 s", 100000000000000000ull}, {"10 s", 10000000000000000ull}, {"1 s", 1000000000000000ull},
    {"100 ms", 100000000000000ull},   {"10 ms", 10000000000000ull},   {"1 ms", 1000000000000ull},
    {"100 us", 100000000000ull},      {"10 us", 10000000000ull},      {"1 us", 1000000000ull},
    {"100 ns", 100000000ull},         {"10 ns", 10000000ull},         {"1 ns", 1000000ull},
    {"100 ps", 100000ull},            {"10 ps", 10000ull},            {"1 ps", 1000ull},
    {"100 fs", 100ull},               {"10 fs", 10ull},               {"1 fs", 1ull},
};

// Writes the value section of the dump and remembers the last time stamp, so a caller can ask for
// a time before each change without repeating it. Times must be asked for in rising order, since
// nothing here checks that. The stream is borrowed and stays open.
class VcdOutput {
public:
    VcdOutput(std::FILE* file, std::uint64_t step) : file_(file), step_(step) {}

    void text(const char* s) { std::fputs(s, file_); }
    void format(const char* fmt, std::uint64_t a) { std::fprintf(file_, fmt, a); }

    // A time stamp, once per time; false when the time does not fit 64 bits.
    bool at(std::uint64_t sample) {
        // The limit is divided instead of the sample being multiplied first, since an unsigned
        // product would wrap to a small time and go unnoticed.
        if (step_ != 0 && sample > ~std::uint64_t{0} / step_) return false;
        const std::uint64_t t = sample * step_;
        // Without stamped_ the first request for time 0 would look like a repeat of last_'s
        // starting value, and "#0" would be missing.
        if (stamped_ && t == last_) return true;
        std::fprintf(file_, "#%" PRIu64 "\n", t);
        last_ = t;
        stamped_ = true;
        return true;
    }

    void bit(char value, const std::string& id) {
        std::fputc(value, file_);
        std::fputs(id.c_str(), file_);
        std::fputc('\n', file_);
    }

    void vector(std::uint64_t value, std::int32_t bits, bool known, const std::string& id) {
        // The letter, up to 64 digits, the blank and the terminator take 67 characters, so bits
        // must not exceed 64.
        char line[80];
        std::size_t n = 0;
        line[n++] = 'b';
        for (std::int32_t b = bits - 1; b >= 0; --b) line[n++] = known ? static_cast<char>('0' + ((value >> b) & 1u)) : 'x';
        line[n++] = ' ';
        line[n] = '\0';
        std::fputs(line, file_);
        std::fputs(id.c_str(), file_);
        std::fputc('\n', file_);
    }

private:
    std::FILE* file_;
    std::uint64_t step_;
    std::uint64_t last_ = 0;
    bool stamped_ = false;
};

void hexField(std::FILE* file, const char* label, std::uint64_t value, std::int32_t bits) {
    // One hex digit for each four bits, rounded up: a width of 10 prints three digits, with
    // leading zeros.
    const int digits = bits <= 0 ? 1 : static_cast<int>((bits + 3) / 4);
    std::fprintf(file, "%s%0*" PRIX64, label, digits, value & widthMask(bits));
}

void writeHeader(std::FILE* file, const LaCaptureLayout& layout, std::size_t words, const VcdSettings& settings,
                 const Timescale& scale, std::uint64_t periodFs) {
    std::fprintf(file, "$comment\n  vorn logic-analyzer capture\n");
    std::fprintf(file, "  mem_adr_width= %d, use_rlc= %d, data_width= %d, trig_width= %d, ce_dwidth= %d\n",
                 static_cast<int>(layout.memAdrWidth), layout.useRlc ? 1 : 0, static_cast<int>(layout.dataWidth),
                 static_cast<int>(layout.trigWidth), static_cast<int>(layout.ceWidth));
    std::fprintf(file, "  ctr_ced= %02X", layout.ctrCed);
    for (int bit = 0; bit < 6; ++bit) {
        if ((layout.ctrCed & (1u << bit)) != 0) std::fprintf(file, " %s", kCtrCedNames[bit]);
    }
    std::fprintf(file, "; run-length coding %s\n", layout.rlcActive() ? "on (a word with its top bit set counts repeats)" : "off");
    hexField(file, "  trigger value= ", layout.triggerValue, layout.trigWidth);
    hexField(file, ", care= ", layout.triggerCare, layout.trigWidth);
    hexField(file, "\n  CE value= ", layout.ceValue, layout.ceWidth);
    hexField(file, ", care= ", layout.ceCare, layout.ceWidth);
    std::fprintf(file, "\n  sample words: %zu; trigger at sample 0 (the capture starts at the trigger)\n", words);
    if (periodFs == 0) {
        std::fprintf(file, "  sample period not given: one time unit is one sample\n");
    } else {
        std::fprintf(file, "  sample clock %" PRIu64 " Hz, period %" PRIu64 " fs\n", settings.sampleClockHz, periodFs);
    }
    std::fprintf(file, "$end\n$version vorn %s $end\n$timescale %s $end\n", settings.version, scale.text);
}

}  // namespace

bool isLaDataWidth(std::int32_t width) { return width == 8 || width == 16 || width == 32 || width == 64; }

// Fills every field even when valid comes out false. la_read relies on this: it can replace the
// widths alone and keep the trigger and CE values decoded here.
LaCaptureLayout layoutFromRegisters(const std::uint8_t registers[kLaRegisterBytes], bool& valid) {
    LaCaptureLayout layout;
    layout.marker = registers[0] == kMarker;
    layout.memAdrWidth = registers[1] & 0x1F;
    // The flag counts only beside the marker; otherwise a stray byte could turn samples into
    // repeat counts.
    layout.useRlc = layout.marker && (registers[1] & 0x20u) != 0;
    // The block stores widths less one, so a byte of 7 means 8 bits. A byte can therefore give up
    // to 256, which is why the trigger and CE widths are tested against 64 below.
    layout.dataWidth = registers[2] + 1;
    layout.trigWidth = registers[3] + 1;
    layout.ceWidth = registers[4] + 1;
    layout.ctrCed = registers[10];
    layout.triggerValue = registerPair(registers, 16);
    layout.triggerCare = registerPair(registers, 20);
    layout.ceValue = registerPair(registers, 32);
    layout.ceCare = registerPair(registers, 36);
    valid = layout.marker && isLaDataWidth(layout.dataWidth) && layout.trigWidth <= 64 && layout.ceWidth <= 64;
    return layout;
}

bool parseSampleClock(const char* text, std::uint64_t& hz) {
    // strtoull would also accept leading blanks and a sign, and would turn "-1" into a huge
    // number, so the text has to start with a digit.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // Overflow shows only in errno, which strtoull does not clear on success; an older error left
    // there would refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    std::uint64_t scale = 1;
    if (*end == 'k' || *end == 'K') {
        scale = 1000u;
        ++end;
    } else if (*end == 'M') {
        scale = 1000000u;
        ++end;
    } else if (*end == 'G') {
        scale = 1000000000u;
        ++end;
    }
    constexpr std::uint64_t kMaxHz = 1000000000000000ull;
    // Text after the suffix is refused: "100M" gives 100000000, "100MHz" fails. Dividing the limit
    // by the scale keeps the product below from wrapping; with G the number may reach 1000000.
    if (*end != '\0' || v == 0 || v > kMaxHz / scale) return false;
    hz = static_cast<std::uint64_t>(v) * scale;
    return true;
}

bool parseVcdForm(const char* text, VcdForm& form) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "bus") == 0) {
        form = VcdForm::busAndBits;
        return true;
    }
    if (std::strcmp(text, "bits") == 0) {
        form = VcdForm::bitsOnly;
        return true;
    }
    return false;
}

bool isVcdName(const char* name) {
    if (name == nullptr) return false;
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* tail = name + n - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'v' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'c' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'd';
}

// Writes in the order a VCD needs: header, declarations, starting values, then changes in rising
// time. A bad data width is refused before anything is written, but a time overflow is found along
// the way, so a false result can leave a partial file behind.
bool writeLaVcd(std::FILE* file, const LaCaptureLayout& layout, const std::uint8_t* samples, std::size_t sampleBytes, const VcdSettings& settings,
                std::string& reason) {
    if (!isLaDataWidth(layout.dataWidth)) {
        reason = "szerokosc danych " + std::to_string(layout.dataWidth) + " (dec) nie jest 8, 16, 32 ani 64";
        return false;
    }
    const std::size_t wordBytes = static_cast<std::size_t>(layout.dataWidth / 8);
    const std::size_t words = sampleBytes / wordBytes;
    const std::int32_t probes = layout.probeBits();
    const std::uint64_t probeMask = widthMask(probes);
    const bool rlc = layout.rlcActive();
    const std::uint64_t countFlag = std::uint64_t{1} << (layout.dataWidth - 1);
    // A raw register byte can give a CE width of up to 256, while ceIds below has 64 places.
    const std::int32_t ceBits = layout.ceWidth < 0 ? 0 : (layout.ceWidth > 64 ? 64 : layout.ceWidth);

    std::uint64_t periodFs = 0;
    if (settings.sampleClockHz != 0) {
        const std::uint64_t second = 1000000000000000ull;
        // Adding half the clock rounds to the nearest femtosecond: 600 MHz gives 1666667. A clock
        // so fast that the result is 0 is raised to 1, because 0 stands for no clock given.
        periodFs = (second + settings.sampleClockHz / 2u) / settings.sampleClockHz;
        if (periodFs == 0) periodFs = 1;
    }
    Timescale scale = {"1 ns", 1000000ull};
    std::uint64_t step = 1;
    if (periodFs != 0) {
        for (const Timescale& t : kTimescales) {
            // At 80 MHz the period is 12500000 fs. That is no multiple of 1 ns (1000000) but is
            // one of 100 ps (100000), so the timescale is "100 ps" and each sample advances the
            // time by 125.
            if (periodFs % t.femtoseconds == 0) {
                scale = t;
                step = periodFs / t.femtoseconds;
                break;
            }
        }
    }

    writeHeader(file, layout, words, settings, scale, periodFs);

    // Identifiers: the bus (when written), then the probe bits, the CE bits, the trigger.
    const bool bus = settings.form == VcdForm::busAndBits;
    // One running index serves the bus, probes, CE bits and trigger, so no two signals share an
    // identifier.
    std::size_t next = 0;
    const std::string busId = bus ? identifier(next++) : std::string();
    std::string bitIds[64];
    for (std::int32_t b = 0; b < probes; ++b) bitIds[b] = identifier(next++);
    std::string ceIds[64];
    for (std::int32_t b = 0; b < ceBits; ++b) ceIds[b] = identifier(next++);
    const std::string triggerId = identifier(next++);

    std::fprintf(file, "$scope module la $end\n");
    if (bus) std::fprintf(file, "$var wire %d %s data [%d:0] $end\n", static_cast<int>(probes), busId.c_str(), static_cast<int>(probes - 1));
    for (std::int32_t b = 0; b < probes; ++b) std::fprintf(file, "$var wire 1 %s d%d $end\n", bitIds[b].c_str(), static_cast<int>(b));
    for (std::int32_t b = 0; b < ceBits; ++b) std::fprintf(file, "$var wire 1 %s ce%d $end\n", ceIds[b].c_str(), static_cast<int>(b));
    std::fprintf(file, "$var wire 1 %s trigger $end\n$upscope $end\n$enddefinitions $end\n", triggerId.c_str());

    VcdOutput out(file, step);
    // The first word decides the starting value: unknown when it is a count.
    bool known = false;
    std::uint64_t current = 0;
    if (words > 0) {
        const std::uint64_t first = sampleWord(samples, wordBytes);
        if (!rlc || (first & countFlag) == 0) {
            known = true;
            current = first & probeMask;
        }
    }
    (void)out.at(0);
    out.text("$dumpvars\n");
    if (bus) out.vector(current, probes, known, busId);
    for (std::int32_t b = 0; b < probes; ++b) out.bit(known ? static_cast<char>('0' + ((current >> b) & 1u)) : 'x', bitIds[b]);
    // The CE inputs are known only where sampling waited for them: the level the condition
    // asks for (before the active_low inversion), on the bits its care mask names.
    const bool ceGated = (layout.ctrCed & kCtrCedCeData) != 0;
    // With active_low set, a CE value of 0x01 gives a low level on bit 0. The inversion also flips
    // bits above the CE width, which the loop below does not reach.
    const std::uint64_t ceLevels = layout.ceValue ^ ((layout.ctrCed & kCtrCedActiveLow) != 0 ? ~std::uint64_t{0} : 0);
    for (std::int32_t b = 0; b < ceBits; ++b) {
        const bool cared = ceGated && ((layout.ceCare >> b) & 1u) != 0;
        out.bit(cared ? static_cast<char>('0' + ((ceLevels >> b) & 1u)) : 'x', ceIds[b]);
    }
    out.bit(words > 0 ? '1' : '0', triggerId);
    out.text("$end\n");

    const char* overflow = "czas probek nie miesci sie w 64 bitach";
    std::uint64_t time = 0;  // in sample clocks
    bool triggerHigh = words > 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t word = sampleWord(samples + w * wordBytes, wordBytes);
        // Traced with 8-bit words 12 85 13 (hex): 0x12 is written at time 0, the count of 5 moves
        // time from 1 to 6, and 0x13 is written at 6, so 0x12 lasted six samples.
        if (rlc && (word & countFlag) != 0) {
            const std::uint64_t count = word & ~countFlag;
            if (count > ~std::uint64_t{0} - time) {
                reason = overflow;
                return false;
            }
            time += count;
            continue;
        }
        const std::uint64_t value = word & probeMask;
        // The trigger's fall at time 1 has to be written before this sample's own change, because
        // time stamps must rise. After leading count words time may already be well past 1 here.
        if (triggerHigh && time >= 1) {
            if (!out.at(1)) {
                reason = overflow;
                return false;
            }
            out.bit('0', triggerId);
            triggerHigh = false;
        }
        if (!known || value != current) {
            if (!out.at(time)) {
                reason = overflow;
                return false;
            }
            if (bus) out.vector(value, probes, true, busId);
            // After an unknown start every bit still shows x, so all of them are written; later
            // the XOR picks those that differ. From 0x12 to 0x13 only d0 is written.
            const std::uint64_t changed = known ? (value ^ current) : probeMask;
            for (std::int32_t b = 0; b < probes; ++b) {
                if (((changed >> b) & 1u) != 0) out.bit(static_cast<char>('0' + ((value >> b) & 1u)), bitIds[b]);
            }
            current = value;
            known = true;
        }
        // The increment would wrap to 0 and send later stamps back in time.
        if (time == ~std::uint64_t{0}) {
            reason = overflow;
            return false;
        }
        ++time;
    }
    // Reached with the trigger still high when no sample word came after time 0, as with a single
    // sample or one followed by counts alone.
    if (triggerHigh && time >= 1) {
        if (!out.at(1)) {
            reason = overflow;
            return false;
        }
        out.bit('0', triggerId);
    }
    // The last sample lasts one period: a final time stamp closes it.
    if (!out.at(time)) {
        reason = overflow;
        return false;
    }
    return true;
}

}  // namespace vorn
