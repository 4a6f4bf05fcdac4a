// Hex text, the data files' second form: lines of hexadecimal digit pairs. The name rule that
// chooses the form, the lenient reading of such text (fed in pieces), the written line, and
// parseHexBytes for numbers written in script lines. No file is opened here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datafiles/HexLines.h"

namespace vorn {

// True when the name contains ".hex" or ".HEX" (case exactly as written; ".Hex" is binary).
bool isHexTextName(const char* name);

// The leading run of hexadecimal digits of text (at most 16) as bytes; returns their count
// (0 to 8). The rightmost pair is the least significant byte, a lone leftmost digit the most
// significant one. With mostSignificantFirst the bytes stand in the text's order, otherwise
// least significant first. Only the first count bytes of bytes are written.
int parseHexBytes(const char* text, std::uint8_t bytes[8], bool mostSignificantFirst);

// One written line of hex text for 1 to 16 bytes: lower-case pairs, one blank between them,
// CR LF at the end (no line for 0 bytes). line holds kHexLineCapacity bytes; returns the
// line's length.
std::size_t formatHexLine(const std::uint8_t* data, int count, char* line);

// The lenient reading of hex text, fed in pieces: every byte that is not one of the 22 digit
// characters is skipped, digits pair up across blanks and line ends, Ctrl-Z ends the data.
// Lines of the written layout that start where a pair starts are taken whole by a line
// decoder (the same bytes, several times faster); everything else goes by the byte rule.
class HexTextDecoder {
public:
    // The byte rule takes at most this many characters at a time.
    static constexpr std::size_t kBlock = 4096;

    // Every byte decoded goes to out, at most capacity of them.
    HexTextDecoder(std::uint8_t* out, std::int32_t capacity, HexLineDecoder lines = bestHexLineDecoder())
        : out_(out), windowSize_(capacity > 0 ? static_cast<std::size_t>(capacity) : 0), capacity_(capacity), lines_(lines) {}
    // The bytes go to a window of windowSize bytes that the caller takes and empties after each
    // piece, which then holds at most maxPiece(windowSize) characters; capacity bounds the whole.
    HexTextDecoder(std::uint8_t* window, std::size_t windowSize, std::int32_t capacity,
                   HexLineDecoder lines = bestHexLineDecoder())
        : out_(window), windowSize_(windowSize), capacity_(capacity), lines_(lines) {}
    // n characters give at most (n + 1) / 2 bytes (one digit may be carried in).
    static constexpr std::size_t maxPiece(std::size_t windowSize) { return 2 * windowSize - 1; }

    // Takes the next piece of the file; returns false once no more input is wanted (the
    // capacity is reached or a Ctrl-Z was seen).
    bool feed(const std::uint8_t* data, std::size_t size);

    std::int32_t length() const { return length_; }
    // A digit waits for its partner (at the end of the file: the odd-digit case).
    bool digitLeftOver() const { return pending_; }
    bool full() const { return length_ >= capacity_; }

    // The bytes in the window since it was last emptied.
    std::size_t windowed() const { return static_cast<std::size_t>(length_ - base_); }
    // The next bytes go to window (the same or another of the same size) from its start.
    void emptyWindow(std::uint8_t* window) {
        out_ = window;
        base_ = length_;
    }

private:
    // The byte rule on at most kBlock characters.
    void feedBlock(const std::uint8_t* data, std::size_t size);
    // How many more bytes may be decoded: the capacity's room, bounded by the window's.
    std::size_t room() const;

    std::uint8_t* out_;
    std::size_t windowSize_;
    std::int32_t capacity_;
    HexLineDecoder lines_;
    std::int32_t length_ = 0;
    std::int32_t base_ = 0;  // length_ when the window was last emptied
    std::uint8_t pendingDigit_ = 0;
    bool pending_ = false;
    bool ended_ = false;
    // The digit values of one block, with the carried digit in front and room for the
    // store that each non-digit makes without counting it.
    std::uint8_t digits_[kBlock + 2];
};

}  // namespace vorn
