// The memory access commands: readbyte and writebyte show and set a few bytes, readblock
// saves an address range into a data file, writeblock loads a data file or a pattern made of
// stat into one. Every range moves with one block transfer; all checks come before it.
#include <algorithm>
#include <cstdint>
#include <new>

#include "datafiles/HexText.h"
#include "memory/MemoryLimits.h"
#include "report/Console.h"
#include "report/Fatal.h"
#include "report/Format.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

// The first count bytes (at most 4) as a number, the first byte most significant.
std::uint32_t bigEndian(const std::uint8_t* data, std::int32_t count) {
    // Unsigned, so shifting up to 24 bits is well defined. Bytes 12 34 give 0x1234; a count of 0
    // gives 0.
    std::uint32_t value = 0;
    for (std::int32_t i = 0; i < count; ++i) value = (value << 8) | data[i];
    return value;
}

}  // namespace

// Shows the range and returns its first bytes, at most four, as a number: 01 02 03 04 05 returns
// 0x01020304.
std::uint32_t ScriptRunner::readbyteCommand(std::uint32_t start, std::uint32_t end) {
    outText("\treadbyte Adr= ");
    printAddress(start);
    outText(" do ");
    printAddress(end);
    std::int32_t count = rangeLength(start, end);
    // Only a negative length is refused here. An end one below start gives 0 and passes, with 0 as
    // the value. The check has to precede the clamp, which would let a negative count through.
    if (count < 0) reportFatal(FatalBadInstruction, nullptr);
    count = std::min(count, kReadbyteLimit);
    // Zeroed so that bytes a transfer does not deliver show as 0 and not as stack contents.
    std::uint8_t buffer[kReadbyteLimit] = {};
    readBlockAt(start, count, buffer);
    std::int32_t shown = std::min(count, 4);
    std::uint32_t value = bigEndian(buffer, shown);
    outText(" data= ");
    printBytes(buffer, shown, true);
    // The echo is signed while the return value is not: FF FF FF FF prints -1 and returns
    // 0xFFFFFFFF.
    out("= %d(dec)\n", static_cast<std::int32_t>(value));
    // Longer ranges are listed again from the first byte, 16 to a row; 20 bytes give a row of 16
    // at start and one of 4 at start + 16.
    if (count > 4) {
        for (std::int32_t offset = 0; offset < count; offset += 16) {
            outText("\t  adr= ");
            printAddress(start + static_cast<std::uint32_t>(offset));
            outText("  dana= ");
            printBytes(buffer + offset, std::min(16, count - offset), true);
            outText("\n");
        }
    }
    return value;
}

void ScriptRunner::writebyteCommand(std::uint32_t address, const char* digits) {
    outText("\twritebyte adres= ");
    printAddress(address);
    std::uint8_t buffer[8] = {};
    // The digits' order is also the memory order: "123" becomes 01 23, with 01 going to the lowest
    // address, and echoes as 291. Up to 8 bytes are written, though the decimal value covers only
    // the first four.
    int n = parseHexBytes(digits, buffer, true);
    std::uint32_t value = bigEndian(buffer, std::min(n, 4));
    outText(", dana= ");
    printBytes(buffer, n, true);
    out("= %d(dec)\n", static_cast<std::int32_t>(value));
    writeBlockAt(buffer, address, n);
}

DataBuffer ScriptRunner::readRange(std::uint32_t start, std::uint32_t end, std::int32_t& count) {
    // Both ends belong to the range: 0x10 to 0x1F is 16 bytes. The whole 32-bit space wraps to 0
    // and is refused below, as is a length that turns negative.
    count = rangeLength(start, end);
    if (count <= 0) {
        outText("Adres koncowy musi byc wiekszy od poczatkowego\n");
        reportFatal(FatalBadInstruction, nullptr);
    }
    if (count > kReadblockLimit) {
        out("Rozmiar do odczytu: %X [hex] > 8MB\n", static_cast<std::uint32_t>(count));
        reportFatal(FatalBadInstruction, nullptr);
    }
    // Cleared on the port, so a transfer that gives up part-way leaves zeros rather than stale
    // memory; in simulation the responses fill every byte.
    DataBuffer buffer(simulating != 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]
                                      : new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]());
    if (!buffer) reportFatal(FatalOutOfMemory, nullptr);
    readBlockAt(start, count, buffer.get());
    return buffer;
}

std::int32_t ScriptRunner::readBlockToFile(const char* name, std::uint32_t start, std::uint32_t end, bool echo) {
    if (echo) {
        out("\treadblock file= %s, adr_start=", name != nullptr ? name : "");
        printAddress(start);
        outText(", adr_stop=");
        printAddress(end);
        outText("\n");
    }
    std::int32_t count = 0;
    DataBuffer buffer = readRange(start, end, count);
    writeDataFile(name, buffer.get(), count);
    // The result comes from the end of the range, where readbyteCommand takes the start: for 6
    // bytes it is made of bytes 2 to 5. readRange lets no count below 1 through, so there is a
    // last byte.
    std::int32_t last = std::min(count, 4);
    return static_cast<std::int32_t>(bigEndian(buffer.get() + (count - last), last));
}

void ScriptRunner::writeblockCommand(const char* name, std::uint32_t start, std::uint32_t end) {
    std::int32_t length = rangeLength(start, end);
    outText(appendOutput ? "\twriteblock ap " : "\twriteblock ");
    DataBuffer buffer;
    if (name != nullptr && name[0] != '\0') {
        // The file's size replaces the range's length, so end no longer matters and the adr_stop
        // shown is worked out from what was read.
        buffer = readDataFile(name, length);
        out("file=%s, adr_start=", name);
        printAddress(start);
        outText(", adr_stop=");
        printAddress(start + static_cast<std::uint32_t>(length) - 1u);
        outText("\n");
    } else {
        out("stat= %X, adr_start= ", stat);
        printAddress(start);
        outText(", adr_stop= ");
        printAddress(start + static_cast<std::uint32_t>(length) - 1u);
        outText("\n");
        // Checked after the echo, so a refused range is still shown, and before the allocation,
        // whose cast would turn a negative length into a huge size.
        if (length < 1 || length > kPatternLimit) {
            outText("Zly adres do zapisu\n");
            reportFatal(FatalBadInstruction, nullptr);
        }
        buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
        if (!buffer) reportFatal(FatalOutOfMemory, nullptr);
        // Most significant byte first, whatever the host's byte order: stat 0x12345678 gives 12 34
        // 56 78.
        const std::uint8_t pattern[4] = {static_cast<std::uint8_t>(stat >> 24), static_cast<std::uint8_t>(stat >> 16),
                                         static_cast<std::uint8_t>(stat >> 8), static_cast<std::uint8_t>(stat)};
        // The pattern counts from the start of the range, not from an aligned address, and may be
        // cut off: 6 bytes are 12 34 56 78 12 34.
        for (std::int32_t i = 0; i < length; ++i) buffer[i] = pattern[i & 3];
    }
    writeBlockAt(buffer.get(), start, length);
}

}  // namespace vorn
