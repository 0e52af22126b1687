#pragma once
// Bases of every method's encoder and decoder, the progress interface and the
// stepping loop that drives them.
#include <cstdint>

// Encoders write their closing bytes and decoders the output they still hold
// when destroyed, so destructors may raise the stream's exception.
class TTEncoder {
public:
    virtual ~TTEncoder() noexcept(false) = default;
    // Advances processed to at least target, or to the end of the data.
    virtual void Code() = 0;
    uint32_t processed = 0;  // uncompressed bytes consumed so far
    uint32_t target = 0;     // raised by the driver
};

class TTDecoder {
public:
    virtual ~TTDecoder() noexcept(false) = default;
    // Advances processed to at least target, or to the end of the data.
    virtual void Code() = 0;
    // Writes the output still held, once the last Code() has run. A failing
    // write comes out here as the stream's exception; the destructor writes
    // only what a decoder driven without Finish still holds.
    virtual void Finish() {}
    uint32_t processed = 0;  // uncompressed bytes produced so far
    uint32_t target = 0;     // raised by the driver
};

class TTProgressCallback {
public:
    virtual ~TTProgressCallback() = default;
    virtual void StartItem(const char* name) = 0;
    virtual void BeginProgress(uint32_t total) = 0;
    virtual void Progress(uint32_t done) = 0;
    virtual void EndItem(uint32_t size) = 0;
    virtual uint32_t ProgressStep(uint32_t total) = 0;
};

// Runs coder in steps of callback->ProgressStep(total) until total bytes are
// done. beginProgress false leaves out the BeginProgress call (the solid
// expansion has made it already). A decoder is finished (Finish) after its
// last step, so every decoded byte has reached the output when the call
// returns. Returns 0.
int32_t RunCoder(TTEncoder& coder, uint32_t total, TTProgressCallback& callback, bool beginProgress = true);
int32_t RunCoder(TTDecoder& coder, uint32_t total, TTProgressCallback& callback, bool beginProgress = true);
