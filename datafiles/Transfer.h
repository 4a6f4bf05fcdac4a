// What every data-file transfer shares: its buffers, and how it fails (the run ends with what
// was being done, the file's name and the system's reason; a read that came up short says how
// far it got).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vorn {

// A block of bytes owned by its caller.
using DataBuffer = std::unique_ptr<std::uint8_t[]>;

// The system's text for errno; taken before anything else can change errno.
std::string errnoText();

// "WHAT pliku NAME: REASON" as a fatal message.
[[noreturn]] void failTransfer(const char* what, const char* name, const std::string& reason);
// The same for a read, with the file closed first.
[[noreturn]] void failRead(std::FILE* file, const char* name, const std::string& reason);
std::string shortReadText(std::int64_t got, std::int64_t wanted);

// count bytes, or the run ends for want of memory; allocatePiece closes file first.
DataBuffer allocate(std::int32_t count);
DataBuffer allocatePiece(std::FILE* file, std::size_t size);

}  // namespace vorn
