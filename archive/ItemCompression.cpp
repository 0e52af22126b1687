/*
 * Packs one file into an item by trying methods until the packed data is smaller than the file.
 * CompressItem wraps the archive writer as a data target and hands it to CompressFile, which picks
 * a starting method, runs the encoder over the file and retries along the chain when the result is
 * too big. What was decided comes back in a TTCompressedItem, and CompressItem copies it into the
 * writer's header fields. The candidate ring and the workspace are the caller's and pass through
 * every attempt, the guessing runs included.
 */
#include "archive/ItemCompression.h"

#include "archive/ArchiveWriter.h"
#include "archive/ItemStreams.h"
#include "archive/MethodCoders.h"
#include "archive/ArchiveSettings.h"

// The best count starts at the sample size, so a candidate has to beat storing before it can win.
// For a 4000-byte file with results of 3900, 3900 and 3950 bytes, method 2 wins: the later equal
// count does not replace it.
uint32_t GuessMethod(TTFileCrcInStream& input, uint32_t size, CandidateRing& ring, const ArchiveSettings& settings,
                     LzWorkspace* space) {
    uint32_t n = size < kGuessSampleSize ? size : kGuessSampleSize;
    if (n == 0) return 0;
    uint32_t best = 0;
    uint32_t bestCount = n;
    TTCountingNullOutStream counter;
    for (uint8_t candidate : kGuessCandidates) {
        // The null callback keeps these trial runs out of the progress display.
        EncodeWithMethod(candidate, input, n, counter, nullptr, ring, settings, space);
        if (counter.count < bestCount) {
            best = candidate;
            bestCount = counter.count;
        }
        counter.ResetCount();
        input.Rewind();
    }
    return best;
}

namespace {

// The writer as a target: its data restarts at the item's data start.
class TTWriterTarget : public TTItemDataTarget {
public:
    explicit TTWriterTarget(TTArchiveWriter& to) : writer(to) {}
    void WriteData(const uint8_t* buffer, uint32_t size) override { writer.WriteData(buffer, size); }
    void RestartGarble() override { writer.RestartGarble(); }
    void DiscardItemData() override { writer.RestartItemData(); }

private:
    TTArchiveWriter& writer;
};

}  // namespace

void CompressFile(const char* sourcePath, const char* namePart, uint32_t size, TTItemDataTarget& target,
                  TTProgressCallback& callback, CandidateRing& ring, const ArchiveSettings& settings,
                  TTCompressedItem& result, LzWorkspace* space) {
    const MethodChain& chain = settings.methodChain;
    const uint32_t last = chain.count - 1;

    callback.StartItem(namePart);
    TTItemOutStream output(target);
    const char* name = sourcePath;

    uint32_t method;
    if (settings.guessMethod && size > 0) {
        // The sample has its own stream, closed at the end of this block, so the checksum of the
        // real input below starts untouched.
        TTFileCrcInStream sample(name);
        method = GuessMethod(sample, size, ring, settings, space);
    } else {
        method = chain.methods[0];
    }
    uint32_t index = 0;

    TTFileCrcInStream input(name);
    // Nothing is coded for an empty file: whatever the chain holds, it is recorded as method 0
    // with the checksum of no bytes, and StartItem still gets its EndItem.
    if (size == 0) {
        result.packedSize = 0;
        result.dataCrc = input.GetCrc();
        result.method = 0;
        result.methodParam = 0;
        callback.EndItem(0);
        return;
    }

    for (;;) {
        EncodeWithMethod(method, input, size, output, &callback, ring, settings, space);
        // Strictly smaller wins; the chain's last method stands regardless.
        if (output.GetCount() < size || method == chain.methods[last]) break;
        // A guessed method need not be in the chain, so its failure leads straight to the last
        // entry. With the chain 2, 0 and a guess of 5 that turns 1000 bytes into 1010, the next
        // attempt is method 0.
        index = settings.guessMethod ? last : index + 1;
        if (index > last) break;  // only a chain holding a method twice gets here
        method = chain.methods[index];
        // Undo the attempt: data cut back to the item's start, count and
        // garble position from the beginning, the file read again.
        target.DiscardItemData();
        output.Restart();
        input.Rewind();
    }

    // The count is complete here because EncodeWithMethod destroys its encoder, which writes the
    // closing bytes, before it returns.
    result.packedSize = output.GetCount();
    result.dataCrc = input.GetCrc();
    result.method = static_cast<uint8_t>(method);
    result.methodParam = MethodParamFor(method, settings);
    callback.EndItem(size);
}

void CompressItem(TTArchiveWriter& writer, const char* sourcePath, TTProgressCallback& callback, CandidateRing& ring,
                  const ArchiveSettings& settings, LzWorkspace* space) {
    TTWriterTarget target(writer);
    TTCompressedItem result;
    CompressFile(sourcePath, writer.GetNamePart(), writer.GetOriginalSize(), target, callback, ring, settings,
                 result, space);
    writer.SetPackedSize(result.packedSize);
    writer.SetDataCrc(result.dataCrc);
    writer.SetMethod(result.method);
    writer.SetMethodParam(result.methodParam);
}
