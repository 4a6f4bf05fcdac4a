// The frames between vorn and a vorn serving its port on another machine: a 32-bit length
// (little-endian) and that many bytes, the first of which names the request or the reply.
// Every request's second byte says whether the client's console line stands open (a message
// printed there starts on a line of its own). Requests the client needs no answer to carry none; every other request gets exactly one
// reply, in order. Both sides read and write through these helpers, with a bound on silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::remote {

// Raised whenever a frame's meaning changes; the handshake compares it.
inline constexpr std::uint32_t kWireVersion = 3;
// The largest block a request moves (a script's range), and a frame: room for such a block
// and what goes with it.
inline constexpr std::uint32_t kMaxBlock = 8u << 20;
inline constexpr std::uint32_t kMaxFrame = (16u << 20) + 64u;
inline constexpr char kHelloMagic[] = "vorn-port";

enum class Op : std::uint8_t {
    Hello = 1,       // magic, version, program version text, flags (1: trace) -> version, version
                     // text, error text, busy (someone else holds the port), the trace's header
    Read8,           // direct, port -> byte
    Write8,          // direct, port, byte (no reply)
    PortBlock,       // direct, kind, port, count[, bytes] -> [bytes]
    Address,         // mode, address (no reply)
    WriteByteAt,     // mode, address, byte -> taken
    ReadByteAt,      // mode, address -> byte
    ReadByte,        // mode -> byte
    ReadBlock,       // mode, length -> bytes
    WriteBlock,      // mode, length, bytes -> position
    Cpld,            // mode -> byte
    Program,         // mode, level, answer wanted
    Poll,            // mode, value, mask, address, polls -> met, polls made, last byte
    Sync,            // -> nothing: everything before it is done
    Bye,             // -> nothing; the port is given back and the server ends
    ConfigChunk,     // mode, checks, length, bytes -> position, mismatch, back, status
};

enum class PortBlockKind : std::uint8_t { Read8 = 0, Write8 = 1, Read32 = 2, Write32 = 3 };

// Replies: Ok with what the serving side printed and warned meanwhile, the trace records of
// the port there (board/remote/TraceRelay.h) and the request's results; Fatal with the same
// and the kind and text of the error that ended the serving run. Trace frames, records only,
// may go ahead of a reply whose records grew large.
enum class ReplyKind : std::uint8_t { Ok = 0x80, Fatal = 0x81, Trace = 0x82 };
inline constexpr std::uint8_t kHelloTrace = 1;

class FrameBuilder {
public:
    void begin(std::uint8_t first);
    void put8(std::uint8_t v) { bytes_.push_back(v); }
    void put32(std::uint32_t v);
    void putBytes(const std::uint8_t* data, std::size_t length);
    void putText(const std::string& text);
    // Closes the frame begun last (its length), so several can queue in one buffer.
    void end();
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;
};

class FrameReader {
public:
    FrameReader(const std::uint8_t* data, std::size_t length) : at_(data), left_(length) {}
    std::uint8_t get8();
    std::uint32_t get32();
    // Null when fewer bytes are left; ok() is then false.
    const std::uint8_t* getBytes(std::size_t length);
    std::string getText();
    bool ok() const { return ok_; }
    std::size_t left() const { return left_; }

private:
    const std::uint8_t* at_;
    std::size_t left_;
    bool ok_ = true;
};

enum class Io { Done, Closed, Silent, Failed };

// Writes all bytes to a non-blocking handle, waiting at most silenceMs for room each time.
Io sendAll(int fd, const std::uint8_t* data, std::size_t length, int silenceMs);
// One frame's payload; Closed at the end of input before a frame began, Failed on a frame cut
// or too long. The silence bound counts from the last byte that came.
Io receiveFrame(int fd, std::vector<std::uint8_t>& payload, int silenceMs);
// The same into a buffer of ours, without allocating (async-signal-safe), the whole frame
// within limitMs; Failed when the frame does not fit.
Io receiveFrameInto(int fd, std::uint8_t* buffer, std::size_t capacity, std::size_t& length, int limitMs);

}  // namespace vorn::remote
