#pragma once
// Coders write the output they still hold from their destructors, and a
// destructor cannot pass an exception on: raised there, it would end the
// process. A solid stream's sinks do raise (a member's CRC differs, a file
// cannot be created, the disk is full), so they sit behind this guard. It
// keeps the first failure and drops everything written after it; the code
// that drives the coder raises the failure again at its next step, or once
// the coder is gone.
#include <cstdint>
#include <exception>

#include "core/Streams.h"

class TTSolidErrorGuard : public TTOutStream {
public:
    explicit TTSolidErrorGuard(TTOutStream& sink) : target(&sink) {}

    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        if (failure) return size;
        try {
            target->Write(buffer, size);
        } catch (...) {
            failure = std::current_exception();
        }
        return size;
    }

    // Raises the kept failure, if any.
    void RaiseFailure() const {
        if (failure) std::rethrow_exception(failure);
    }

private:
    TTOutStream* target;  // not owned
    std::exception_ptr failure;
};

// Publishes a guard to the progress callback for one coder run and takes it
// back when the run ends, also when an exception passes.
class TTSolidGuardScope {
public:
    TTSolidGuardScope(const TTSolidErrorGuard*& published, const TTSolidErrorGuard& guard) : slot(&published) {
        published = &guard;
    }
    ~TTSolidGuardScope() { *slot = nullptr; }
    TTSolidGuardScope(const TTSolidGuardScope&) = delete;
    TTSolidGuardScope& operator=(const TTSolidGuardScope&) = delete;

private:
    const TTSolidErrorGuard** slot;
};
