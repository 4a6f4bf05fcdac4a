// A fixed number of register accesses through the PortBackend interface with the board model,
// for counting instructions per access with callgrind:
//   valgrind --tool=callgrind port_access_count KIND COUNT
// KIND: status (status reads), emuwrite (emulated write cycles, 4 accesses each), emuread
// (emulated read cycles, 4 accesses each), xsb (XSB data bytes). Run it with two counts and
// divide the difference in instructions by the difference in accesses it prints.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/PortFactory.h"

int main(int argc, char** argv) {
    using namespace vorn;
    if (argc != 3) {
        std::fprintf(stderr, "usage: port_access_count status|emuwrite|emuread|xsb COUNT\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    PortSettings s;
    s.spec = kind == "xsb" ? "model:xsb" : "model:xsv300";
    std::string error;
    auto port = openPortBackend(s, false, error);
    if (!port) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    PortBackend& p = *port;
    const std::uint32_t data = kDefaultPortBase + kPortData;
    const std::uint32_t status = kDefaultPortBase + kPortStatus;
    const std::uint32_t control = kDefaultPortBase + kPortControl;
    std::uint64_t accesses = 0;
    unsigned sink = 0;
    // The kind is chosen once, so the loops hold only the accesses and their counting.
    if (kind == "status") {
        for (std::uint32_t i = 0; i < count; ++i) sink += p.read8(status);
        accesses = count;
    } else if (kind == "emuwrite") {
        for (std::uint32_t i = 0; i < count; ++i) {
            p.write8(control, 0x07);
            sink += p.read8(status);
            p.write8(data, static_cast<std::uint8_t>(i));
            p.write8(control, 0x05);
        }
        accesses = 4ull * count;
    } else if (kind == "emuread") {
        for (std::uint32_t i = 0; i < count; ++i) {
            p.write8(control, 0x26);
            sink += p.read8(status);
            sink += p.read8(data);
            p.write8(control, 0x24);
        }
        accesses = 4ull * count;
    } else if (kind == "xsb") {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t steps[2] = {static_cast<std::uint8_t>(((i & 0x0F) << 4) + 0x0A),
                                           static_cast<std::uint8_t>(i & 0xF0)};
            for (std::uint8_t c : steps) {
                p.write8(data, c);
                ++accesses;
                do {
                    ++accesses;
                } while ((p.read8(status) & 0x08) != 0);
            }
        }
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    std::printf("%llu accesses (%u)\n", static_cast<unsigned long long>(accesses), sink & 1u);
    return 0;
}
