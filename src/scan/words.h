// The word helpers that every kernel shares, and the portable kernel: 64-bit
// words, the reference that the other kernels are tested against.  The
// masks, the block walk and the bounds are explained in doc/scanning.md.
//
// The byte masks below ("highs") carry one flag per byte in that byte's
// high bit (0x80), byte 0 of the input in the lowest byte of the word.
// Masks gathered from them carry one bit per byte, bit i for byte i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scan {

// Loads and stores go through memcpy, which compiles to one move; the
// masks count byte 0 as the lowest byte, so a big-endian machine swaps.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool BIG_ENDIAN_BYTES = true;
#else
constexpr bool BIG_ENDIAN_BYTES = false; // x86, ARM little-endian, Windows
#endif

inline uint64_t byte_swap(uint64_t x)
{
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i)
        swapped = swapped << 8 | ((x >> (8 * i)) & 0xFF);
    return swapped;
}

inline uint64_t load8(const void* at)
{
    uint64_t x;
    std::memcpy(&x, at, 8);
    return BIG_ENDIAN_BYTES ? byte_swap(x) : x;
}

inline void store8(void* at, uint64_t x)
{
    if (BIG_ENDIAN_BYTES)
        x = byte_swap(x);
    std::memcpy(at, &x, 8);
}

constexpr uint64_t ONES = 0x0101010101010101u;  // 0x01 in every byte
constexpr uint64_t HIGHS = 0x8080808080808080u; // 0x80 in every byte
constexpr uint64_t BLANKS = 0x2020202020202020u;

// Highs of the bytes below n (n at most 0x80).  (x | 0x80) - n never
// borrows from the next byte, and its high bit stays set exactly when the
// low seven bits are n or more; bytes of 0x80 and above are never below.
inline uint64_t bytes_below(uint64_t x, unsigned n)
{
    return ~((x | HIGHS) - n * ONES) & ~x & HIGHS;
}

// Highs of the bytes equal to c: those that c turns into zero.
inline uint64_t bytes_equal(uint64_t x, unsigned char c)
{
    return bytes_below(x ^ (c * ONES), 1);
}

// Highs of the bytes from lo to hi (hi below 0x80).
inline uint64_t bytes_between(uint64_t x, unsigned lo, unsigned hi)
{
    return bytes_below(x, hi + 1) & ~bytes_below(x, lo);
}

// Highs of the white-space bytes: tab to CR (0x09 to 0x0D) and blank.
inline uint64_t white_bytes(uint64_t x)
{
    return bytes_between(x, 0x09, 0x0D) | bytes_equal(x, ' ');
}

// The number of zero bits below the lowest set one; x must not be 0.
inline unsigned lowest_bit(uint64_t x)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(x));
#else
    unsigned n = 0;
    for (; (x & 0xFF) == 0; x >>= 8)
        n += 8;
    for (; (x & 1) == 0; x >>= 1)
        ++n;
    return n;
#endif
}

// The place of the highest set bit; x must not be 0.
inline unsigned highest_bit(uint64_t x)
{
#if defined(__GNUC__)
    return 63 - static_cast<unsigned>(__builtin_clzll(x));
#else
    unsigned n = 63;
    for (; (x >> 56) == 0; x <<= 8)
        n -= 8;
    for (; (x >> 63) == 0; x <<= 1)
        --n;
    return n;
#endif
}

// All bits of the bytes before byte n (n from 0 to 8).
constexpr uint64_t BYTES_BEFORE[9] = {
    0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFu, 0xFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFu,
    ~uint64_t{0},
};
constexpr uint64_t bytes_before(size_t n)
{
    return BYTES_BEFORE[n];
}

// Moves the high bit of byte i to bit i: the eight flags of a word as one
// byte.  Each flag, shifted down to bit 8i, is multiplied by a constant
// that has one bit at 7j + 7 for each byte j; the product carries flag i
// to bit 56 + i from j = 7 - i, and no two products meet in the top byte.
inline unsigned gather(uint64_t highs)
{
    return static_cast<unsigned>(((highs >> 7) * 0x0102040810204080u) >> 56);
}

