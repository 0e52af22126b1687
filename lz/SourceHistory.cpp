#include "lz/SourceHistory.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

SourceHistory::SourceHistory(uint32_t n, LzWorkspace* space)
    : size(n),
      storage(space, LzWorkspace::History, static_cast<size_t>(n) * sizeof(uint16_t)),
      entries(reinterpret_cast<uint16_t*>(storage.Get())) {}

// The weight sums are the inner loop of every offset; let GCC vectorise them
// at -O2 as well (other compilers do so by default).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
uint32_t SourceHistory::SumWeights(const uint16_t* e, uint32_t n, uint32_t len) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += WeightOf(e[i], len);
    return total;
}

uint32_t SourceHistory::WeighRun(const uint16_t* e, uint32_t n, uint32_t len, uint8_t* w) {
    uint32_t total = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen entries a step in 16-bit lanes: eligible where the low byte is
    // below len (both below 256, so the signed compare is exact), 6 instead
    // of 1 where the high byte equals len; packed to bytes, and summed with
    // psadbw.
    const __m128i length = _mm_set1_epi16(static_cast<short>(len));
    const __m128i lowMask = _mm_set1_epi16(0xFF);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i five = _mm_set1_epi16(5);
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i + 8));
        const __m128i wa = _mm_and_si128(_mm_cmpgt_epi16(length, _mm_and_si128(a, lowMask)),
                                         _mm_add_epi16(one, _mm_and_si128(_mm_cmpeq_epi16(_mm_srli_epi16(a, 8), length), five)));
        const __m128i wb = _mm_and_si128(_mm_cmpgt_epi16(length, _mm_and_si128(b, lowMask)),
                                         _mm_add_epi16(one, _mm_and_si128(_mm_cmpeq_epi16(_mm_srli_epi16(b, 8), length), five)));
        const __m128i bytes = _mm_packus_epi16(wa, wb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), bytes);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    total = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; i < n; ++i) {
        w[i] = WeightOf(e[i], len);
        total += w[i];
    }
    return total;
}

// The walk runs down from w[n - 1]. Eight weights at a time are summed in one
// word (at most 8 * 6 = 48, so no byte of the product carries into the top
// byte), and a block whose sum leaves the running sum at or below t is
// skipped whole; the block that passes t is walked one weight at a time.
uint32_t SourceHistory::Locate(const uint8_t* w, uint32_t n, uint32_t t, uint32_t& cumHigh, uint32_t& weight) {
    uint32_t sum = 0;
    uint32_t i = n;
    while (i >= 8) {
        uint64_t block;
        std::memcpy(&block, w + i - 8, sizeof block);
        const uint32_t blockSum = static_cast<uint32_t>((block * 0x0101010101010101ull) >> 56);
        if (sum + blockSum > t) break;
        sum += blockSum;
        i -= 8;
    }
    while (i > 0) {
        --i;
        sum += w[i];
        if (sum > t) {
            cumHigh = sum;
            weight = w[i];
            return n - 1 - i;
        }
    }
    cumHigh = sum;  // only when t is out of range: the last candidate
    weight = n > 0 ? w[0] : 0;
    return n - 1;
}
