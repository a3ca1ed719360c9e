// The SSE2 kernel: what every x86-64 processor has.
#pragma once

#include "scan/words.h"

#include <emmintrin.h>

namespace scan {

// Four 16-byte compares a class.  Tab to CR are the bytes that lose 9 and
// then stay at 4 or below (unsigned); movemask gathers the compare results.
inline Masks classify_sse2(const unsigned char* at)
{
    Masks masks = {0, 0, 0};
    for (unsigned k = 0; k < 4; ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        __m128i from_tab = _mm_sub_epi8(x, _mm_set1_epi8(0x09));
        __m128i tab_to_cr = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(0x04)), from_tab);
        __m128i white = _mm_or_si128(tab_to_cr, _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
        __m128i feeds = _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'));
        __m128i quotes = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
        add_lanes(&masks, 16 * k, static_cast<uint16_t>(_mm_movemask_epi8(white)),
                  static_cast<uint16_t>(_mm_movemask_epi8(feeds)), static_cast<uint16_t>(_mm_movemask_epi8(quotes)));
    }
    return masks;
}

// The same on one 16-byte register, with rows cut from the tables above.
// Compares give 0xFF lanes, which pick the bytes to flip: a _ xor 0x7F is
// a blank, a capital loses 0x20.  A lane is cut down to such a value with
// an unsigned minimum, whose constant is a row of bytes like every other
// here (the compiler would build a constant for an AND afresh from two
// 64-bit halves at each name).
[[gnu::always_inline]] inline void put_moon_name16_sse2(char* to, const unsigned char* at, size_t n)
{
    // Rows of one byte: _, a, z - a, _ ^ blank, a ^ A, and 0xFF then 0
    // (the first byte).  Read through a pointer that the compiler cannot
    // see into, so that code compiled for AVX2 takes them from memory too
    // and does not build each afresh from a register.
    alignas(16) static const unsigned char ROWS[6][16] = {
        {'_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_', '_'},
        {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'},
        {25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25},
        {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F},
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
        {0xFF},
    };
    static_assert('z' - 'a' == 25 && ('_' ^ ' ') == 0x7F && ('a' ^ 'A') == 0x20, "the rows' bytes");
    const unsigned char* rows = ROWS[0];
    __asm__("" : "+r"(rows));
    auto row = [rows](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(rows + 16 * i)); };
    __m128i in_name = _mm_loadu_si128(reinterpret_cast<const __m128i*>(NAME_BYTES + 16 - n));
    __m128i blanks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BLANKS_AFTER + 16 - n));
    __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), in_name);
    __m128i underscore = _mm_cmpeq_epi8(x, row(0));
    __m128i from_a = _mm_sub_epi8(x, row(1));
    __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(from_a, row(2)), from_a);
    __m128i capital = _mm_and_si128(_mm_or_si128(_mm_slli_si128(underscore, 1), row(5)), lower);
    x = _mm_xor_si128(x, _mm_min_epu8(underscore, row(3)));
    x = _mm_xor_si128(x, _mm_min_epu8(capital, row(4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(x, blanks));
}

// The n bytes (1 to 8) at `at` as a word, every ~ turned into a blank: one
// compare picks the ~ bytes, which lose ~ ^ blank, fewer steps than the
// word's own compare by carries.
inline uint64_t load_tilde_blanks8_sse2(const unsigned char* at, size_t n)
{
#if defined(__x86_64__)
    __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    __m128i tildes = _mm_cmpeq_epi8(x, _mm_set1_epi8('~'));
    x = _mm_xor_si128(x, _mm_and_si128(tildes, _mm_set1_epi8('~' ^ ' ')));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(x)) & bytes_before(n);
#else
    return load_tilde_blanks8_words(at, n);
#endif
}

// The rest as the words have it: no byte shuffle (pshufb came after SSE2).
struct Sse2 : Words {
    static constexpr const char* NAME = "sse2";
    static Masks classify(const unsigned char* at) { return classify_sse2(at); }
    static void put_moon_name16(char* to, const unsigned char* at, size_t n) { put_moon_name16_sse2(to, at, n); }
    static uint64_t load_tilde_blanks8(const unsigned char* at, size_t n) { return load_tilde_blanks8_sse2(at, n); }
};

} // namespace scan
