// The whole-line kernels of hex text, in memory, each version this processor runs: what each
// one is worth against the others before the file system's share is added. A kernel that
// wins nothing here, or nothing at the program's level (bench/cost_bench.sh), can go.
// Usage: hex_kernels_bench [lines, default 1048576]. Exit code 1 when a version decodes wrong.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafiles/HexLines.h"
#include "platform/CpuFeatures.h"

namespace {

using namespace vorn;

// The best of seven runs of work, in seconds.
template <typename Work>
double best(Work work) {
    double fastest = 1e9;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        fastest = std::min(fastest, std::chrono::duration<double>(t1 - t0).count());
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1u << 20;
    std::vector<std::uint8_t> data(lines * kHexBytesPerLine);
    std::vector<std::uint8_t> text(lines * kHexLineCapacity);
    std::vector<std::uint8_t> out(data.size());
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    for (std::size_t l = 0; l < lines; ++l) {
        encodeHexLinePortable(&data[l * kHexBytesPerLine], reinterpret_cast<char*>(&text[l * kHexLineCapacity]));
    }
    struct Decoder {
        const char* name;
        HexLineDecoder decode;
        bool runs;
    } decoders[] = {{"portable", decodeHexLinesPortable, true},
                    {"shuffled (SSSE3)", decodeHexLinesShuffled, platform::cpuHasByteShuffle()},
                    {"wide (AVX2)", decodeHexLinesWide, platform::cpuHasWideVectors()}};
    std::printf("hex-text line kernels, %zu lines (%zu MB of bytes), best of 7:\n", lines, data.size() >> 20);
    int wrong = 0;
    for (const Decoder& d : decoders) {
        if (!d.runs) continue;
        std::size_t done = 0;
        const double t = best([&] { done = d.decode(text.data(), lines, out.data()); });
        if (done != lines || out != data) {
            std::printf("  decode %-17s decodes wrong\n", d.name);
            wrong = 1;
            continue;
        }
        std::printf("  decode %-17s %7.2f ms, %5.2f GB/s of text\n", d.name, t * 1e3, static_cast<double>(text.size()) / t / 1e9);
    }
    struct Encoder {
        const char* name;
        HexLineEncoder encode;
        bool runs;
    } encoders[] = {{"portable", encodeHexLinePortable, true},
                    {"shuffled (SSSE3)", encodeHexLineShuffled, platform::cpuHasByteShuffle()}};
    std::vector<std::uint8_t> written(text.size());
    for (const Encoder& e : encoders) {
        if (!e.runs) continue;
        const double t = best([&] {
            for (std::size_t l = 0; l < lines; ++l) {
                e.encode(&data[l * kHexBytesPerLine], reinterpret_cast<char*>(&written[l * kHexLineCapacity]));
            }
        });
        if (written != text) {
            std::printf("  encode %-17s encodes wrong\n", e.name);
            wrong = 1;
            continue;
        }
        std::printf("  encode %-17s %7.2f ms, %5.2f GB/s of text\n", e.name, t * 1e3, static_cast<double>(text.size()) / t / 1e9);
    }
    return wrong;
}
