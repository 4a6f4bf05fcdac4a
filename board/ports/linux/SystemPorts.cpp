// What the kernel's parport driver found about the ports, from /proc/sys/dev/parport: each
// port's base addresses ("BASE\tBASE_HI", decimal), the second being its ECP range.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/ports/PortAccess.h"

namespace vorn::ports {
namespace {

// Tests point this at a tree of their own.
std::string procRoot() {
    const char* root = std::getenv("VORN_TEST_SYSROOT");
    return std::string(root != nullptr ? root : "") + "/proc/sys/dev/parport";
}

bool readBases(const std::string& dir, unsigned long& base, unsigned long& high) {
    std::FILE* f = std::fopen((dir + "/base-addr").c_str(), "r");
    if (f == nullptr) return false;
    high = 0;
    const int n = std::fscanf(f, "%lu %lu", &base, &high);
    std::fclose(f);
    return n >= 1;
}

}  // namespace

std::uint32_t systemEcpBase(std::uint32_t base) {
    const std::string root = procRoot();
    DIR* d = opendir(root.c_str());
    if (d == nullptr) return kNoEcpBase;
    std::uint32_t found = kNoEcpBase;
    while (dirent* e = readdir(d)) {
        if (std::string(e->d_name).rfind("parport", 0) != 0) continue;
        unsigned long b = 0, high = 0;
        if (!readBases(root + "/" + e->d_name, b, high) || b != base) continue;
        if (high != 0 && high <= 0xFFFFul - (kEcpSpan - 1)) found = static_cast<std::uint32_t>(high);
        break;
    }
    closedir(d);
    return found;
}

}  // namespace vorn::ports
