/*
 * Allocates one byte for size zero, since calloc(0) may return null without failing.
 */
#include "core/HeapBuffer.h"

#include <cstdlib>

#include "core/Exceptions.h"

TTHeapBuffer::TTHeapBuffer(size_t size) : data(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1))) {
    if (!data) throw TTMemoryException();
}

TTHeapBuffer::~TTHeapBuffer() { std::free(data); }
