// Hexadecimal printing of addresses and byte runs with '_' digit-group separators, in the
// form a script can take back ('_' vanishes from script lines).
#pragma once

#include <cstdint>

namespace vorn {

void printAddress(std::uint32_t value);
void printBytes(const std::uint8_t* data, std::int32_t count, bool inMemoryOrder);

// The same texts into a buffer (no output); returns the length. The buffer holds at least
// 10 bytes for an address and 3 bytes per printed byte plus 2.
int formatAddress(char* buffer, std::uint32_t value);
int formatBytes(char* buffer, const std::uint8_t* data, std::int32_t count, bool inMemoryOrder);

}  // namespace vorn
