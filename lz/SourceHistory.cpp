#include "lz/SourceHistory.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

SourceHistory::SourceHistory(uint32_t n, LzWorkspace* space)
    : size(n),
      storage(space, LzWorkspace::History, StorageBytes(n)),
      levels(storage.Get()),
      starts(reinterpret_cast<uint64_t*>(storage.Get() + LevelBytes(n))) {
    SetStart(0);
}

void SourceHistory::ClearBits(uint32_t from, uint32_t count) {
    if (count == 0) return;
    const uint32_t last = from + count - 1;
    const uint32_t w0 = from >> 6;
    const uint32_t w1 = last >> 6;
    const uint64_t low = ~uint64_t{0} << (from & 63);
    const uint64_t high = ~uint64_t{0} >> (63 - (last & 63));
    if (w0 == w1) {
        starts[w0] &= ~(low & high);
        return;
    }
    starts[w0] &= ~low;
    for (uint32_t w = w0 + 1; w < w1; ++w) starts[w] = 0;
    starts[w1] &= ~high;
}

void SourceHistory::ClearStarts(uint32_t i, uint32_t count) {
    const uint32_t run = size - i < count ? size - i : count;
    const uint32_t pieces[2][2] = {{i, run}, {0, count - run}};
    for (const auto& piece : pieces) {
        const uint32_t from = piece[0];
        const uint32_t n = piece[1];
        ClearBits(from, n);
        if (n != 0 && from < MirrorBits) {
            const uint32_t end = from + n < MirrorBits ? from + n : MirrorBits;
            ClearBits(from + size, end - from);
        }
    }
}

uint32_t SourceHistory::WeightAt(uint32_t first, uint32_t k, uint32_t len) const {
    const uint32_t i = Behind(first, k);
    if (levels[i] >= len) return 0;
    if (!IsStart(i)) return 1;
    uint32_t j = i;
    for (uint32_t d = 1; d < len; ++d) {
        if (++j == size) j = 0;
        if (IsStart(j)) return 1;
    }
    if (++j == size) j = 0;
    return IsStart(j) ? 6 : 1;
}

uint16_t SourceHistory::Entry(uint32_t index) const {
    uint32_t high = 0;
    if (IsStart(index)) {
        uint32_t j = index;
        for (uint32_t d = 1; d <= MaxLength; ++d) {
            if (++j == size) j = 0;
            if (IsStart(j)) {
                high = d >= 2 ? d : 0;
                break;
            }
        }
    }
    return static_cast<uint16_t>(high * 256 + levels[index]);
}

namespace {

// The 64 bits of x from bit from on, as one word (x must hold the word
// after the one of bit from).
inline uint64_t BitsAt(const uint64_t* x, uint32_t from) {
    const uint32_t w = from >> 6;
    const uint32_t b = from & 63;
    // (y << 1) << (63 - b) is y << (64 - b), and 0 for b = 0.
    return (x[w] >> b) | ((x[w + 1] << 1) << (63 - b));
}

}  // namespace

