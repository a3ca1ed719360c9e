// Bit-parallel scanning: the input is classified 64 bytes at a time into
// masks, one bit a byte, and lines, words and tokens are then found with bit
// scans, so that finding where they end costs no branch per byte and one
// classification serves every line and word in its block.  Short names are
// rewritten the same way.  Every kernel is tested against the portable
// words and a plain byte loop; doc/scanning.md explains the design.
//
// The kernels, one file each under scan/, share one interface (see
// scan::Words).  This is the one place that chooses among them: at compile
// time, which the target has (SSE2 on x86-64, NEON on 64-bit ARM, SIMD128
// in WebAssembly, the portable words always), and once at start-up, AVX2
// where the processor has it.  -DSKYNOTE_PORTABLE_SCAN builds the words
// alone, -DSKYNOTE_NO_AVX2 leaves AVX2 out.
#pragma once

#include "skynote.h"
#include "scan/words.h"

#if defined(__SSE2__) && !defined(SKYNOTE_PORTABLE_SCAN)
#define SKYNOTE_SSE2_KERNEL 1
#include "scan/sse2.h"
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SKYNOTE_NO_AVX2)
#define SKYNOTE_AVX2_KERNEL 1
#include "scan/avx2.h"
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(SKYNOTE_PORTABLE_SCAN)
#define SKYNOTE_NEON_KERNEL 1
#include "scan/neon.h"
#elif defined(__wasm_simd128__) && !defined(SKYNOTE_PORTABLE_SCAN)
#define SKYNOTE_SIMD128_KERNEL 1
#include "scan/simd128.h"
#endif

#include "scan/walk.h"

#ifdef SKYNOTE_KERNEL_FROM_ENV
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace scan {

enum class Kernel { WORDS, SSE2, AVX2, NEON, SIMD128 };

// The kernels of this build, best last.
constexpr Kernel KERNELS_BUILT[] = {
    Kernel::WORDS,
#ifdef SKYNOTE_SSE2_KERNEL
    Kernel::SSE2,
#endif
#ifdef SKYNOTE_AVX2_KERNEL
    Kernel::AVX2,
#endif
#ifdef SKYNOTE_NEON_KERNEL
    Kernel::NEON,
#endif
#ifdef SKYNOTE_SIMD128_KERNEL
    Kernel::SIMD128,
#endif
};

// body(K{}) for the kernel type K of `kernel` (one of KERNELS_BUILT).
template <class Body> auto for_kernel(Kernel kernel, Body body)
{
    switch (kernel) {
#ifdef SKYNOTE_AVX2_KERNEL
    case Kernel::AVX2:
        return body(Avx2{});
#endif
#ifdef SKYNOTE_SSE2_KERNEL
    case Kernel::SSE2:
        return body(Sse2{});
#endif
#ifdef SKYNOTE_NEON_KERNEL
    case Kernel::NEON:
        return body(Neon{});
#endif
#ifdef SKYNOTE_SIMD128_KERNEL
    case Kernel::SIMD128:
        return body(Simd128{});
#endif
    default:
        return body(Words{});
    }
}

// The same, compiled for the kernel's instructions (K::enter): the
// drivers' entry.
template <class Body> auto with_kernel(Kernel kernel, Body body)
{
    return for_kernel(kernel, [&](auto k) { return decltype(k)::enter([&] { return body(k); }); });
}

inline const char* kernel_name(Kernel kernel)
{
    return for_kernel(kernel, [](auto k) { return decltype(k)::NAME; });
}

inline bool kernel_runs_here(Kernel kernel)
{
    return for_kernel(kernel, [](auto k) { return decltype(k)::runs_here(); });
}

// The fastest kernel that the build has and the processor runs.
inline Kernel best_kernel()
{
    Kernel best = Kernel::WORDS;
    for (Kernel kernel : KERNELS_BUILT) {
        if (kernel_runs_here(kernel))
            best = kernel;
    }
    return best;
}

#ifdef SKYNOTE_KERNEL_FROM_ENV
// Only in the test build (never in the tool, which has no configuration):
// SKYNOTE_KERNEL names the kernel that every case runs with, so that ctest
// runs the whole suite once per kernel.  A kernel that this build lacks is
// a mistake of the test set-up; one that the processor lacks skips (77).
inline Kernel kernel_from_environment()
{
    const char* name = std::getenv("SKYNOTE_KERNEL");
    if (!name || !*name)
        return best_kernel();
    for (Kernel kernel : KERNELS_BUILT) {
        if (std::strcmp(name, kernel_name(kernel)) != 0)
            continue;
        if (kernel_runs_here(kernel))
            return kernel;
        std::fprintf(stderr, "SKIP: kernel %s (not on this processor)\n", name);
        std::exit(77);
    }
    std::fprintf(stderr, "SKYNOTE_KERNEL=%s: no such kernel in this build\n", name);
    std::exit(2);
}
inline Kernel kernel_in_use = kernel_from_environment();
#else
// Chosen once, at start-up.
inline const Kernel kernel_in_use = best_kernel();
#endif

// Runs body(K{}) with the kernel in use.
template <class Body> auto with_kernel_in_use(Body body)
{
    return with_kernel(kernel_in_use, body);
}

// The first byte c in the len bytes at `at`, or null.
inline const void* find_byte(const void* at, unsigned char c, size_t len)
{
#ifdef SKYNOTE_SIMD128_KERNEL
    return find_byte_simd128(at, c, len);
#else
    return std::memchr(at, c, len);
#endif
}

} // namespace scan
