// The NEON kernel: what every 64-bit ARM processor has.
#pragma once

#include "scan/words.h"

#include <arm_neon.h>

namespace scan {

// Compare results (0xFF or 0 a lane) of 64 bytes as one mask: each lane
// keeps the bit of its place in its half (1 to 128), and three rounds of
// pairwise sums put the bytes of the four registers side by side.
inline uint64_t neon_mask(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
{
    static const uint8_t PLACE[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t place = vld1q_u8(PLACE);
    uint8x16_t ab = vpaddq_u8(vandq_u8(a, place), vandq_u8(b, place));
    uint8x16_t cd = vpaddq_u8(vandq_u8(c, place), vandq_u8(d, place));
    uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

// Four 16-byte compares a class, tab to CR as in the SSE2 kernel.
inline Masks classify_neon(const unsigned char* at)
{
    uint8x16_t white[4], feeds[4], quotes[4];
    for (unsigned k = 0; k < 4; ++k) {
        uint8x16_t x = vld1q_u8(at + 16 * k);
        white[k] = vorrq_u8(vcleq_u8(vsubq_u8(x, vdupq_n_u8(0x09)), vdupq_n_u8(0x04)), vceqq_u8(x, vdupq_n_u8(' ')));
        feeds[k] = vceqq_u8(x, vdupq_n_u8('\n'));
        quotes[k] = vceqq_u8(x, vdupq_n_u8('"'));
    }
    return {neon_mask(white[0], white[1], white[2], white[3]), neon_mask(feeds[0], feeds[1], feeds[2], feeds[3]),
            neon_mask(quotes[0], quotes[1], quotes[2], quotes[3])};
}

// The rest, names included, as the words have it.
struct Neon : Words {
    static constexpr const char* NAME = "neon";
    static Masks classify(const unsigned char* at) { return classify_neon(at); }
};

} // namespace scan