// The classes of a block of 64 bytes, bit i for byte i.
struct Masks {
    uint64_t white;  // tab to CR and blank, line feeds among them
    uint64_t feeds;  // line feeds alone
    uint64_t quotes; // double quotes
};

// Adds the lanes of one register (bit i for its byte i), which hold the
// block's bytes from `first` on, to the masks.
inline void add_lanes(Masks* masks, unsigned first, uint64_t white, uint64_t feeds, uint64_t quotes)
{
    masks->white |= white << first;
    masks->feeds |= feeds << first;
    masks->quotes |= quotes << first;
}

// The portable kernel, and the reference of the others: eight 64-bit words.
inline Masks classify_words(const unsigned char* at)
{
    Masks masks = {0, 0, 0};
    for (unsigned k = 0; k < 8; ++k) {
        uint64_t x = load8(at + 8 * k);
        masks.white |= uint64_t{gather(white_bytes(x))} << (8 * k);
        masks.feeds |= uint64_t{gather(bytes_equal(x, '\n'))} << (8 * k);
        masks.quotes |= uint64_t{gather(bytes_equal(x, '"'))} << (8 * k);
    }
    return masks;
}

// x with every byte `from` turned into `to`.
inline uint64_t replace_bytes(uint64_t x, unsigned char from, unsigned char to)
{
    return x ^ (bytes_equal(x, from) >> 7) * (from ^ to);
}

// The n bytes (1 to 8) at `at` as a word, every ~ turned into a blank.
inline uint64_t load_tilde_blanks8_words(const unsigned char* at, size_t n)
{
    return replace_bytes(load8(at) & bytes_before(n), '~', ' ');
}

// 32 bytes copied as one move in code compiled for AVX, as two of 16 bytes
// elsewhere: the compiler's generic tuning makes two of a memcpy of 32
// bytes even where one would do.
inline void copy32(void* to, const void* from)
{
    typedef unsigned char Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));
    *static_cast<Bytes32*>(to) = *static_cast<const Bytes32*>(from);
}

// The bytes of x moved up by `by` bytes (at most 7), into two words.
constexpr void shift_into(uint64_t x, size_t by, uint64_t* low, uint64_t* high)
{
    *low = x << (8 * by);
    *high = (x >> 1) >> (63 - 8 * by); // x >> (64 - 8 * by), also for by = 0
}

// Tokens shorter than this are laid over an object line as 16 bytes.
constexpr size_t SHORT_TOKEN = 16;

// Writes the Moon name of the n bytes at `at` (1 to 15) as 16 bytes at
// `to`, blanks after it: every _ becomes a blank, and the first byte and
// each byte after a _ lose 0x20 when they are letters a to z.
inline void put_moon_name16_portable(char* to, const unsigned char* at, size_t n)
{
    uint64_t low = load8(at) & bytes_before(n < 8 ? n : 8);
    uint64_t high = n > 8 ? load8(at + 8) & bytes_before(n - 8) : 0;
    uint64_t low_underscores = bytes_equal(low, '_');
    uint64_t high_underscores = bytes_equal(high, '_');
    // Byte 0 and the bytes after a _ (the one after byte 7 is byte 8).
    uint64_t low_capitals = (low_underscores << 8 | 0x80) & bytes_between(low, 'a', 'z');
    uint64_t high_capitals = (high_underscores << 8 | low_underscores >> 56) & bytes_between(high, 'a', 'z');
    low ^= (low_underscores >> 7) * ('_' ^ ' ') ^ (low_capitals >> 7) * ('a' ^ 'A');
    high ^= (high_underscores >> 7) * ('_' ^ ' ') ^ (high_capitals >> 7) * ('a' ^ 'A');
    store8(to, low | (BLANKS & ~bytes_before(n < 8 ? n : 8)));
    store8(to + 8, high | (BLANKS & ~bytes_before(n > 8 ? n - 8 : 0)));
}

