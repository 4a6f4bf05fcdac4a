// A full configuration download (config, 256-byte chunks) against the board model: XCV800 in
// port modes 0, 3 and 4, and in mode 16 the XSB's XC2S300E (the only board of that protocol).
// Reports the register accesses per configuration byte, checked field by field against the
// count the link's cycles imply, and the software time per access.
// Usage: config_bench [downloads per mode, default 20]. Exit code 1 when a count is off.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/model/ModelPort.h"
#include "report/Console.h"
#include "runner/ScriptRunner.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

constexpr std::uint64_t kChunk = 256;

// What one download of length bytes must cost, field by field, as the link's cycles give it.
struct Expected {
    std::uint64_t reads[5] = {};
    std::uint64_t writes[5] = {};
    std::uint64_t blockWrites8 = 0;
    std::uint64_t blockWrites32 = 0;
    std::uint64_t blockBytes = 0;
    std::uint64_t accesses = 0;  // singles, plus a cycle per byte of 8-bit and per word of 32-bit blocks
};

Expected expectedFor(std::int32_t mode, std::uint64_t length) {
    const std::uint64_t chunks = (length + kChunk - 1) / kChunk;
    // Status reads: the InitN wait (the model's delay and the read that sees InitN high), the
    // length check, one per chunk, the two after the extra byte.
    const std::uint64_t status = (BoardModel::kInitNDelay + 1) + 1 + chunks + 2;
    const std::uint64_t sent = length + 1;  // the file and the extra first byte
    Expected e;
    switch (mode) {
        case 0:
        case 4:
            // PROGRAM: control 00 and 04. Status: one EPP address read. Read-back: one EPP data read.
            // The port's timeout flag: read once before the first chunk and after each one.
            e.writes[2] = 2;
            e.reads[1] = chunks + 1;
            e.reads[3] = status;
            e.reads[4] = chunks;
            if (mode == 0) {
                e.blockWrites8 = chunks + 1;
            } else {
                // Every chunk of these files is a multiple of 4 bytes; the extra byte is not.
                e.blockWrites32 = chunks;
                e.blockWrites8 = 1;
            }
            e.blockBytes = sent;
            e.accesses = 2 + (chunks + 1) + status + chunks + (mode == 0 ? sent : length / 4 + 1);
            break;
        case 3:
            // Status: 24, data, 2C, data, 24, 04. Read-back: 24, data, 26, status, data, 24, 04.
            // Each byte: 07, status (answered at once), data, 05; each block ends with 04.
            e.writes[2] = 2 + 4 * status + 4 * chunks + 2 * sent + (chunks + 1);
            e.reads[0] = 2 * status + 2 * chunks;
            e.reads[1] = chunks + sent;
            e.writes[0] = sent;
            e.accesses = e.writes[2] + e.reads[0] + e.reads[1] + e.writes[0];
            break;
        default: {
            // XSB. PROGRAM: seven command bytes and a status read per level. Status: four command
            // bytes, each with one status read. Each byte: two nibbles, each a command byte and
            // the busy polls (the model is busy for kBusyReads reads, then answers). No read-back.
            const std::uint64_t nibbleReads = BoardModel::kBusyReads + 1;
            e.writes[0] = 14 + 4 * status + 2 * sent;
            e.reads[1] = 2 + 4 * status + 2 * nibbleReads * sent;
            e.accesses = e.writes[0] + e.reads[1];
            break;
        }
    }
    return e;
}

bool same(const char* what, std::uint64_t got, std::uint64_t want, std::int32_t mode) {
    if (got == want) return true;
    std::fprintf(stderr, "mode %d: %s %llu, expected %llu\n", mode, what, static_cast<unsigned long long>(got),
                 static_cast<unsigned long long>(want));
    return false;
}

