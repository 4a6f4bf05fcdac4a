// What the processor offers beyond the compiler's baseline, asked once at run time, and the
// function attribute that lets one function use it. Only byte shuffles (SSSE3 on x86) and
// 32-byte vectors (AVX2) are asked for; elsewhere the compiler's own vector code is all there is.
#pragma once

namespace vorn::platform {

#if defined(__x86_64__) || defined(__i386__)
#define VORN_TARGET_BYTE_SHUFFLE __attribute__((target("ssse3")))
inline bool cpuHasByteShuffle() { return __builtin_cpu_supports("ssse3"); }
// 32-byte integer vectors (AVX2).
#define VORN_TARGET_WIDE_VECTORS __attribute__((target("avx2")))
inline bool cpuHasWideVectors() { return __builtin_cpu_supports("avx2"); }
#else
#define VORN_TARGET_BYTE_SHUFFLE
inline bool cpuHasByteShuffle() { return false; }
#define VORN_TARGET_WIDE_VECTORS
inline bool cpuHasWideVectors() { return false; }
#endif

}  // namespace vorn::platform
