// A small Windows program that scripts under test start with run: it prints its arguments
// (proving it ran and what command line it got), writes files of a given size, or sleeps.
//   vornhelper echo WORDS...      prints "helper: WORDS" on one line
//   vornhelper file NAME BYTES    writes BYTES bytes 00 01 02 ... FF 00 ... to NAME
//   vornhelper cfg NAME BYTES     writes a configuration stream of BYTES bytes to NAME: four
//                                  FF, the sync word 55 99 AA 66, then zeros
//   vornhelper sleep MS           sleeps MS milliseconds
//   vornhelper exit N             ends with exit code N
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "echo") == 0) {
        std::printf("helper:");
        for (int i = 2; i < argc; ++i) std::printf(" %s", argv[i]);
        std::printf("\n");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "file") == 0) {
        std::FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr) return 1;
        long n = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < n; ++i) std::fputc(static_cast<int>(i & 0xFF), f);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "cfg") == 0) {
        std::FILE* f = std::fopen(argv[2], "wb");
        if (f == nullptr) return 1;
        const unsigned char head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
        long n = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < n; ++i) std::fputc(i < 8 ? head[i] : 0, f);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
        Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
        return 0;
    }
    std::fprintf(stderr, "usage: vornhelper echo WORDS... | file NAME BYTES | cfg NAME BYTES | sleep MS | exit N\n");
    return 2;
}
