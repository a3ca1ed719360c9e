// Checks every classification kernel that this build has against a plain
// byte loop: every byte value at every place of a block, on random bytes
// around it, and the windows that join two blocks at every offset.  A
// plain program, so that it runs wherever the tool runs: natively, under
// qemu, wine and node.
#include "scan.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

std::mt19937 random_bytes(20261209);
int failures = 0;

unsigned char any_byte()
{
    static const char COMMON[] = " \n\t\r\v\f\"~_%#";
    unsigned pick = random_bytes() % 32;
    return pick < sizeof COMMON - 1 ? static_cast<unsigned char>(COMMON[pick]) : static_cast<unsigned char>(random_bytes());
}

// The masks of the 64 bytes at `at`, a byte at a time.
scan::Masks byte_loop(const unsigned char* at)
{
    scan::Masks masks = {0, 0, 0};
    for (unsigned i = 0; i < 64; ++i) {
        bool white = at[i] == ' ' || (at[i] >= '\t' && at[i] <= '\r');
        masks.white |= uint64_t{white} << i;
        masks.feeds |= uint64_t{at[i] == '\n'} << i;
        masks.quotes |= uint64_t{at[i] == '"'} << i;
    }
    return masks;
}

bool same(const scan::Masks& a, const scan::Masks& b)
{
    return a.white == b.white && a.feeds == b.feeds && a.quotes == b.quotes;
}

void check_kernel(const char* name, scan::Masks (*kernel)(const unsigned char*))
{
    unsigned char block[64];
    for (int value = 0; value < 256; ++value) {
        for (unsigned place = 0; place < 64; ++place) {
            for (unsigned char& byte : block)
                byte = any_byte();
            block[place] = static_cast<unsigned char>(value);
            if (!same(kernel(block), byte_loop(block)) && failures++ < 10)
                std::printf("FAIL: kernel %s, byte %d at %u\n", name, value, place);
        }
    }
    std::printf("kernel %s: every byte value at every place\n", name);
}

// Walks a buffer with windows at random places, forwards and anew.
template <class K> void check_windows()
{
    unsigned char buffer[512 + 128];
    for (int round = 0; round < 2000; ++round) {
        for (unsigned char& byte : buffer)
            byte = any_byte();
        scan::Blocks blocks = {nullptr, 0, 0};
        for (size_t at = random_bytes() % 64; at < 512; at += random_bytes() % 70) {
            if (random_bytes() % 16 == 0)
                blocks.base = nullptr;
            if (scan::window<K>(&blocks, buffer + at) != byte_loop(buffer + at).white && failures++ < 10)
                std::printf("FAIL: window at %zu, round %d\n", at, round);
        }
    }
    std::printf("windows: kernel %s\n", K::NAME);
}

// The search for one byte against a byte loop: at every place of every
// length up to 150 (and missing), the byte value turning with the place,
// with the same byte just past the end, which must not be found.
void check_find_byte()
{
    unsigned char buffer[151];
    unsigned value = 0;
    for (size_t len = 0; len < 151; ++len) {
        for (size_t place = 0; place <= len; ++place) {
            unsigned char c = static_cast<unsigned char>(value++);
            for (unsigned char& byte : buffer) {
                byte = random_bytes() % 2 ? static_cast<unsigned char>(c + 1) : any_byte();
                byte = byte == c ? static_cast<unsigned char>(c ^ 0x80) : byte;
            }
            buffer[len] = c;
            if (place < len)
                buffer[place] = c;
            const void* want = place < len ? buffer + place : nullptr;
            if (scan::find_byte(buffer, c, len) != want && failures++ < 10)
                std::printf("FAIL: find_byte of %u at %zu in %zu bytes\n", c, place, len);
        }
    }
    std::printf("find_byte: at every place of every length up to 150\n");
}

// A kernel's Moon names against the portable words, which the unit tests
// check against the plain transformation.
template <class K> void check_moon_names()
{
    unsigned char buffer[16 + 16];
    for (int round = 0; round < 20000; ++round) {
        size_t n = 1 + random_bytes() % 15;
        for (unsigned char& byte : buffer)
            byte = any_byte() == '%' ? static_cast<unsigned char>('a' + random_bytes() % 26) : any_byte();
        char want[16], got[16];
        scan::put_moon_name16_portable(want, buffer, n);
        K::put_moon_name16(got, buffer, n);
        if (std::memcmp(want, got, 16) != 0 && failures++ < 10)
            std::printf("FAIL: moon name of %zu bytes, round %d\n", n, round);
    }
    std::printf("moon names: kernel %s as the portable words\n", K::NAME);
}

// The kernel's parts of a deep-sky name against a byte loop, every byte
// value at every place: the token's first 1 to 8 bytes with each ~ a
// blank, and, where the kernel has a byte shuffle, 16 bytes picked from
// the token (0x80 picks none) with the fill laid over them, ~ a blank.
template <class K> void check_deep_sky_parts()
{
    alignas(16) unsigned char token[16 + 16];
    alignas(16) unsigned char picks[16];
    alignas(16) unsigned char fill[16];
    for (int value = 0; value < 256; ++value) {
        for (unsigned place = 0; place < 16; ++place) {
            for (unsigned char& byte : token)
                byte = any_byte();
            token[place] = static_cast<unsigned char>(value);
            size_t n = 1 + random_bytes() % 8;
            uint64_t want = 0;
            for (size_t i = 0; i < n; ++i)
                want |= uint64_t{token[i] == '~' ? static_cast<unsigned char>(' ') : token[i]} << (8 * i);
            if (K::load_tilde_blanks8(token, n) != want && failures++ < 10)
                std::printf("FAIL: kernel %s, ~ as blanks, byte %d at %u of %zu\n", K::NAME, value, place, n);
            if constexpr (K::HAS_SHUFFLE) {
                unsigned char expected[16];
                for (unsigned i = 0; i < 16; ++i) {
                    picks[i] = random_bytes() % 3 == 0 ? 0x80 : static_cast<unsigned char>(random_bytes() % 16);
                    fill[i] = picks[i] == 0x80 ? static_cast<unsigned char>(any_byte() == '~' ? ' ' : 'N') : 0;
                    unsigned char byte = static_cast<unsigned char>((picks[i] < 16 ? token[picks[i]] : 0) | fill[i]);
                    expected[i] = byte == '~' ? ' ' : byte;
                }
                char got[16];
                K::put_picked16(got, token, picks, fill);
                if (std::memcmp(got, expected, 16) != 0 && failures++ < 10)
                    std::printf("FAIL: kernel %s, picked name, byte %d at %u\n", K::NAME, value, place);
            }
        }
    }
    std::printf("deep-sky name parts: kernel %s, every byte value at every place\n", K::NAME);
}

} // namespace

int main()
{
    for (scan::Kernel kernel : scan::KERNELS_BUILT) {
        if (!scan::kernel_runs_here(kernel)) {
            std::printf("SKIP: kernel %s (not on this processor)\n", scan::kernel_name(kernel));
            continue;
        }
        scan::with_kernel(kernel, [](auto k) {
            using K = decltype(k);
            check_kernel(K::NAME, K::classify);
            check_windows<K>();
            check_moon_names<K>();
            check_deep_sky_parts<K>();
            return 0;
        });
    }
    check_find_byte();
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
