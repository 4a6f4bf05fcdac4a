// vorn-la2vcd: turns an analyzer capture saved earlier by la_read (the 48 register bytes and
// the sample memory, binary or hex text by its name) into the same VCD that la_read NAME.vcd
// writes, through the same writer.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/About.h"
#include "common/SystemError.h"
#include "cores/LaVcdWriter.h"
#include "datafiles/HexText.h"

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
// Captures hold at most 2^17 samples of 8 bytes; a larger file is no capture.
constexpr long kMaxCaptureBytes = 64L * 1024 * 1024;

void error(const std::string& text) { std::fprintf(stderr, "vorn-la2vcd: %s\n", text.c_str()); }

// Returns the exit status, so that main can report and leave in one statement.
int usageError(const std::string& text) {
    error(text);
    std::fprintf(stderr, "Try 'vorn-la2vcd --help'.\n");
    return kExitUsage;
}

const char* kUsage =
    "Usage: vorn-la2vcd [OPTIONS] CAPTURE\n"
    "Converts a logic-analyzer capture written by vorn's la_read (48 register bytes, then the\n"
    "sample memory; hex text when the name contains .hex or .HEX, else binary) into a Value\n"
    "Change Dump, the same one la_read NAME.vcd writes.\n"
    "\n"
    "  -o, --output FILE    the VCD to write (default: CAPTURE with its extension replaced by .vcd)\n"
    "  -c, --clock HZ       the sample clock in Hz (k, M, G allowed); default: one time unit\n"
    "                       per sample\n"
    "  -f, --form FORM      bus: the data bus as a vector beside one signal per bit (default);\n"
    "                       bits: 1-bit signals only, for libsigrok 0.5 (PulseView, sigrok-cli)\n"
    "  -w, --data-width N   decode N-bit samples (8, 16, 32, 64) instead of the width in the\n"
    "                       capture's identification block (needed when it has no 'J' marker)\n"
    "  -h, --help           this text\n"
    "  -V, --version        the version\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be read or written or is no capture, 2 usage.\n"
    "\n";

// Only a dot after the last slash starts an extension: dir/cap.bin gives dir/cap.vcd, but
// run.1/cap gives run.1/cap.vcd. A name whose only dot is its first character, such as .hex, keeps
// it and becomes .hex.vcd. An input that already ends in .vcd gives its own name back, which main
// refuses.
std::string defaultOutput(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot != 0) {
        return input.substr(0, dot) + ".vcd";
    }
    return input + ".vcd";
}

// The capture's bytes in the form its name selects, as vorn reads data files.
bool readCapture(const std::string& name, std::vector<std::uint8_t>& bytes) {
    // Opened as binary even for hex text, so the bytes arrive untranslated and the decoder sees
    // the line ends as they are.
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error("nie mozna otworzyc pliku " + name + ": " + vorn::systemErrorText(errno));
        return false;
    }
    std::vector<std::uint8_t> raw;
    std::uint8_t piece[65536];
    bool ok = true;
    for (;;) {
        std::size_t got = std::fread(piece, 1, sizeof piece, file);
        raw.insert(raw.end(), piece, piece + got);
        // The limit is on the raw file, before its form is looked at. Hex text spends two digits
        // on each byte and more on separators, so three times the capture limit is allowed, 192
        // MiB. Checking after each piece keeps an endless input from filling the memory.
        if (static_cast<long>(raw.size()) > kMaxCaptureBytes * 3) {
            error("plik " + name + " jest za duzy na zapis LA");
            ok = false;
            break;
        }
        // A short read means the end of the file or an error; ferror below tells them apart.
        if (got < sizeof piece) break;
    }
    if (ok && std::ferror(file) != 0) {
        error("blad odczytu pliku " + name + ": " + vorn::systemErrorText(errno));
        ok = false;
    }
    std::fclose(file);
    if (!ok) return false;
    if (!vorn::isHexTextName(name.c_str())) {
        bytes = std::move(raw);
        return true;
    }
    // Two digits make one byte, so half the characters plus one for rounding is enough room: 7
    // characters give 4 bytes. The decoder holds a pointer into this buffer, so the vector must
    // not be resized until the decoding is over.
    bytes.assign(raw.size() / 2 + 1, 0);
    vorn::HexTextDecoder decoder(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Feeds the text in blocks of at most kBlock bytes, the last one shorter. When feed returns
    // false the loop ends early, and what was decoded until then is still used.
    for (std::size_t at = 0; at < raw.size(); at += vorn::HexTextDecoder::kBlock) {
        const std::size_t n = std::min(raw.size() - at, vorn::HexTextDecoder::kBlock);
        if (!decoder.feed(raw.data() + at, n)) break;
    }
    // An odd digit count is only a warning; the capture is still converted.
    if (decoder.digitLeftOver()) std::fprintf(stderr, "vorn-la2vcd: Uwaga: Nieparzysta liczba znakow hex w pliku %s\n", name.c_str());
    // Cuts the buffer from its estimated size to what was decoded, since main takes the vector's
    // size as the length of the capture.
    bytes.resize(static_cast<std::size_t>(decoder.length()));
    return true;
}

}  // namespace

