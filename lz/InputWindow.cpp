#include "lz/InputWindow.h"

#include <cstring>

#include "lz/LzParameters.h"

namespace {

// Bytes past the end of a short input that are cleared in a reused block,
// so that they read as in a fresh one: more than any key or match reaches
// beyond the last byte, plus a word of the comparing loops.
constexpr uint32_t kClearedTail = 2 * 252 + 16;

}  // namespace

InputWindow::InputWindow(TTInStream* in, uint32_t total, uint32_t ahead, uint32_t reach, LzWorkspace* space)
    : input(in),
      size(total),
      lookAhead(ahead),
      coverage(reach),
      ringSize(reach + LzParameters::WindowMargin),
      buffer(space, LzWorkspace::InputRing, static_cast<size_t>(reach) + LzParameters::WindowMargin + ahead),
      data(buffer.Get()),
      lastFull(total > ahead ? total - ahead : 0) {
    const size_t bytes = static_cast<size_t>(ringSize) + lookAhead;
    if (buffer.Shared() && size < bytes) {
        const size_t end = size + static_cast<size_t>(kClearedTail) < bytes ? size + kClearedTail : bytes;
        std::memset(data + size, 0, end - size);
        // The mirror tail repeats ring bytes 0 .. lookAhead - 1, zero too
        // where the input does not reach.
        if (size < lookAhead) std::memset(data + ringSize + size, 0, lookAhead - size);
    }
    Fill(ringSize);
}

void InputWindow::Fill(uint32_t n) {
    if (n == 0) return;
    if (n > size - readTotal) n = size - readTotal;
    if (n == 0) return;
    uint32_t scan;
    if (ringSize - fillPos >= n) {
        input->Read(data + fillPos, n);
        scan = fillPos;
        fillPos += n;
    } else {
        const uint32_t first = ringSize - fillPos;
        if (first > 0) input->Read(data + fillPos, first);
        fillPos = n - first;
        input->Read(data, fillPos);
        scan = 0;
    }
    // Keep the mirror tail equal to the start of the ring.
    for (uint32_t i = scan; i < lookAhead && i < fillPos; ++i) data[ringSize + i] = data[i];
    readTotal += n;
}

void InputWindow::Refill() {
    // Everything from keep on is still needed: the dictionary reach behind
    // cur plus a margin of 1000 bytes.
    const uint32_t keep = (ringSize + cur - coverage - 1000) % ringSize;
    Fill((ringSize + keep - fillPos) % ringSize);
}
