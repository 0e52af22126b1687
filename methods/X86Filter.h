#pragma once
// x86 call filter of method 9. The 32-bit operand of a near call (opcode
// 0xE8) is relative to the next instruction; replacing it by operand +
// (offset of the byte after the operand) turns calls to one routine from
// many places into one repeated absolute target. Instructions are not
// parsed: every 0xE8 followed by four more bytes of the item counts as a
// call, and its four operand bytes are never themselves taken as calls.
// The call byte itself is never changed, so both sides recognise the same
// calls from the unfiltered bytes. Offsets count from the item's first byte.
#include <cstdint>

#include "core/Buffers.h"
#include "core/HeapBuffer.h"
#include "core/Streams.h"

class TTX86InFilter : public TTInStream {
public:
    TTX86InFilter(TTInStream* source, uint32_t itemSize);
    uint32_t Read(uint8_t* buffer, uint32_t n) override;

private:
    uint8_t NextByte();

    uint32_t position = 0;  // item offset of the next byte taken from the reader
    uint32_t size;          // total bytes of the item
    TTInBuffer reader;
    bool pending = false;   // operand bytes are waiting to be delivered
    uint8_t operand[4] = {0, 0, 0, 0};
    uint32_t operandIndex = 0;
};

// Expanding side. Restored bytes are collected in a block and passed on at
// the end of every Write (and whenever the block fills), so nothing but a
// call operand still being gathered is held between Writes; since the item's
// last call ends at least four bytes before its end, nothing is held once all
// size bytes have arrived and destruction writes nothing. (Holding bytes for
// the destructor would leave it no way to report a failing write.)
class TTX86OutFilter : public TTOutStream {
public:
    TTX86OutFilter(TTOutStream* out, uint32_t itemSize);
    ~TTX86OutFilter() override;
    uint32_t Write(const uint8_t* data, uint32_t n) override;

private:
    void PutByte(uint8_t b);
    void Flush();

    uint32_t position = 0;  // item offset of the next byte received
    uint32_t size;
    TTHeapBuffer block;
    uint32_t count = 0;     // restored bytes waiting in block
    TTOutStream* sink;      // not owned
    bool collecting = false;  // operand bytes of a call are being gathered
    uint8_t operand[4] = {0, 0, 0, 0};
    uint32_t operandCount = 0;
};
