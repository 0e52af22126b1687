#pragma once
// The decoder's output ring: the match history and the buffer in front of the
// output stream at once.
//
// Bytes between flushPos and writePos (going forward around the ring) are
// pending. They are written once fewer than threshold (252) free bytes
// remain, so a copy of up to 252 bytes never overwrites a pending byte, and
// output leaves in blocks of about W - 252 bytes. Written bytes stay in the
// ring, so every distance below coverage stays readable, and no copy reads
// outside the ring (every index is reduced modulo W). A ring of its own
// starts zeroed, so a distance before the start of the data copies zeros; a
// ring from a workspace holds an earlier coder's bytes, which the LZ decoder
// never reads (it reports such a distance as damaged data).
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lz/LzWorkspace.h"
#include "core/Streams.h"
#include "core/Unwinding.h"

class OutputWindow {
public:
    struct CopyResult {
        uint8_t last;         // the last byte copied
        uint8_t afterSource;  // the byte following the copy's source
    };

    // The ring comes from space or is allocated without one.
    OutputWindow(TTOutStream* output, uint32_t ringSize, uint32_t threshold, LzWorkspace* space = nullptr);
    // Writes the pending bytes. Call Finish() first to see a write failure;
    // the destructor swallows failures while an exception unwinds.
    ~OutputWindow() noexcept(false);
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    void Put(uint8_t c) {
        ring[writePos] = c;
        if (++writePos == ringSize) writePos = 0;
        CheckFlush();
    }

    // Copies len (at most threshold) bytes from dist + 1 bytes back, byte by
    // byte, so an overlapping copy repeats bytes (distance 0 repeats the
    // last byte). dist must be below the ring size less 32, as a short copy
    // may write over the 30 oldest bytes, and threshold at least 32.
    CopyResult Copy(uint32_t dist, uint32_t len) {
        uint32_t src = writePos >= dist + 1 ? writePos - dist - 1 : writePos + ringSize - dist - 1;
        uint32_t dst = writePos;
#if defined(__SSE2__)
        // A short copy whose source ends before its destination starts
        // moves as two 16-byte blocks, both read before either is written.
        // The up to 30 bytes written past the copy are free ones (more than
        // threshold are free here), the oldest of the ring, beyond every
        // distance; each is written again before it is read or leaves.
        if (len <= 32 && dist >= 31 && src + 32 <= ringSize && dst + 32 <= ringSize) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ring + src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ring + src + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ring + dst), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ring + dst + 16), b);
            src += len;
            dst += len;
            if (src == ringSize) src = 0;
            if (dst == ringSize) dst = 0;
        } else
#endif
        if (src + len <= ringSize && dst + len <= ringSize) {
            uint8_t* d = ring + dst;
            const uint8_t* s = ring + src;
            for (uint32_t k = 0; k < len; ++k) d[k] = s[k];
            src += len;
            dst += len;
            if (src == ringSize) src = 0;
            if (dst == ringSize) dst = 0;
        } else {
            for (uint32_t k = 0; k < len; ++k) {
                ring[dst] = ring[src];
                if (++src == ringSize) src = 0;
                if (++dst == ringSize) dst = 0;
            }
        }
        writePos = dst;
        const CopyResult r{ring[dst == 0 ? ringSize - 1 : dst - 1], ring[src]};
        CheckFlush();
        return r;
    }

    // Asks the cache for the bytes a short copy from one of the distances
    // nearest .. nearest + count - 1 (count >= 1) reads, a line every 64
    // bytes from the farthest source to 31 past the nearest: the source is
    // known to lie among them well before it is known exactly, and the
    // ring is too large to stay in the nearer caches. Always inlined: GCC
    // takes a function that only prefetches for one without effects and
    // drops calls to it.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline void Prefetch(uint32_t nearest, uint32_t count) const {
#if defined(__SSE2__)
        const uint32_t back = nearest + count;  // the farthest source is back bytes behind writePos
        uint32_t at = writePos >= back ? writePos - back : writePos + ringSize - back;
        for (uint32_t left = count + 31 + 64; left >= 64; left -= 64) {
            _mm_prefetch(reinterpret_cast<const char*>(ring + at), _MM_HINT_T0);
            at += 64;
            if (at >= ringSize) at -= ringSize;
        }
#else
        (void)nearest;
        (void)count;
#endif
    }

    // Writes n pending bytes from flushPos on (two writes when they wrap).
    void Flush(uint32_t n);
    // Writes every pending byte.
    void Finish() { Flush(Pending()); }
    // Finish, from the destructor of an owner: a failure while another
    // exception unwinds is dropped.
    void FinishUnlessUnwinding() {
        unwind.Finish([this] { Finish(); });
    }

    uint32_t Pending() const { return writePos >= flushPos ? writePos - flushPos : writePos + ringSize - flushPos; }

private:
    void CheckFlush() {
        const uint32_t free = flushPos >= writePos ? flushPos - writePos : flushPos + ringSize - writePos;
        if (free <= threshold) Flush(Pending());
    }

    TTOutStream* output;
    uint32_t ringSize;
    uint32_t threshold;
    LzBlock buffer;
    uint8_t* ring;
    uint32_t writePos = 0;
    uint32_t flushPos = 0;
    TTUnwindGuard unwind;
};
