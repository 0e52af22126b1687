#include "archive/MethodCoders.h"

#include "archive/ArchiveSettings.h"
#include "coder/ArithmeticCoder.h"
#include "core/Exceptions.h"
#include "lz/LzDecoder.h"
#include "lz/LzEncoder.h"
#include "lz/LzParameters.h"
#include "methods/BitmapFilter.h"
#include "methods/Method1.h"
#include "methods/PlaneFilter.h"
#include "methods/SoundFilter.h"
#include "methods/Store.h"
#include "methods/TextCoder.h"
#include "methods/TextModel.h"
#include "methods/X86Filter.h"

bool IsKnownMethod(uint32_t method) { return method <= 6 || method == 9; }

bool IsLzMethod(uint32_t method) { return method == 2 || method == 3 || method == 4 || method == 9; }

uint16_t MethodParamFor(uint32_t method, const ArchiveSettings& settings) {
    if (IsLzMethod(method)) return settings.dictionarySizeKb;
    if (method == 5) return static_cast<uint16_t>(settings.memorySizeMb);
    return 0;
}

namespace {

// The LZ modes of the settings for method.
LzModes LzModesFor(uint32_t method, const ArchiveSettings& settings) {
    LzModes modes;
    modes.dictionarySize = settings.dictionarySizeKb;
    modes.quick = settings.quick;
    modes.maximize = settings.maximize;
    modes.methodMinMatch = LzModes::MinMatchFor(method);
    return modes;
}

// Drives an encoder to size: through RunCoder with progress, or straight
// when there is no callback.
void Run(TTEncoder& encoder, uint32_t size, TTProgressCallback* callback) {
    if (callback) {
        RunCoder(encoder, size, *callback);
        return;
    }
    encoder.target = size;
    while (encoder.processed < size) encoder.Code();
}

// The sink under every decoder chain: passes on at most the item's size.
// A chain that hands over more (damaged LZ data whose last match runs past
// the end) is stopped as damaged data once the bytes up to the size are out,
// so no output ever holds more than the item's stored size.
class TTSizeLimitedOutStream : public TTOutStream {
public:
    TTSizeLimitedOutStream(TTOutStream& to, uint32_t size) : sink(&to), left(size) {}
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        if (size <= left) {
            left -= size;
            sink->Write(buffer, size);
            return size;
        }
        const uint32_t n = left;
        left = 0;
        sink->Write(buffer, n);
        throw TTDamagedDataException();
    }

private:
    TTOutStream* sink;  // not owned
    uint32_t left;      // bytes the item still takes
};

}  // namespace

void EncodeWithMethod(uint32_t method, TTInStream& input, uint32_t size, TTOutStream& output,
                      TTProgressCallback* callback, CandidateRing& ring, const ArchiveSettings& settings,
                      LzWorkspace* space) {
    // Each case builds its filters first and the encoder last, so leaving the
    // scope destroys the encoder (closing bytes) before the filters under it.
    switch (method) {
    case 0: {
        TTStoreEncoder encoder(&input, size, &output);
        Run(encoder, size, callback);
        break;
    }
    case 1: {
        TTMethod1Encoder encoder(&input, size, &output);
        Run(encoder, size, callback);
        break;
    }
    case 2: {
        TTLZEncoder encoder(&input, size, &output, LzModesFor(method, settings), ring, space);
        Run(encoder, size, callback);
        break;
    }
    case 3: {
        TTSoundInFilter sound(&input);
        TTLZEncoder encoder(&sound, size, &output, LzModesFor(method, settings), ring, space);
        Run(encoder, size, callback);
        break;
    }
    case 4: {
        TTBitmapInFilter bitmap(&input);
        TTPlaneInFilter planes(&bitmap, size);
        TTLZEncoder encoder(&planes, size, &output, LzModesFor(method, settings), ring, space);
        Run(encoder, size, callback);
        break;
    }
    case 5: {
        TTTextEncoder encoder(&input, size, &output, TextParameters::ForMemory(settings.memorySizeMb));
        Run(encoder, size, callback);
        break;
    }
    case 6: {
        TTSoundInFilter sound(&input);
        TTTextEncoder encoder(&sound, size, &output, TextParameters::ForSound());
        Run(encoder, size, callback);
        break;
    }
    case 9: {
        TTX86InFilter x86(&input, size);
        TTLZEncoder encoder(&x86, size, &output, LzModesFor(method, settings), ring, space);
        Run(encoder, size, callback);
        break;
    }
    default:
        break;  // the method chains hold only the methods above
    }
}

namespace {

// Archive data whose declared size outruns its packed bytes is damaged: a
// decoder stops it this many bytes past its end rather than decode padding
// for minutes.
constexpr uint32_t kOverrunLimit = 16;

}  // namespace

int32_t DecodeWithMethod(uint32_t method, uint16_t methodParam, uint32_t packedSize,
                         uint32_t unpackedSize, TTInStream& input, TTOutStream& sink,
                         TTProgressCallback& callback, bool beginProgress, LzWorkspace* space) {
    if (!IsKnownMethod(method)) return 4;
    TTSizeLimitedOutStream output(sink, unpackedSize);
    // An unknown dictionary size raises "Bad Dict Size" before anything is built.
    if (IsLzMethod(method)) LzTables::For(methodParam);
    // Filters are built from the output inwards and the decoder last; the
    // scope's end destroys the decoder, then each filter from the one nearest
    // the decoder outwards, each passing on what it still holds.
    int32_t result = 0;
    switch (method) {
    case 0: {
        TTStoreDecoder decoder(&output, &input, unpackedSize);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 1: {
        TTMethod1Decoder decoder(&output, &input, packedSize, kOverrunLimit);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 2: {
        TTLZDecoder decoder(&output, &input, packedSize, methodParam, kOverrunLimit, space);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 3: {
        TTSoundOutFilter sound(&output);
        TTLZDecoder decoder(&sound, &input, packedSize, methodParam, kOverrunLimit, space);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 4: {
        TTBitmapOutFilter bitmap(&output);
        TTPlaneOutFilter planes(&bitmap, unpackedSize);
        TTLZDecoder decoder(&planes, &input, packedSize, methodParam, kOverrunLimit, space);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 5: {
        TTTextDecoder decoder(&output, &input, packedSize, TextParameters::ForMemory(methodParam), kOverrunLimit);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 6: {
        TTSoundOutFilter sound(&output);
        TTTextDecoder decoder(&sound, &input, packedSize, TextParameters::ForSound(), kOverrunLimit);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    case 9: {
        TTX86OutFilter x86(&output, unpackedSize);
        TTLZDecoder decoder(&x86, &input, packedSize, methodParam, kOverrunLimit, space);
        result = RunCoder(decoder, unpackedSize, callback, beginProgress);
        break;
    }
    }
    return result;
}
