// Frame building, reading and the bounded transport of the remote port.
#include "board/remote/RemoteWire.h"

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace vorn::remote {

// Appends to whatever frames the buffer already holds. The four bytes of length are left open
// until end() fills them in. start_ is an index, not a pointer, because the vector may move as it
// grows.
void FrameBuilder::begin(std::uint8_t first) {
    start_ = bytes_.size();
    bytes_.resize(start_ + 4);
    bytes_.push_back(first);
}

// Lowest byte first on any machine: 0x12345678 goes out as 78 56 34 12.
void FrameBuilder::put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void FrameBuilder::putBytes(const std::uint8_t* data, std::size_t length) {
    if (length > 0) bytes_.insert(bytes_.end(), data, data + length);
}

// The length goes ahead and no terminator follows, so a text may hold zero bytes.
void FrameBuilder::putText(const std::string& text) {
    put32(static_cast<std::uint32_t>(text.size()));
    putBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The length leaves out its own four bytes: a first byte and one put32 make 5, stored as 05 00 00
// 00. Call it once per begin(), before the next one moves start_.
void FrameBuilder::end() {
    const std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - start_ - 4);
    for (int i = 0; i < 4; ++i) bytes_[start_ + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

// Past the end this gives 0, which looks like a real zero; only ok() tells them apart.
std::uint8_t FrameReader::get8() {
    const std::uint8_t* p = getBytes(1);
    return p != nullptr ? *p : 0;
}

std::uint32_t FrameReader::get32() {
    const std::uint8_t* p = getBytes(4);
    if (p == nullptr) return 0;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A failure sticks: with 3 bytes left, get32 fails and so does a get8 after it, so later fields
// are never read from the wrong place. The pointer leads into the reader's buffer and holds only
// as long as that does.
const std::uint8_t* FrameReader::getBytes(std::size_t length) {
    if (!ok_ || length > left_) {
        ok_ = false;
        return nullptr;
    }
    const std::uint8_t* p = at_;
    at_ += length;
    left_ -= length;
    return p;
}

std::string FrameReader::getText() {
    const std::uint32_t length = get32();
    const std::uint8_t* p = getBytes(length);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

// Any progress renews the deadline, so a large block may take longer than silenceMs in all, as
// long as bytes keep moving.
Io sendAll(int fd, const std::uint8_t* data, std::size_t length, int silenceMs) {
    std::int64_t deadline = platform::steadyMs() + silenceMs;
    while (length > 0) {
        const long n = platform::writeSome(fd, data, length);
        if (n < 0) return errno == EPIPE ? Io::Closed : Io::Failed;
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            deadline = platform::steadyMs() + silenceMs;
            continue;
        }
        // No room just now. The wait is cut into slices of at most a second: a silence of 2500 ms
        // is waited out as about 1000, 1000 and 500.
        const std::int64_t left = deadline - platform::steadyMs();
        if (left <= 0) return Io::Silent;
        platform::PipeReady ready;
        // A signal returns here with nothing ready; its handler has ended the run by then.
        if (!platform::waitPipes(fd, -1, static_cast<int>(left < 1000 ? left : 1000), ready) &&
            platform::steadyMs() >= deadline) {
            return Io::Silent;
        }
    }
    return Io::Done;
}

namespace {
// Fills length bytes; Closed only when nothing at all came (the end before a frame). The
// bound counts from the last byte that came, or, whole, from the call.
Io receiveExactly(int fd, std::uint8_t* data, std::size_t length, int silenceMs, bool& any, bool whole = false) {
    std::int64_t deadline = platform::steadyMs() + silenceMs;
    while (length > 0) {
        platform::PipeReady ready;
        const std::int64_t left = deadline - platform::steadyMs();
        if (left <= 0) return Io::Silent;
        if (!platform::waitPipes(-1, fd, static_cast<int>(left < 1000 ? left : 1000), ready) || !ready.readable) {
            continue;
        }
        const long n = platform::readSome(fd, data, length);
        if (n < 0) {
            // Nothing to read after all, or a signal came between; the deadline stays as it was,
            // so this cannot go on forever.
            if (errno == EAGAIN || errno == EINTR) continue;
            return Io::Failed;
        }
        // End of input. any is shared by the header and the payload of one frame, so an end after
        // two header bytes is a cut frame, and only an end before the first byte is Closed.
        if (n == 0) return any ? Io::Failed : Io::Closed;
        any = true;
        data += n;
        length -= static_cast<std::size_t>(n);
        if (!whole) deadline = platform::steadyMs() + silenceMs;
    }
    return Io::Done;
}
}  // namespace

namespace {
Io receiveLength(int fd, std::uint32_t& length, int silenceMs, bool& any, bool whole = false) {
    std::uint8_t header[4];
    const Io io = receiveExactly(fd, header, sizeof header, silenceMs, any, whole);
    if (io != Io::Done) return io;
    length = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
             static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // A frame holds at least its first byte, so 0 is refused. The upper bound is checked before
    // the caller sizes a buffer, so a garbled header cannot ask for gigabytes.
    return length == 0 || length > kMaxFrame ? Io::Failed : Io::Done;
}
}  // namespace

Io receiveFrame(int fd, std::vector<std::uint8_t>& payload, int silenceMs) {
    bool any = false;
    std::uint32_t length = 0;
    Io io = receiveLength(fd, length, silenceMs, any);
    if (io != Io::Done) return io;
    payload.resize(length);
    io = receiveExactly(fd, payload.data(), length, silenceMs, any);
    // The header has come by now, so an end of input here means a cut frame.
    return io == Io::Closed ? Io::Failed : io;
}

Io receiveFrameInto(int fd, std::uint8_t* buffer, std::size_t capacity, std::size_t& length, int limitMs) {
    bool any = false;
    std::uint32_t n = 0;
    // One limit for both parts: with 2000 ms, a header that took 500 leaves 1500 for the payload.
    const std::int64_t end = platform::steadyMs() + limitMs;
    Io io = receiveLength(fd, n, limitMs, any, true);
    if (io != Io::Done) return io;
    // The payload stays unread in the pipe, so no further frame can be read from this handle.
    if (n > capacity) return Io::Failed;
    // Set before the payload arrives, so it means something only together with Done.
    length = n;
    const std::int64_t left = end - platform::steadyMs();
    io = receiveExactly(fd, buffer, n, static_cast<int>(left > 0 ? left : 0), any, true);
    return io == Io::Closed ? Io::Failed : io;
}

}  // namespace vorn::remote
