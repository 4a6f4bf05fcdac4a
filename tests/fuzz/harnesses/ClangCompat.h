// Forced into every file of the fuzz build: what g++ offers and clang lacks. GCC's
// __builtin_shuffle picks lanes by a mask, modulo the lanes of one vector or of two; the
// templates below do the same lane by lane (slower, the same result).
#pragma once

#if defined(__clang__)
template <typename V>
V vornFuzzShuffle(V a, V mask) {
    constexpr int lanes = sizeof(V) / sizeof(a[0]);
    V r = a;
    for (int i = 0; i < lanes; ++i) r[i] = a[mask[i] % lanes];
    return r;
}
template <typename V>
V vornFuzzShuffle(V a, V b, V mask) {
    constexpr int lanes = sizeof(V) / sizeof(a[0]);
    V r = a;
    for (int i = 0; i < lanes; ++i) {
        const int m = mask[i] % (2 * lanes);
        r[i] = m < lanes ? a[m] : b[m - lanes];
    }
    return r;
}
#define __builtin_shuffle(...) vornFuzzShuffle(__VA_ARGS__)
#endif
