// The SIMD128 kernel: WebAssembly engines with SIMD (the page falls back
// to a module of the portable words where there is none).
#pragma once

#include "scan/words.h"

#include <wasm_simd128.h>

namespace scan {

// Four 16-byte compares a class; bitmask gathers the lanes' high bits.
// Tab to CR are the bytes that a table lookup (swizzle, 0 for bytes of 16
// and more) gives back unchanged: fewer steps on x86 than an unsigned
// compare, which SIMD128 engines build from three there.
inline Masks classify_simd128(const unsigned char* at)
{
    static const unsigned char TAB_TO_CR[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, '\t', '\n', '\v', '\f', '\r', 0xFF, 0xFF};
    const v128_t tab_to_cr = wasm_v128_load(TAB_TO_CR);
    Masks masks = {0, 0, 0};
    for (unsigned k = 0; k < 4; ++k) {
        v128_t x = wasm_v128_load(at + 16 * k);
        v128_t white = wasm_v128_or(wasm_i8x16_eq(wasm_i8x16_swizzle(tab_to_cr, x), x),
                                    wasm_i8x16_eq(x, wasm_i8x16_splat(' ')));
        v128_t feeds = wasm_i8x16_eq(x, wasm_i8x16_splat('\n'));
        v128_t quotes = wasm_i8x16_eq(x, wasm_i8x16_splat('"'));
        add_lanes(&masks, 16 * k, static_cast<uint16_t>(wasm_i8x16_bitmask(white)),
                  static_cast<uint16_t>(wasm_i8x16_bitmask(feeds)), static_cast<uint16_t>(wasm_i8x16_bitmask(quotes)));
    }
    return masks;
}

// The same with SIMD128.  One shuffle moves the underscores' lanes up a
// byte and puts 0xFF before them: the first byte and the bytes after a _.
inline void put_moon_name16_simd128(char* to, const unsigned char* at, size_t n)
{
    v128_t in_name = wasm_v128_load(NAME_BYTES + 16 - n);
    v128_t blanks = wasm_v128_load(BLANKS_AFTER + 16 - n);
    v128_t x = wasm_v128_and(wasm_v128_load(at), in_name);
    v128_t underscore = wasm_i8x16_eq(x, wasm_i8x16_splat('_'));
    // a to z: what is left of x - 'a' after a saturating z - a is 0 (the
    // engines build an unsigned compare from more instructions).
    v128_t from_a = wasm_i8x16_sub(x, wasm_i8x16_splat('a'));
    v128_t lower = wasm_i8x16_eq(wasm_u8x16_sub_sat(from_a, wasm_i8x16_splat('z' - 'a')), wasm_i8x16_splat(0));
    v128_t after = wasm_i8x16_shuffle(wasm_i8x16_splat(-1), underscore, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                      27, 28, 29, 30);
    v128_t capital = wasm_v128_and(after, lower);
    x = wasm_v128_xor(x, wasm_v128_and(underscore, wasm_i8x16_splat('_' ^ ' ')));
    x = wasm_v128_xor(x, wasm_v128_and(capital, wasm_i8x16_splat('a' ^ 'A')));
    wasm_v128_store(to, wasm_v128_or(x, blanks));
}

// The first byte c in the len bytes at `at`, or null: memchr, but 64 bytes
// at a time as four compares of 16 and one test, where the C library's
// memchr looks at four.
inline const void* find_byte_simd128(const void* at, unsigned char c, size_t len)
{
    const unsigned char* p = static_cast<const unsigned char*>(at);
    const unsigned char* end = p + len;
    const v128_t wanted = wasm_i8x16_splat(static_cast<char>(c));
    for (; end - p >= 64; p += 64) {
        v128_t a = wasm_i8x16_eq(wasm_v128_load(p), wanted);
        v128_t b = wasm_i8x16_eq(wasm_v128_load(p + 16), wanted);
        v128_t x = wasm_i8x16_eq(wasm_v128_load(p + 32), wanted);
        v128_t d = wasm_i8x16_eq(wasm_v128_load(p + 48), wanted);
        if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(x, d))))
            break;
    }
    for (; p < end; ++p) {
        if (*p == c)
            return p;
    }
    return nullptr;
}

struct Simd128 : Words {
    static constexpr const char* NAME = "simd128";
    using Scan = EmptyAs64; // i64.ctz scans an empty mask as 64
    static Masks classify(const unsigned char* at) { return classify_simd128(at); }
    static void put_moon_name16(char* to, const unsigned char* at, size_t n) { put_moon_name16_simd128(to, at, n); }
    // A deep-sky name by one byte shuffle, as the AVX2 kernel lays it
    // (picks of 16 and more, 0x80, give 0 here too).
    static constexpr bool HAS_SHUFFLE = true;
    static void put_picked16(char* to, const unsigned char* at, const unsigned char* picks, const void* fill)
    {
        v128_t name = wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(at), wasm_v128_load(picks)), wasm_v128_load(fill));
        v128_t tildes = wasm_i8x16_eq(name, wasm_i8x16_splat('~'));
        name = wasm_v128_xor(name, wasm_v128_and(tildes, wasm_i8x16_splat('~' ^ ' ')));
        wasm_v128_store(to, name);
    }
};

} // namespace scan