// Runs in stages: options, names, reading the capture, settling its layout, then writing. Each
// stage returns at its first failure, with status 2 for usage and 1 for files.
int main(int argc, char** argv) {
    static const option longOptions[] = {
        {"output", required_argument, nullptr, 'o'}, {"clock", required_argument, nullptr, 'c'},
        {"form", required_argument, nullptr, 'f'},   {"data-width", required_argument, nullptr, 'w'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string output;
    vorn::VcdSettings settings;
    settings.version = VORN_VERSION;
    int dataWidth = 0;
    // Silences getopt's own messages; the switch below prints this program's instead.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "o:c:f:w:hV", longOptions, nullptr)) != -1) {
        switch (c) {
            case 'o': output = optarg; break;
            case 'c':
                if (!vorn::parseSampleClock(optarg, settings.sampleClockHz)) return usageError(std::string("zla czestotliwosc probkowania: ") + optarg);
                break;
            case 'f':
                if (!vorn::parseVcdForm(optarg, settings.form)) return usageError(std::string("zla postac VCD (bus lub bits): ") + optarg);
                break;
            case 'w':
                dataWidth = std::atoi(optarg);
                // atoi stops at the first character it cannot use, so the number is turned back
                // into text and compared: "16x" reads as 16 but differs from "16", and "08"
                // differs from "8". Both are refused.
                if (!vorn::isLaDataWidth(dataWidth) || std::to_string(dataWidth) != optarg) {
                    return usageError(std::string("zla szerokosc danych (8, 16, 32 lub 64): ") + optarg);
                }
                break;
            // Help and version end the program at once, so later options are not looked at and no
            // capture is needed.
            case 'h': std::fputs((kUsage + vorn::bugReportLine()).c_str(), stdout); return 0;
            case 'V': std::fputs(vorn::versionText("vorn-la2vcd").c_str(), stdout); return 0;
            case ':': return usageError(std::string("opcja wymaga wartosci: ") + argv[optind - 1]);
            default: return usageError(std::string("nieznana opcja: ") + argv[optind - 1]);
        }
    }
    // Exactly one operand must be left after the options. The same test covers both mistakes, and
    // optind tells which message fits.
    if (optind != argc - 1) return usageError(optind >= argc ? "brak nazwy pliku zapisu LA" : "za duzo argumentow");
    const std::string input = argv[optind];
    if (output.empty()) output = defaultOutput(input);
    // For an input cap.vcd the default output is cap.vcd too, and opening it with "wb" would empty
    // the capture. This is checked before anything is read.
    if (output == input) return usageError("plik wyjsciowy ma nazwe pliku wejsciowego: " + input);

    std::vector<std::uint8_t> capture;
    if (!readCapture(input, capture)) return kExitFile;
    // layoutFromRegisters gets a bare pointer and no length, so the register bytes must be known
    // to be there first.
    if (capture.size() < vorn::kLaRegisterBytes) {
        error(input + ": za krotki na zapis LA (" + std::to_string(capture.size()) + " bajtow, potrzeba co najmniej 48) (dec)");
        return kExitFile;
    }
    bool valid = false;
    vorn::LaCaptureLayout layout = vorn::layoutFromRegisters(capture.data(), valid);
    // A width from the command line replaces the one in the capture and also lifts the demand for
    // a valid identification block. Without it an invalid block ends the run, and the message
    // depends on whether the marker or only the width is wrong.
    if (dataWidth != 0) {
        layout.dataWidth = dataWidth;
    } else if (!valid) {
        error(input + (layout.marker ? ": blok identyfikacyjny podaje zla szerokosc danych " + std::to_string(layout.dataWidth) + " (dec)"
                                     : std::string(": brak znacznika LA 'J' w bloku identyfikacyjnym; podaj --data-width")));
        return kExitFile;
    }
    // Without the marker the other layout values have nothing to vouch for them, so useRlc is
    // turned off and the two widths are capped: 200 becomes 64, 8 stays 8.
    if (!layout.marker) {
        layout.useRlc = false;
        if (layout.trigWidth > 64) layout.trigWidth = 64;
        if (layout.ceWidth > 64) layout.ceWidth = 64;
    }

    // Created only after every check of the capture has passed, so a refused capture leaves an
    // existing output file untouched.
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        error("nie mozna utworzyc pliku " + output + ": " + vorn::systemErrorText(errno));
        return kExitFile;
    }
    std::string reason;
    const std::size_t sampleBytes = capture.size() - vorn::kLaRegisterBytes;
    const bool written = vorn::writeLaVcd(file, layout, capture.data() + vorn::kLaRegisterBytes, sampleBytes, settings, reason);
    // fflush pushes out what is still buffered, so a full disk shows up here. The error text is
    // taken before fclose, which could change errno. A reason given by the writer takes precedence
    // over errno.
    if (!written || std::ferror(file) != 0 || std::fflush(file) != 0) {
        if (reason.empty()) reason = vorn::systemErrorText(errno);
        std::fclose(file);
        error("blad zapisu pliku " + output + ": " + reason);
        return kExitFile;
    }
    // Closing can still report a failed write, so success is not assumed before it.
    if (std::fclose(file) != 0) {
        error("blad zapisu pliku " + output + ": " + vorn::systemErrorText(errno));
        return kExitFile;
    }
    // The sample size in bytes. With 32-bit samples it is 4, and 1002 sample bytes leave 1002 % 4
    // = 2 over, which are reported but do not change the exit status.
    const std::size_t wordBytes = static_cast<std::size_t>(layout.dataWidth / 8);
    if (sampleBytes % wordBytes != 0) {
        std::fprintf(stderr, "vorn-la2vcd: Uwaga: %s: pominieto %zu bajtow za ostatnia pelna probka\n", input.c_str(), sampleBytes % wordBytes);
    }
    return 0;
}