bool check(const ModelCounters& c, const Expected& e, std::uint64_t runs, std::int32_t mode) {
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
        char what[32];
        std::snprintf(what, sizeof what, "reads of register %d", i);
        ok &= same(what, c.reads[i], e.reads[i] * runs, mode);
        std::snprintf(what, sizeof what, "writes of register %d", i);
        ok &= same(what, c.writes[i], e.writes[i] * runs, mode);
    }
    ok &= same("8-bit block writes", c.blockWrites8, e.blockWrites8 * runs, mode);
    ok &= same("32-bit block writes", c.blockWrites32, e.blockWrites32 * runs, mode);
    ok &= same("block bytes written", c.blockBytesWritten, e.blockBytes * runs, mode);
    ok &= same("block reads", c.blockReads8 + c.blockReads32, 0, mode);
    return ok;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
    if (runs < 1) {
        std::fprintf(stderr, "usage: config_bench [downloads per mode]\n");
        return 2;
    }

    char folder[] = "/tmp/vorn-config-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 2;
    fs::current_path(folder);
    std::vector<std::uint8_t> stream(kXcv800ConfigLength);
    for (std::uint64_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7u + 3u);
    for (int i = 0; i < 4; ++i) stream[static_cast<std::size_t>(i)] = 0xFF;
    const std::uint8_t sync[4] = {0x55, 0x99, 0xAA, 0x66};
    for (int i = 0; i < 4; ++i) stream[static_cast<std::size_t>(4 + i)] = sync[i];
    std::ofstream("big.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));

    // The download's own messages are not part of the figures.
    const int console = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);

    // The file read is part of every download; timed alone so that the port figure can leave it out.
    ::dup2(devNull, 1);
    ScriptRunner reader;
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < runs; ++i) {
        std::int32_t length = 0;
        DataBuffer data = reader.readDataFile("big.cfg", length);
    }
    const double readSeconds = seconds(t0) / static_cast<double>(runs);
    outFlush();
    ::dup2(console, 1);

    std::printf("config download in 256-byte chunks, %ld downloads per mode; model: InitN after %u status reads, "
                "XSB busy for %u reads a nibble\n",
                runs, BoardModel::kInitNDelay, BoardModel::kBusyReads);
    std::printf("reading the XCV800 file alone: %.3f ms per download\n", readSeconds * 1e3);
    std::printf("%-5s %-9s %8s %10s %9s %12s %10s %15s\n", "mode", "device", "bytes", "accesses", "per byte",
                "ms/download", "ns/access", "ns/access net");
    std::fflush(stdout);

    bool allOk = true;
    // The XSB carries an XC2S300E: in mode 16 the full download is that device's.
    for (std::int32_t mode : {0, 3, 4, 16}) {
        const bool xsb = mode >= 16;
        const std::uint64_t length = xsb ? kXc2s300eConfigLength : kXcv800ConfigLength;
        std::ofstream("x.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(length));
        ModelOptions options;
        options.board = xsb ? ModelBoard::Xsb : ModelBoard::Xsv800;
        auto model = buildBoardModel(options);
        ScriptRunner r;
        r.attachPorts(std::make_unique<ModelPort>(model, kDefaultPortBase),
                      std::make_unique<ModelPort>(model, kDefaultPortBase));
        r.portMode = mode;

        ::dup2(devNull, 1);
        std::string name = "x";
        r.configureFpga(name, static_cast<std::int32_t>(kChunk));  // the quiet detection and a first pass
        model->resetCounters();
        t0 = std::chrono::steady_clock::now();
        for (long i = 0; i < runs; ++i) {
            std::string again = "x";  // configureFpga leaves the .cfg name in it
            r.configureFpga(again, static_cast<std::int32_t>(kChunk));
        }
        const double perDownload = seconds(t0) / static_cast<double>(runs);
        outFlush();
        ::dup2(console, 1);

        const Expected e = expectedFor(mode, length);
        allOk &= check(model->counters(), e, static_cast<std::uint64_t>(runs), mode);
        const double accesses = static_cast<double>(e.accesses);
        const double fileSeconds = readSeconds * static_cast<double>(length) / static_cast<double>(kXcv800ConfigLength);
        std::printf("%-5d %-9s %8llu %10.0f %9.4f %12.3f %10.2f %15.2f\n", mode, xsb ? "XC2S300E" : "XCV800",
                    static_cast<unsigned long long>(length), accesses, accesses / static_cast<double>(length),
                    perDownload * 1e3, perDownload * 1e9 / accesses, (perDownload - fileSeconds) * 1e9 / accesses);
    }
    fs::current_path("/");
    fs::remove_all(folder);
    std::printf(allOk ? "counts: as the cycles imply\n" : "counts: DIFFER from the cycles (see above)\n");
    return allOk ? 0 : 1;
}
