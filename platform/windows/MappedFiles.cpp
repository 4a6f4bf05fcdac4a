// Files mapped for reading on Windows: not done; the file is read in pieces instead (a view
// would spare a copy, but its read errors come as structured exceptions, not handled here).
#include <cstdint>
#include <cstdio>

#include "platform/Platform.h"

namespace vorn::platform {

bool mapForReading(std::FILE*, std::uint64_t, MappedFile& map) {
    map = MappedFile{};
    return false;
}

void unmapFile(MappedFile& map) { map = MappedFile{}; }

bool scanMapping(const MappedFile&, void (*scan)(void*), void* context) {
    scan(context);
    return true;
}

}  // namespace vorn::platform
