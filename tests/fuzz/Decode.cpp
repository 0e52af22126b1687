// One method's decoder chain, decode only, from bytes: a selector byte (the
// dictionary or the text memory the item records), three bytes of declared
// size (little-endian; below 128 KB for LZ, which is past the end of the
// output ring of the dictionaries up to 16 KB, and below 64 KB for the
// others) and the packed data. Damage must come
// out as the program's own exceptions, and no chain may hand over more
// bytes than the declared size, or fewer without an error; decoding the same
// input twice gives the same result; and a write failing somewhere in the
// run comes out as the file error it is. The method is QEL_FUZZ_METHOD.
#include <algorithm>
#include <vector>

#include "archive/MethodCoders.h"
#include "core/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"

#ifndef QEL_FUZZ_METHOD
#error "QEL_FUZZ_METHOD names the method"
#endif

namespace {

struct Outcome {
    std::vector<uint8_t> output;
    uint32_t writes = 0;
    bool failed = false;
    bool diskFull = false;
};

Outcome DecodeOnce(const uint8_t* data, size_t size, uint32_t failAt = 0xFFFFFFFFu) {
    constexpr uint32_t method = QEL_FUZZ_METHOD;
    const qelfuzz::Selection s = qelfuzz::Select(data[0]);
    const uint16_t param = IsLzMethod(method) ? s.dictionaryKb : method == 5 ? static_cast<uint16_t>(s.memoryMb) : 0;
    // Kept small: the decoders are slow under the sanitizers, and a few more
    // executions find more than a longer output.
    const uint32_t declared = (data[1] | (data[2] << 8) | (data[3] << 16)) & (IsLzMethod(method) ? 0x1FFFF : 0xFFFF);
    const uint32_t packedSize = static_cast<uint32_t>(size - 4);
    // The store method's packed size is its size.
    const uint32_t unpacked = method == 0 ? packedSize : declared;
    qelfuzz::PackedInStream input(data + 4, packedSize);
    qelfuzz::VectorOutStream output;
    output.failAt = failAt;
    qelfuzz::QuietProgress progress;
    Outcome outcome;
    try {
        DecodeWithMethod(method, param, packedSize, unpacked, input, output, progress);
    } catch (const TTFileException& e) {
        outcome.failed = true;
        outcome.diskFull = e.cause == 13;
    } catch (const TTException&) {
        outcome.failed = true;
    }
    outcome.writes = output.writes;
    qelfuzz::Check(output.bytes.size() <= unpacked, "a decoder handed over more than the declared size");
    // A run that ends without an error has delivered every byte.
    qelfuzz::Check(outcome.failed || output.bytes.size() == unpacked, "a decoder ended short of the declared size");
    outcome.output = std::move(output.bytes);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    TTNewHandlerGuard guard;
    const Outcome first = DecodeOnce(data, size);
    // Nothing a run leaves behind may change the next one.
    const Outcome second = DecodeOnce(data, size);
    qelfuzz::Check(first.failed == second.failed && first.output == second.output,
                   "the same input decoded twice differs");
    // A write failing somewhere in the run: the failure comes out as it is,
    // after exactly the bytes written before it.
    if (first.writes > 0) {
        const uint32_t failAt = data[1] % first.writes;
        const Outcome cut = DecodeOnce(data, size, failAt);
        // (A run that failed itself may meet its own error first: the write
        // failing then is one made while that error unwinds.)
        qelfuzz::Check(cut.diskFull || first.failed, "a failing write did not come out as the file error");
        qelfuzz::Check(cut.writes == failAt, "writes went on after a failing one");
        qelfuzz::Check(cut.output.size() <= first.output.size() &&
                           std::equal(cut.output.begin(), cut.output.end(), first.output.begin()),
                       "the output before a failing write differs");
    }
    return 0;
}