uint32_t SourceHistory::WeighRun(uint32_t a, uint32_t n, uint32_t len, uint8_t* w) const {
    // Eligibility first: weight 1 where the level is below len.
    const uint8_t* e = levels + a;
#if defined(__SSE2__)
    // The start bits are read after the levels: their cache miss goes
    // first so that both are served at once.
    _mm_prefetch(reinterpret_cast<const char*>(starts + (a >> 6)), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(starts + ((a + n + len) >> 6)), _MM_HINT_T0);
#endif
    uint32_t total = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen levels a step: x < len exactly when min(x, len - 1) == x
    // (unsigned bytes). Summed with psadbw.
    const __m128i below = _mm_set1_epi8(static_cast<char>(len - 1));
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
        const __m128i bytes = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, below), x), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), bytes);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    total = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; i < n; ++i) {
        w[i] = e[i] < len ? 1 : 0;
        total += w[i];
    }

    // Then weight 6 where a match of len bytes began:
    //   six(p) = start(p), start(p + len), no start in p + 1 .. p + len - 1.
    // Pairs of starts len apart are few (about 5 among 200 candidates in
    // text), so they are found a word at a time and only they are checked
    // for a start in between. The start bits are read in whole words from
    // the word of a on, up to bit a + n - 1 + len (through the mirror past
    // the ring end). A bit beyond the current position can only follow the
    // current position's own bit, so it never completes a match there.
    const uint32_t inside = len - 1;
    const uint64_t insideMask = inside < 64 ? (uint64_t{1} << inside) - 1 : ~uint64_t{0};
    const uint32_t words = (n + 63) >> 6;
    const uint64_t lastMask = ~uint64_t{0} >> ((64 - (n & 63)) & 63);
    for (uint32_t k = 0; k < words; ++k) {
        // Bit t: candidates a + 64 k + t.
        const uint32_t at = a + 64 * k;
        uint64_t pairs = BitsAt(starts, at) & BitsAt(starts, at + len);
        if (k + 1 == words) pairs &= lastMask;
        while (pairs != 0) {
            const uint32_t t = at + static_cast<uint32_t>(std::countr_zero(pairs));
            pairs &= pairs - 1;
            uint32_t clear = (BitsAt(starts, t + 1) & insideMask) == 0;
            if (inside > 64) {
                for (uint32_t c = 64; c < inside; c += 64) {
                    const uint32_t left = inside - c;
                    const uint64_t mask = left < 64 ? (uint64_t{1} << left) - 1 : ~uint64_t{0};
                    clear &= (BitsAt(starts, t + 1 + c) & mask) == 0;
                }
            }
            const uint32_t weight = e[t - a] < len;  // w[t - a]
            w[t - a] = static_cast<uint8_t>(weight * (1 + 5 * clear));
            total += weight * 5 * clear;
        }
    }
    return total;
}

namespace {

// The sum of the eight weights of a word (at most 8 * 6 = 48, so no byte of
// the product carries into the top byte).
inline uint32_t ByteSum(uint64_t x) { return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56); }

// The word read from eight weights, with the last weight in the low byte.
inline uint64_t ReversedOnLittleEndian(uint64_t x) {
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
        return __builtin_bswap64(x);
#else
        uint64_t r = 0;
        for (int k = 0; k < 8; ++k) r = (r << 8) | ((x >> (8 * k)) & 0xFF);
        return r;
#endif
    } else {
        return x;
    }
}

}  // namespace

// The walk runs down from w[n - 1], sixteen weights a step while the running
// sum stays at or below t, then eight. In the eight weights that pass t the
// candidate is found without a branch: byte j of the product of the
// reversed word and 0x0101010101010101 is the sum of its first j + 1
// weights (at most 48), and the first of those sums above t - sum is found
// with a byte-wise compare (each byte, with its top bit set, less u + 1
// borrows from no other) and a count of trailing zeros.
uint32_t SourceHistory::Locate(const uint8_t* w, uint32_t n, uint32_t t, uint32_t& cumHigh, uint32_t& weight) {
    uint32_t sum = 0;
    uint32_t i = n;
    while (i >= 16) {
        uint64_t high;
        uint64_t low;
        std::memcpy(&high, w + i - 8, sizeof high);
        std::memcpy(&low, w + i - 16, sizeof low);
        const uint32_t pairSum = ByteSum(high) + ByteSum(low);
        if (sum + pairSum > t) break;
        sum += pairSum;
        i -= 16;
    }
    while (i >= 8) {
        uint64_t block;
        std::memcpy(&block, w + i - 8, sizeof block);
        const uint32_t blockSum = ByteSum(block);
        if (sum + blockSum > t) {
            const uint64_t reversed = ReversedOnLittleEndian(block);  // low byte: w[i - 1]
            const uint64_t prefix = reversed * 0x0101010101010101ull;
            const uint64_t u = t - sum;  // below blockSum, so at most 47
            const uint64_t above = ((prefix | 0x8080808080808080ull) - (u + 1) * 0x0101010101010101ull) & 0x8080808080808080ull;
            const uint32_t j = static_cast<uint32_t>(std::countr_zero(above)) >> 3;
            cumHigh = sum + static_cast<uint32_t>((prefix >> (8 * j)) & 0xFF);
            weight = w[i - 1 - j];
            return n - i + j;
        }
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
