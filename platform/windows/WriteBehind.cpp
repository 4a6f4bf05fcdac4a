// Writing behind the caller on Windows: not done; the caller writes each block itself.
#include <cstdio>

#include "platform/Platform.h"

namespace vorn::platform {

bool startWriteBehind(std::FILE*, WriteBehind& behind) {
    behind = WriteBehind{};
    return false;
}

bool writeBehind(WriteBehind&, const void*, std::size_t) { return false; }

bool endWriteBehind(WriteBehind&) { return true; }

void setWrittenBehindHookForTest(void (*)(void*), void*) {}

}  // namespace vorn::platform
