// The la_ commands: locating and identifying the logic-analyzer core, its trigger and
// clock-enable registers, starting a capture and saving registers and samples into one file.
// Every check ends the run; the only soft outcomes are the span warning and the capture
// fall-back of la_read.
#include "cores/LogicAnalyzer.h"

#include <algorithm>
#include <cstring>

#include "cores/LaVcdWriter.h"
#include "datafiles/HexText.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/Format.h"
#include "runner/ScriptRunner.h"
#include "text/Fields.h"

namespace vorn {

LogicAnalyzerState logicAnalyzer;

// Shifts right until the lowest 1 bit arrives at bit 0. The early return for 0 is needed because
// the loop would otherwise never end. laCommand uses the result to turn a span back into an
// la_awidth: 8192 gives 13.
std::int32_t lowestSetBit(std::uint32_t value) {
    if (value == 0) return 32;
    std::int32_t n = 0;
    while ((value & 1u) == 0) {
        value >>= 1;
        ++n;
    }
    return n;
}

namespace {

// Register offsets from the core's base.
constexpr std::uint32_t kIdBlockBytes = 8;
// One offset with two uses: la_start writes its value here, and la_read polls the same address for
// kCaptureDoneMask.
constexpr std::uint32_t kControlOffset = 8;
constexpr std::uint32_t kCtrCedOffset = 10;
// Last offset included in the register read, so la_read saves 48 bytes. It is also the last byte
// of cecare's upper half (36 + 8 + 3).
constexpr std::uint32_t kLastRegisterOffset = 47;
constexpr std::uint8_t kCaptureDoneMask = 0x40;
// Bit 5 alone, the not_RLC entry of kCtrCedNames; writing it clears the other five named bits, the
// CE and trigger choices among them.
constexpr std::uint8_t kCtrCedFallback = 0x20;
constexpr std::uint8_t kMarker = 'J';

// The width limits and the span limits below describe the same range: 2^7 is 128 and 2^19 is
// 0x80000. Change them together.
constexpr std::int32_t kMinAwidth = 7;
constexpr std::int32_t kMaxAwidth = 19;
constexpr std::int32_t kMinSpan = 128;
constexpr std::int32_t kMaxSpan = 0x80000;
constexpr std::int32_t kDefaultReadPolls = 1000000;
constexpr const char* kDefaultCaptureFile = "la_data.bin";

// Indexed by bit number, so the order is that of the register's bits. The blanks at the ends
// separate names printed in a row.
constexpr const char* kCtrCedNames[] = {"active_low ", "register ", "CE_Data ", "AND_trig ", "OR_trig ", "not_RLC"};

// Also catches a base that was never set: laBase starts at -1, whose low 7 bits are all 1.
bool baseValid(const LogicAnalyzerState& la) { return (static_cast<std::uint32_t>(la.laBase) & 0x7Fu) == 0; }

// Addresses are computed unsigned; a base of 80000000 hex or above is held as a negative number in
// laBase and comes back unchanged here.
std::uint32_t base(const LogicAnalyzerState& la) { return static_cast<std::uint32_t>(la.laBase); }

// For messages with letters outside ASCII, which go through localText first; the plain ASCII ones
// are given to reportFatal directly.
[[noreturn]] void failMessage(const char* utf8) {
    const std::string text = localText(utf8);
    reportFatal(FatalMessage, text.c_str());
}

// The trigger and CE register pairs: offset of the low value register, the width that says
// how many bytes are shown, and the blanks that line the shown values up.
struct PairRegister {
    const char* name;
    // Each register is split: bytes 0-3 sit at offset and bytes 4-7 at offset + 8, because its
    // partner lies between them. tvalue takes 16-19 and 24-27, tcare 20-23 and 28-31.
    std::uint32_t offset;
    // A pointer to the member rather than a value, so the width is looked up when the command runs
    // and follows what la_baseadr last read. Before that the default of 8 bits applies.
    std::int32_t LogicAnalyzerState::*width;
    const char* blanks;
};

constexpr PairRegister kPairRegisters[] = {
    {"tvalue", 16, &LogicAnalyzerState::trig_width, " "},
    {"tcare", 20, &LogicAnalyzerState::trig_width, "  "},
    {"cevalue", 32, &LogicAnalyzerState::ce_dwidth, ""},
    {"cecare", 36, &LogicAnalyzerState::ce_dwidth, " "},
};

enum class LaSub { Awidth, Highadr, Baseadr, Start, Read, Cectr, Pair, Unknown };

// An la_ line as read, before anything reaches the core or the state.
struct LaLine {
    LaSub sub = LaSub::Unknown;
    const PairRegister* pair = nullptr;
    std::uint32_t hex = 0;  // the number of highadr, baseadr, start and cectr
    std::int32_t dec = 0;   // the width of awidth
    ParsedArgs read;        // la_read's file name and polls
    ArgProblem problem = ArgProblem::None;
};

// The single reading of an la_ line, shared by laLineFacts, laLineProblem and laCommand so that
// all three judge a line alike. It only records a problem and neither prints nor ends the run. sub
// goes to strcmp and must not be null; laCommand replaces null by an empty string first.
LaLine parseLaLine(const char* sub, const char* arg) {
    LaLine line;
    ParsedArgs args;
    struct Named {
        const char* name;
        LaSub sub;
    };
    static constexpr Named kSubs[] = {{"awidth", LaSub::Awidth}, {"highadr", LaSub::Highadr},
                                      {"baseadr", LaSub::Baseadr}, {"start", LaSub::Start},
                                      {"read", LaSub::Read},     {"cectr", LaSub::Cectr}};
    for (const Named& n : kSubs) {
        if (std::strcmp(sub, n.name) == 0) {
            line.sub = n.sub;
            break;
        }
    }
    if (line.sub == LaSub::Unknown) {
        for (const PairRegister& reg : kPairRegisters) {
            if (std::strcmp(sub, reg.name) == 0) {
                line.sub = LaSub::Pair;
                line.pair = &reg;
            }
        }
    }
    switch (line.sub) {
        case LaSub::Awidth:
            if (!scanOneField("%d", arg, args)) {
                line.problem = ArgProblem::LaArgument;
                break;
            }
            line.dec = args.dec;
            // dec keeps the refused width, since laCommand prints it before it fails.
            if (line.dec < kMinAwidth || line.dec > kMaxAwidth) line.problem = ArgProblem::LaWidthRange;
            break;
        case LaSub::Highadr:
        case LaSub::Baseadr:
        case LaSub::Start:
        case LaSub::Cectr:
            if (!scanOneField("%x", arg, args)) {
                line.problem = ArgProblem::LaArgument;
                break;
            }
            line.hex = args.hex[0];
            if (line.sub == LaSub::Baseadr && (line.hex & 0x7Fu) != 0) line.problem = ArgProblem::LaBaseAlign;
            break;
        case LaSub::Read:
            // Both fields are optional, so the scan's result is not checked; filled tells later
            // which of them were given.
            line.read.dec = kDefaultReadPolls;
            scanFields("%s %d", arg, line.read);
            break;
        // The hex digits are not examined here, so a pair line never carries a problem; laCommand
        // parses them when it writes the registers.
        case LaSub::Pair:
            break;
        case LaSub::Unknown:
            line.problem = ArgProblem::LaSubCommand;
            break;
    }
    return line;
}

}  // namespace

LaLineFacts laLineFacts(const char* subCommand, const char* argument) {
    const LaLine line = parseLaLine(subCommand, argument);
    const bool valid = line.problem == ArgProblem::None;
    LaLineFacts facts{false, false, false, false, ""};
    facts.setsBase = line.sub == LaSub::Baseadr && valid;
    facts.forgetsSpan = line.sub == LaSub::Highadr && valid;
    facts.setsSpan = (line.sub == LaSub::Awidth || line.sub == LaSub::Baseadr) && valid;
    // True for an unknown word as well, because laCommand checks the base before it rejects such a
    // word.
    facts.needsBase = line.sub != LaSub::Awidth && line.sub != LaSub::Highadr && line.sub != LaSub::Baseadr;
    if (line.sub == LaSub::Read) facts.captureFile = line.read.filled >= 1 ? line.read.text[0] : kDefaultCaptureFile;
    return facts;
}

ArgProblem laLineProblem(const char* subCommand, const char* argument) {
    return parseLaLine(subCommand, argument).problem;
}

void ScriptRunner::laCommand(const char* subCommand, const char* argument) {
    LogicAnalyzerState& la = logicAnalyzer;
    const char* sub = subCommand != nullptr ? subCommand : "";
    const char* arg = argument != nullptr ? argument : "";
    // Parsed before the echo but judged after it, so the command's name is already printed when an
    // error ends the run.
    const LaLine line = parseLaLine(sub, arg);
    out("\tla_%s ", sub);

    if (line.sub == LaSub::Awidth) {
        if (line.problem == ArgProblem::LaArgument) reportFatal(FatalBadInstruction, nullptr);
        const std::int32_t width = line.dec;
        out("%d\n", width);
        if (line.problem == ArgProblem::LaWidthRange) failMessage("Bledny rozmiar szerokości adresowej LA");
        // Forgets an earlier la_highadr; otherwise the next la_baseadr would compute the span from
        // that address and override this width.
        la.highAddress = 0;
        la.addressSpan = std::int32_t{1} << width;
        return;
    }
    if (line.sub == LaSub::Highadr) {
        if (line.problem != ArgProblem::None) reportFatal(FatalBadInstruction, nullptr);
        const std::uint32_t address = line.hex;
        printAddress(address);
        outText("\n");
        la.highAddress = address;
        // The span depends on the base as well, so it stays undetermined until la_baseadr computes
        // it from highAddress.
        la.addressSpan = -1;
        return;
    }
    if (line.sub == LaSub::Baseadr) {
        if (line.problem == ArgProblem::LaArgument) reportFatal(FatalBadInstruction, nullptr);
        la.laBase = static_cast<std::int32_t>(line.hex);
        printAddress(base(la));
        outText(" ");
        if (!baseValid(la)) reportFatal(FatalBaseAddress, nullptr);
        // The high address is the last one inside the span, hence the + 1: base 10000 and high
        // address 10FFF (hex) give 1000 hex, 4096 bytes.
        if (la.highAddress != 0) la.addressSpan = static_cast<std::int32_t>(la.highAddress - base(la) + 1u);

        std::uint8_t id[kIdBlockBytes] = {};
        readBlockAt(base(la), static_cast<std::int32_t>(kIdBlockBytes), id);
        if (id[0] != kMarker) {
            // With a real board a missing marker ends the run. In simulation it is only a warning,
            // the widths keep their earlier values, and the span must come from la_awidth or
            // la_highadr.
            if (simulating == 0) {
                reportFatal(FatalMessage,
                            "\nPod podanym adresem bazowym nie znaleziono znacznika LA, zly adres bazowy lub brak "
                            "urzadzenia LA");
            }
            diag::warning("\n\t Uwaga. LA nie wykryty najprawdop. z powodu nie przeprowadzonej symulacji\n");
            if (la.addressSpan <= 0) {
                reportFatal(FatalMessage,
                            "\nOkresl najpierw wielkosc lokacji adresowych instrukcja: la_highadr lub la_awidth");
            }
            if (la.addressSpan < kMinSpan || la.addressSpan > kMaxSpan) {
                reportFatal(FatalMessage,
                            "\nZla wielkosc lokacji adresowych LA okreslona za pomoca instrukcji: la_awidth lub "
                            "la_highadr i la_baseadr");
            }
            return;
        }

        // The byte holds two fields: bits 0-4 are the width and bit 5 is use_rlc. 2A hex reads as
        // width 10 with use_rlc 1.
        la.mem_adr_width = id[1] & 0x1F;
        out(", mem_adr_width= %d, ", la.mem_adr_width);
        if (la.mem_adr_width < 4 || la.mem_adr_width > 16) {
            failMessage("\nZla szerokość magistrali adresowej pamieci rejestrowanych probek");
        }
        out("use_rlc= %d, ", (id[1] >> 5) & 1);
        // This and the two widths below are stored in the core as width minus one: a byte of 31
        // means 32 bits.
        la.data_width = id[2] + 1;
        out("\n\t  data_width= %d, ", la.data_width);
        if (la.data_width != 8 && la.data_width != 16 && la.data_width != 32 && la.data_width != 64) {
            reportFatal(FatalMessage, "\nZla szerkosc magistrali danych");
        }
        la.trig_width = id[3] + 1;
        out("trig_width= %d, ", la.trig_width);
        if (la.trig_width > 64) failMessage("\nZa duza szerokośc magistrali trigger");
        la.ce_dwidth = id[4] + 1;
        out("ce_dwidth= %d\n", la.ce_dwidth);
        if (la.ce_dwidth > 64) reportFatal(FatalMessage, "\nZa duza szerokosc magistrali CE");

        // At most 2^17 samples of 8 bytes: 2^20, well inside 32 bits.
        const std::int32_t previous = la.addressSpan;
        // The factor of two (the + 1 in the shift) leaves the lower half for the registers and the
        // upper for the samples. Width 10 with 32-bit data gives 2048 * 32 / 8 = 8192 bytes,
        // samples starting at base + 4096. A small core, width 4 with 8-bit data, would give 32
        // and is raised to 128, so that the lower half still holds the 48 registers.
        la.addressSpan = std::max((std::int32_t{1} << (la.mem_adr_width + 1)) * la.data_width / 8, kMinSpan);
        // The core's own figure has already replaced the span; the warning only tells the user
        // which la_highadr or la_awidth would have matched. No warning comes when no span was
        // known before.
        if (previous > 0 && previous != la.addressSpan) {
            char high[16];
            formatAddress(high, base(la) + static_cast<std::uint32_t>(la.addressSpan) - 1u);
            diag::warning(
                "Uwaga, zla wielkosc lokacji adresowej okreslona poprzez instrukcje la_awidth lub la_highadr. "
                "Moze to powodowac bledy podczas wstepnej symulacji VHDL.\n  Powinno byc: la_highadr %s  lub la_awidth %d.\n",
                high, lowestSetBit(static_cast<std::uint32_t>(la.addressSpan)));
        }
        return;
    }

    // Everything below talks to the core, so it needs a valid base first, also a word that
    // turns out to be no la_ command at all.
    if (!baseValid(la)) reportFatal(FatalBaseAddress, nullptr);

    if (line.sub == LaSub::Start) {
        if (line.problem != ArgProblem::None) reportFatal(FatalBadInstruction, nullptr);
        const std::uint32_t value = line.hex;
        out("%X\n", value);
        // The echo shows the whole number, but only its low byte reaches the register: 101 hex
        // writes 01.
        writeByteAt(base(la) + kControlOffset, static_cast<std::uint8_t>(value));
        return;
    }
    if (line.sub == LaSub::Read) {
        const ParsedArgs& args = line.read;
        const char* name = args.filled >= 1 ? args.text[0] : kDefaultCaptureFile;
        const std::int32_t polls = args.filled >= 2 ? args.dec : kDefaultReadPolls;
        out("file= %s, timeout= %d ", name, polls);
        const std::uint32_t control = base(la) + kControlOffset;
        // When the first wait runs out, a second one of the same number of polls follows, so a
        // stalled capture can take twice the timeout given. Even if that fails too, the registers
        // and samples are still read and saved.
        if (!waitForBit(1, kCaptureDoneMask, control, polls)) {
            // A CE condition that never comes stalls the capture; plain not_RLC sampling ends it.
            writeByteAt(base(la) + kCtrCedOffset, kCtrCedFallback);
            outText("\t rejestr CED ustawiono na 0x20\n");
            if (waitForBit(1, kCaptureDoneMask, control, polls)) {
                outText("\t O.K. Rejestracja zakonczona poprawnie po zmianie rej. ctr_ced\n");
            } else {
                diag::warning("Blad. Rejestracja danych nie przebiegla poprawnie\n");
            }
        }
        if (isVcdName(name)) {
            laReadToVcd(name);
            outText("\n");
            return;
        }
        (void)readBlockToFile(name, base(la), base(la) + kLastRegisterOffset, false);
        // The register block above follows the script's append setting, but the samples must land
        // behind it in the same file, so appending is forced for the second block only.
        const bool append = appendOutput;
        appendOutput = true;
        // A span of -1 (after la_highadr) puts the end below the start: readBlockToFile fails.
        const std::uint32_t span = static_cast<std::uint32_t>(la.addressSpan);
        // Start of the sample memory relative to the base, the upper half of the span as
        // la_baseadr computes it.
        const std::uint32_t half = static_cast<std::uint32_t>(la.addressSpan / 2);
        (void)readBlockToFile(name, base(la) + half, base(la) + span - 1u, false);
        // Later commands must find the script's own setting again.
        appendOutput = append;
        outText("\n");
        return;
    }
    if (line.sub == LaSub::Cectr) {
        if (line.problem != ArgProblem::None) reportFatal(FatalBadInstruction, nullptr);
        const std::uint32_t value = line.hex;
        out("%X ", value);
        // Only bits 0-5 have names; bits 6 and 7 are written all the same. 21 hex prints
        // "active_low not_RLC".
        for (std::uint32_t bit = 0; bit < 6; ++bit) {
            if ((value & (1u << bit)) != 0) outText(kCtrCedNames[bit]);
        }
        outText("\n");
        writeByteAt(base(la) + kCtrCedOffset, static_cast<std::uint8_t>(value));
        return;
    }
    if (line.sub == LaSub::Pair) {
        const PairRegister& reg = *line.pair;
        // Starts as zeros because whole groups of four bytes are written: whatever parseHexBytes
        // does not fill goes to the core as 0.
        std::uint8_t bytes[8] = {};
        outText(reg.blanks);
        (void)parseHexBytes(arg, bytes, false);
        (void)writeBlockAt(bytes, base(la) + reg.offset, 4);
        // The identification block allows at most 64 bits; the clamp only keeps the buffer safe.
        const std::int32_t shown = std::clamp((la.*reg.width + 7) / 8, 0, 8);
        // Width in bits rounded up to bytes: 32 bits show 4, 33 bits show 5.
        printBytes(bytes, shown, false);
        outText("\n");
        // The upper four bytes are written only when the width exceeds 32 bits; for narrower
        // registers the core's upper half is left untouched.
        if (shown > 4) (void)writeBlockAt(bytes + 4, base(la) + reg.offset + 8u, 4);
        return;
    }
    reportFatal(FatalBadInstruction, nullptr);
}

}  // namespace vorn
