// One method, bytes in: a selector byte (dictionary, parser, text memory)
// and the data, encoded and decoded again; the result must equal the data.
// The method is QEL_FUZZ_METHOD.
#include "archive/MethodCoders.h"
#include "archive/ArchiveSettings.h"
#include "core/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"

#ifndef QEL_FUZZ_METHOD
#error "QEL_FUZZ_METHOD names the method"
#endif

namespace {

// Feeds the encoder exactly the bytes there are. Unlike PackedInStream it never pads with zeros: a
// request for more than is left aborts the run, so an encoder that trusts a wrong length shows at
// once.
class BytesInStream : public TTInStream {
public:
    BytesInStream(const uint8_t* bytes, size_t size) : data(bytes), left(size) {}
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        qelfuzz::Check(size <= left, "an encoder read past its input");
        std::memcpy(buffer, data, size);
        data += size;
        left -= size;
        return size;
    }

private:
    const uint8_t* data;
    size_t left;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte must exist. An input of one byte goes on with length 0, so the empty item
    // is encoded and decoded too.
    if (size < 1) return 0;
    TTNewHandlerGuard guard;
    constexpr uint32_t method = QEL_FUZZ_METHOD;
    const qelfuzz::Selection s = qelfuzz::Select(data[0]);
    ArchiveSettings settings;
    settings.dictionarySizeKb = s.dictionaryKb;
    settings.memorySizeMb = s.memoryMb;
    settings.quick = s.quick;
    settings.maximize = s.maximize;
    const uint8_t* input = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);

    BytesInStream source(input, length);
    qelfuzz::VectorOutStream packed;
    CandidateRing ring;
    EncodeWithMethod(method, source, length, packed, nullptr, ring, settings);

    qelfuzz::PackedInStream packedInput(packed.bytes.data(), packed.bytes.size());
    qelfuzz::VectorOutStream restored;
    qelfuzz::QuietProgress progress;
    // The parameter comes from the settings the encoder used, and the packed size from what it
    // wrote. Nothing here catches an exception, so a decoder that refuses the encoder's own output
    // ends the process.
    DecodeWithMethod(method, MethodParamFor(method, settings), static_cast<uint32_t>(packed.bytes.size()), length,
                     packedInput, restored, progress);
    qelfuzz::Check(restored.bytes.size() == length, "the round trip changed the size");
    // An empty vector may give a null pointer, which must not reach memcmp.
    qelfuzz::Check(length == 0 || std::memcmp(restored.bytes.data(), input, length) == 0,
                   "the round trip changed the data");
    return 0;
}
