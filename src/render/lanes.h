// Short fixed-width vectors for the per-frame loops, in the compilers' vector extension (GCC and
// Clang): the same source gives SSE2 on any x86-64, wider code where a routine is also built for
// AVX2, and scalar code elsewhere.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

typedef uint8_t Lanes8x16 __attribute__((vector_size(16)));
typedef uint8_t Lanes8x8 __attribute__((vector_size(8)));
typedef uint16_t Lanes16x8 __attribute__((vector_size(16)));
typedef int16_t SignedLanes16x8 __attribute__((vector_size(16)));

// Unaligned loads and stores.
template <typename Lanes>
Lanes LoadLanes(const void* from) {
    Lanes v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
template <typename Lanes>
void StoreLanes(void* to, Lanes v) {
    std::memcpy(to, &v, sizeof v);
}

// The same bits as other lanes.
template <typename To, typename From>
To AsLanes(From v) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &v, sizeof to);
    return to;
}

// Bit i set where lane i of a comparison's result holds.
inline uint32_t LaneMask(Lanes8x16 hit) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hit)));
#elif defined(__wasm_simd128__)
    return wasm_i8x16_bitmask(reinterpret_cast<v128_t>(hit));
#else
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) mask |= static_cast<uint32_t>(hit[i] & 1) << i;
    return mask;
#endif
}

// Where the compiler can, a hot routine is built twice, for AVX2 and for any x86-64, and the
// loader picks one for the processor it runs on. Not under ThreadSanitizer, whose runtime is not
// up yet when the loader makes that choice.
#if defined(__SANITIZE_THREAD__)
#define K5_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define K5_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(K5_THREAD_SANITIZER)
#define K5_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define K5_WIDE_VECTORS
#endif
