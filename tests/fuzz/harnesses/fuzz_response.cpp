// The response file reader in simulation: reads of every size, in any order, against a
// response file of any content.
// Input: a count n (first byte, up to 15), n read sizes of two bytes each (0 means one
// byte read, else a block of that size up to 4095), then the response file's bytes.
// Properties: the reads give the file's bytes in request order, then 3 for every byte past
// its end; the vector file holds exactly the records the reads make, then the end marker;
// no descriptor is left open.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzRun.h"
#include "board/BoardLink.h"

namespace {
void addressRecords(std::string& records, std::uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        records += '\x01';
        records += static_cast<char>(address >> (8 * i));
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietConsole();
    if (size < 1) return 0;
    const std::size_t reads = data[0] % 16;
    if (size < 1 + 2 * reads) return 0;
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < reads; ++i) sizes.push_back((data[1 + 2 * i] | data[2 + 2 * i] << 8) % 4096u);
    const std::string response(reinterpret_cast<const char*>(data + 1 + 2 * reads), size - 1 - 2 * reads);

    const std::size_t descriptors = fuzz::openDescriptors();
    {
        fuzz::FreshFolder folder;
        if (!response.empty()) fuzz::writeWholeFile("vorn.out", response);
        std::string got;
        std::string records;
        try {
            fuzz::RunScope scope(0);
            vorn::BoardLink link;
            link.startSimulation();
            std::uint32_t address = 0x100;
            for (std::uint32_t n : sizes) {
                addressRecords(records, address);
                if (n == 0) {
                    got += static_cast<char>(link.readByteAt(address));
                    records += '\x03';
                } else {
                    std::vector<std::uint8_t> block(n, 0xEE);
                    link.readBlockAt(address, static_cast<std::int32_t>(n), block.data());
                    got.append(reinterpret_cast<const char*>(block.data()), n);
                    records.append(n, '\x03');
                }
                address += 0x01010101u;
            }
            link.shutDown();
        } catch (const fuzz::RunEnded& ended) {
            fuzz::finding("the reads ended the run, code " + std::to_string(ended.code));
        }
        std::string expected = response.substr(0, got.size());
        expected.append(got.size() - expected.size(), '\x03');
        if (got != expected) fuzz::finding("the reads did not give the response bytes, then 3");
        bool exists = false;
        if (fuzz::readWholeFile("vorn.tst", exists) != records + "\xFF\xFF\xFF\xFF") {
            fuzz::finding("the vector file is not the records of the reads and one end marker");
        }
    }
    if (fuzz::openDescriptors() != descriptors) fuzz::finding("a descriptor was left open");
    return 0;
}
