#include "archive/ItemCompression.h"

#include "archive/ArchiveWriter.h"
#include "archive/ItemStreams.h"
#include "archive/MethodCoders.h"
#include "archive/ArchiveSettings.h"

uint32_t GuessMethod(TTFileCrcInStream& input, uint32_t size, CandidateRing& ring, const ArchiveSettings& settings) {
    uint32_t n = size < kGuessSampleSize ? size : kGuessSampleSize;
    if (n == 0) return 0;
    uint32_t best = 0;
    uint32_t bestCount = n;
    TTCountingNullOutStream counter;
    for (uint8_t candidate : kGuessCandidates) {
        EncodeWithMethod(candidate, input, n, counter, nullptr, ring, settings);
        if (counter.count < bestCount) {
            best = candidate;
            bestCount = counter.count;
        }
        counter.ResetCount();
        input.Rewind();
    }
    return best;
}

void CompressItem(TTArchiveWriter& writer, const char* sourcePath, TTProgressCallback& callback, CandidateRing& ring,
                  const ArchiveSettings& settings) {
    const MethodChain& chain = settings.methodChain;
    const uint32_t last = chain.count - 1;

    callback.StartItem(writer.GetNamePart());
    TTItemOutStream output(writer);
    const uint32_t size = writer.GetOriginalSize();
    const char* name = sourcePath;

    uint32_t method;
    if (settings.guessMethod && size > 0) {
        TTFileCrcInStream sample(name);
        method = GuessMethod(sample, size, ring, settings);
    } else {
        method = chain.methods[0];
    }
    uint32_t index = 0;

    TTFileCrcInStream input(name);
    if (size == 0) {
        writer.SetPackedSize(0);
        writer.SetDataCrc(input.GetCrc());
        writer.SetMethod(0);
        writer.SetMethodParam(0);
        callback.EndItem(0);
        return;
    }

    for (;;) {
        EncodeWithMethod(method, input, size, output, &callback, ring, settings);
        // Strictly smaller wins; the chain's last method stands regardless.
        if (output.GetCount() < size || method == chain.methods[last]) break;
        index = settings.guessMethod ? last : index + 1;
        if (index > last) break;  // only a chain holding a method twice gets here
        method = chain.methods[index];
        // Undo the attempt: data cut back to the item's start, count and
        // garble position from the beginning, the file read again.
        writer.RestartItemData();
        output.Restart();
        input.Rewind();
    }

    writer.SetPackedSize(output.GetCount());
    writer.SetDataCrc(input.GetCrc());
    writer.SetMethod(static_cast<uint8_t>(method));
    writer.SetMethodParam(MethodParamFor(method, settings));
    callback.EndItem(size);
}
