// Console writes that an end from outside may cut short on Windows: the control handler
// cancels the main thread's synchronous I/O while it waits in one, and the writer tells how
// much went out.
#pragma once

#include <cstddef>

namespace vorn::platform {

// As writeFully, adding to sent the bytes of data that went out also when it fails part way.
// A write cancelled by the control handler (or the end's bound) fails with errno EINTR.
bool writeCounted(int fd, const void* data, std::size_t length, std::size_t& sent);

// Of text written to a file or pipe with each LF as CR LF (the first LF without its CR when
// firstWithoutCarriage), the count of bytes whose whole translation is in the first wrote
// bytes that went out; carriageLeft: the next one is an LF whose CR went out.
std::size_t textBytesOut(const char* text, std::size_t length, std::size_t wrote, bool firstWithoutCarriage,
                         bool& carriageLeft);

// Around one write of the main thread's console flush: while inside, an end that comes cuts
// it. False when an end is pending already: nothing is to be written then.
bool enterCuttableWrite();
void leaveCuttableWrite();

}  // namespace vorn::platform