// Rows of 16 bytes cut from these give a short name's n bytes (the 16 from
// 16 - n of a row of 0xFF and then 0) and the blanks after it.
constexpr unsigned char NAME_BYTES[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
constexpr unsigned char BLANKS_AFTER[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
};


// The places where a run of 16 or more set bits of x starts; a run that
// reaches bit 63 counts only its bits in x.  Each step keeps the bits that
// start a run twice as long as the step before: of 2, 4, 8 and 16 bits.
constexpr uint64_t runs_of_16(uint64_t x)
{
    x &= x >> 1;
    x &= x >> 2;
    x &= x >> 4;
    return x & x >> 8;
}

// The places of a block's double quotes and of the starts of its words
// of 16 bytes or more: the lines that mode l leaves to the long way.
inline uint64_t quotes_and_long_words(const Masks& masks)
{
    return masks.quotes | runs_of_16(~masks.white);
}

// Words of a line that the deep-sky list drivers look at.
constexpr size_t LINE_WORDS = 7;

// How the masks of a block of lines are scanned: first() is the place of
// the lowest set bit, in the width its instruction gives, so that nothing
// needs widening, and from() the bits of a mask from a place on, moved
// down to bit 0.  A line takes its words from masks that also hold the
// words after it, and takes words past its last one without a test
// (in_line tells them apart later), so a scan may meet an empty mask.
//
// Every processor: a bit scan of an empty mask has no answer, so the word
// masks end in stop bits, places SHORT_LINE to 63, and only lines that end
// before them are taken; a word after a line's last one is a later line's,
// or a stop bit, which is white space too and so a word of no bytes.  The
// bit at 63 (LAST) stands in for a missing feed or quote: too late for any
// line.
struct StopBits {
    static constexpr size_t SHORT_LINE = 64 - LINE_WORDS; // a stop bit for each word taken past a line
    static constexpr uint64_t STOPS = ~uint64_t{0} << SHORT_LINE;
    static constexpr uint64_t LAST = uint64_t{1} << 63;
    static unsigned first(uint64_t x) { return lowest_bit(x); }
    static uint64_t from(uint64_t x, size_t place) { return x >> place; } // place below 64
};
static_assert(64 - StopBits::SHORT_LINE >= LINE_WORDS, "SHORT_LINE: a stop bit for every word a line may take");

// Machines whose bit scan of an empty mask is 64, past every line: x86
// processors with BMI (every one with AVX2; for loops compiled for them)
// and WebAssembly (i64.ctz).  There are no stop bits, and a line may end
// anywhere in its block.
struct EmptyAs64 {
    static constexpr size_t SHORT_LINE = 64;
    static constexpr uint64_t STOPS = 0;
    static constexpr uint64_t LAST = 0;
    // One instruction where the machine gives 64 itself (elsewhere a test
    // and a choice more, which only the scan test pays).
    static size_t first(uint64_t x) { return x != 0 ? lowest_bit(x) : 64; }
    // The shift takes its count modulo 64, as the processors' own do: the
    // 64 of an empty mask's scan gives the whole mask, and a word past the
    // block's end a length below 64, read from the block's start.
    static uint64_t from(uint64_t x, size_t place) { return x >> (place & 63); }
};


// The portable kernel: no instruction that any processor lacks.  Every
// kernel has the same members: its name, its way of scanning masks, the
// classification, the Moon and deep-sky name writers' parts, and enter(),
// which runs a driver compiled for the kernel's instructions.
struct Words {
    static constexpr const char* NAME = "words";
#if defined(__wasm__)
    using Scan = EmptyAs64; // i64.ctz scans an empty mask as 64
#else
    using Scan = StopBits;
#endif
    static Masks classify(const unsigned char* at) { return classify_words(at); }
    static constexpr bool WHITE_BY_CALL = false; // white space from classify()
    static void put_moon_name16(char* to, const unsigned char* at, size_t n) { put_moon_name16_portable(to, at, n); }
    static uint64_t load_tilde_blanks8(const unsigned char* at, size_t n) { return load_tilde_blanks8_words(at, n); }
    static constexpr bool HAS_SHUFFLE = false; // deep-sky names by shifts of words
    static bool runs_here() { return true; }
    // Not inlined, so that a WebAssembly engine runs the driver optimised
    // from one of its first calls on (see take_fast_lines in dsklist.cpp).
    template <class Body, class... Args> [[gnu::noinline]] static auto enter(Body body, Args... args)
    {
        return body(args...);
    }
};

} // namespace scan
