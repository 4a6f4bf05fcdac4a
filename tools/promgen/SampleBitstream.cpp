// The sample .bit file: fixed header fields, the stream's length in field e, 32 bytes of 0xFF,
// the synchronisation word 0xAA995566 as stored (bit-reversed: 55 99 AA 66 on the port), zeros.
#include "SampleBitstream.h"

#include <cstdint>

namespace promgen {
namespace {

// One text field: its key, a big-endian 16-bit length and the text with its terminating zero.
void field(std::string& out, char key, const char* text) {
    std::string value(text);
    value.push_back('\0');
    out.push_back(key);
    out.push_back(static_cast<char>(value.size() >> 8));
    out.push_back(static_cast<char>(value.size() & 0xFF));
    out += value;
}

}  // namespace

std::string sampleBitstream() {
    // The fixed start of every .bit file.
    std::string bit("\x00\x09\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00\x00\x01", 13);
    field(bit, 'a', "demo.ncd");
    field(bit, 'b', "v300pq240");
    field(bit, 'c', "2026/12/18");
    field(bit, 'd', "12:00:00");
    bit.push_back('e');
    const std::uint32_t length = sampleStreamBytes;
    for (int shift = 24; shift >= 0; shift -= 8) bit.push_back(static_cast<char>((length >> shift) & 0xFF));
    const std::size_t stream = bit.size();
    bit.append(32, '\xFF');
    bit += "\xAA\x99\x55\x66";
    bit.resize(stream + sampleStreamBytes, '\0');
    return bit;
}

}  // namespace promgen
