// Reading a data file in either form, the form chosen by its name. readDataFile takes a
// whole file or its first bytes; the pieces below it are shared with the file copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "datafiles/HexText.h"
#include "datafiles/Transfer.h"

namespace vorn {

class Progress;

// The largest length a caller may ask readDataFile for (2 MB); exactly this much is allowed.
inline constexpr std::int32_t kMaxRequestedLength = 0x200000;

// Hex text is read in pieces of this size into one buffer (the stream itself unbuffered, so
// nothing is copied twice), whatever the file's size. Reading the file's mapping instead saved
// no time (the copy costs about what entering the mapping's pages did) and held as much memory
// as the file.
inline constexpr std::size_t kHexPiece = 64 * HexTextDecoder::kBlock;

namespace datafiles {

// The file's bytes: all of them for length 0 or less, else at most length (up to
// kMaxRequestedLength); length receives how many there are. Every failure ends the run.
DataBuffer readDataFile(const char* name, std::int32_t& length);

// Opens a data file for reading and takes its size; a file to be taken whole must fit the
// signed 32-bit count. A source whose size says nothing (a pipe, a device, a file of /proc)
// is read to its end first, a binary read of a requested length no further than wanted bytes;
// a named pipe waits at most 10 s for a writer.
std::FILE* openDataFile(const char* name, bool whole, std::int64_t& size, std::int64_t wanted = -1);

// Tests: how long a data-file source that is a named pipe waits for its writer (10 s).
void setSourceWriterWaitForTest(std::uint32_t ms);

// A hex-text file read through a decoder, piece by piece, until the decoder wants no more or
// the file ends; after each piece take (when given) takes the bytes from the decoder's window.
// A file cut shorter or made longer meanwhile is read as it now is. False on a read error,
// with errno telling why.
struct HexTextRead {
    std::FILE* file;
    HexTextDecoder& decoder;
    Progress& progress;
    std::uint8_t* buffer;  // kHexPiece bytes
    void (*take)(void*) = nullptr;
    void* takeContext = nullptr;

    bool run();
};

// For tests: hook(context) runs after each piece of hex text is decoded (and taken), so a
// test acts at a known point of a long read (null: none).
void setPieceReadHookForTest(void (*hook)(void*), void* context);

// The warning of a digit left without its partner at the end of the text.
void warnOfLeftOverDigit(const HexTextDecoder& decoder);

}  // namespace datafiles
}  // namespace vorn
