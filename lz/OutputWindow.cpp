/*
 * Drains pending ring bytes to the output stream, the last of them at destruction.
 */
#include "lz/OutputWindow.h"

OutputWindow::OutputWindow(TTOutStream* out, uint32_t size, uint32_t limit, LzWorkspace* space)
    : output(out), ringSize(size), threshold(limit), buffer(space, LzWorkspace::OutputRing, size), ring(buffer.Get()) {}

OutputWindow::~OutputWindow() noexcept(false) { FinishUnlessUnwinding(); }

void OutputWindow::Flush(uint32_t n) {
    if (n == 0) return;
    // With ring size 100, flushPos 90 and n 25, this writes 10 bytes, then 15 from index 0.
    if (ringSize - flushPos < n && flushPos != 0) {
        const uint32_t first = ringSize - flushPos;
        output->Write(ring + flushPos, first);
        output->Write(ring, n - first);
    } else {
        output->Write(ring + flushPos, n);
    }
    // Advances last, so a throwing write leaves all n bytes pending.
    flushPos = (flushPos + n) % ringSize;
}
