#include "lz/InputWindow.h"

InputWindow::InputWindow(TTInStream* in, uint32_t total, uint32_t ahead, uint32_t reach)
    : input(in),
      size(total),
      lookAhead(ahead),
      coverage(reach),
      ringSize(reach + 65536),
      buffer(static_cast<size_t>(reach) + 65536 + ahead),
      data(buffer.Get()),
      lastFull(total > ahead ? total - ahead : 0) {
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
