// The AVX2 kernel, for the x86-64 processors that have AVX2 and the bit
// instructions that came with it (BMI, BMI2): chosen at start-up.  Its
// drivers are compiled for these instructions: SKYNOTE_AVX2_TARGET, the one
// place that names them.
#pragma once

#include "scan/sse2.h"

#include <immintrin.h>

#define SKYNOTE_AVX2_TARGET "avx2,bmi,bmi2"

namespace scan {

// Two 32-byte registers; only called where the processor has AVX2.  White
// space is one table lookup: the shuffle picks, by each byte's low four
// bits, the one white byte with those bits (0 where there is none, and for
// bytes of 0x80 and above), and a byte is white when it equals its pick.
// No byte picks 0 and equals it: 0 picks the blank.
[[gnu::target(SKYNOTE_AVX2_TARGET)]] inline Masks classify_avx2(const unsigned char* at)
{
    static const unsigned char WHITE_BY_LOW_BITS[32] = {
        ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
        ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    };
    const __m256i white_by_low_bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(WHITE_BY_LOW_BITS));
    Masks masks = {0, 0, 0};
    for (unsigned k = 0; k < 2; ++k) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * k));
        __m256i white = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(white_by_low_bits, x), x);
        __m256i feeds = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n'));
        __m256i quotes = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('"'));
        add_lanes(&masks, 32 * k, static_cast<uint32_t>(_mm256_movemask_epi8(white)),
                  static_cast<uint32_t>(_mm256_movemask_epi8(feeds)), static_cast<uint32_t>(_mm256_movemask_epi8(quotes)));
    }
    return masks;
}

// Whether the processor has AVX2 (and the system keeps its registers),
// and the bit instructions that came with it, which loops compiled for
// this kernel use to walk the masks.
inline bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

// A deep-sky name by one byte shuffle (which came with AVX): the 16 bytes
// at `at` picked by `picks` (0x80 picks 0), the 16 of `fill` laid over
// them, and every ~ of the token turned into a blank (the fill holds none).
[[gnu::target(SKYNOTE_AVX2_TARGET)]] inline void put_picked16_avx2(char* to, const unsigned char* at,
                                                                  const unsigned char* picks, const void* fill)
{
    __m128i token = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i name = _mm_or_si128(_mm_shuffle_epi8(token, _mm_load_si128(reinterpret_cast<const __m128i*>(picks))),
                                _mm_load_si128(static_cast<const __m128i*>(fill)));
    __m128i tildes = _mm_cmpeq_epi8(name, _mm_set1_epi8('~'));
    name = _mm_xor_si128(name, _mm_and_si128(tildes, _mm_set1_epi8('~' ^ ' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), name);
}

// Scans of empty masks as 64: tzcnt, written out, since for it the
// compiler's generic tuning first clears the register that takes the
// result (the processors of AVX2's first two years wait for its old value),
// an instruction more at every scan of every word.
struct Tzcnt : EmptyAs64 {
    static size_t first(uint64_t x)
    {
        uint64_t place;
        __asm__("tzcnt %1, %0" : "=r"(place) : "r"(x));
        return place;
    }
};

struct Avx2 : Sse2 {
    static constexpr const char* NAME = "avx2";
    using Scan = Tzcnt;
    static Masks classify(const unsigned char* at) { return classify_avx2(at); }
    // White space alone, for the raw lists' windows: a call from the
    // loops, which returns the one mask in a register.
    static constexpr bool WHITE_BY_CALL = true;
    [[gnu::target(SKYNOTE_AVX2_TARGET), gnu::noinline]] static uint64_t classify_white(const unsigned char* at)
    {
        return classify_avx2(at).white;
    }
    static constexpr bool HAS_SHUFFLE = true;
    [[gnu::always_inline]] static void put_picked16(char* to, const unsigned char* at, const unsigned char* picks, const void* fill)
    {
        put_picked16_avx2(to, at, picks, fill);
    }
    static bool runs_here() { return has_avx2(); }
    // Flattened: the compiler inlines nothing compiled for other
    // instructions into it by itself.
    template <class Body, class... Args>
    [[gnu::noinline, gnu::target(SKYNOTE_AVX2_TARGET), gnu::flatten]] static auto enter(Body body, Args... args)
    {
        return body(args...);
    }
};

} // namespace scan
