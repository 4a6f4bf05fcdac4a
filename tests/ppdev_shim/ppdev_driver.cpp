// Drives the ppdev backend with a list of register operations from the command line, for the
// tests that run it under the ppdev shim and count the calls it makes into the kernel.
//   vorn_ppdev_driver DEVICE OP...
//   w:PORT:VALUE  r:PORT  a:ADDRESS (four EPP address cycles)
//   wb8:N wb32:N (N bytes of a pattern to the EPP data register)  rb8:N rb32:N
//   open2 (opens the device a second time while the first holds it; prints the result)
// Reads print their bytes in hex, one line per operation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/ports/PortAccess.h"

int main(int argc, char** argv) {
    using namespace vorn;
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorn_ppdev_driver DEVICE OP...\n");
        return 2;
    }
    std::string error;
    auto port = ports::openDriverPort(argv[1], kDefaultPortBase, error);
    if (!port) {
        std::printf("%s\n", error.c_str());
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        std::string op = argv[i];
        std::size_t colon = op.find(':');
        std::string kind = op.substr(0, colon);
        std::string rest = colon == std::string::npos ? "" : op.substr(colon + 1);
        auto number = [](const std::string& t) { return static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 16)); };
        auto print = [](const std::uint8_t* d, std::uint32_t n) {
            for (std::uint32_t k = 0; k < n; ++k) std::printf(k == 0 ? "%02X" : " %02X", d[k]);
            std::printf("\n");
        };
        if (kind == "w") {
            std::size_t c2 = rest.find(':');
            port->write8(number(rest.substr(0, c2)), static_cast<std::uint8_t>(number(rest.substr(c2 + 1))));
        } else if (kind == "r") {
            std::uint8_t v = port->read8(number(rest));
            print(&v, 1);
        } else if (kind == "a") {
            std::uint32_t a = number(rest);
            for (int b = 0; b < 4; ++b) port->write8(kDefaultPortBase + kPortEppAddress, static_cast<std::uint8_t>(a >> (8 * b)));
        } else if (kind == "open2") {
            std::string second;
            auto other = ports::openDriverPort(argv[1], kDefaultPortBase, second);
            std::printf("%s\n", other ? "second open claimed the port" : second.c_str());
        } else if (kind == "wb8" || kind == "wb32" || kind == "rb8" || kind == "rb32") {
            std::uint32_t n = static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
            std::vector<std::uint8_t> data(n);
            for (std::uint32_t k = 0; k < n; ++k) data[k] = static_cast<std::uint8_t>(k * 13u + 1u);
            std::uint32_t reg = kDefaultPortBase + kPortEppData;
            if (kind == "wb8") port->writeBlock8(reg, data.data(), n);
            if (kind == "wb32") port->writeBlock32(reg, data.data(), n / 4);
            if (kind == "rb8" || kind == "rb32") {
                std::fill(data.begin(), data.end(), 0);
                if (kind == "rb8") port->readBlock8(reg, data.data(), n);
                if (kind == "rb32") port->readBlock32(reg, data.data(), n / 4);
                print(data.data(), n);
            }
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
    }
    port->release();
    return 0;
}
