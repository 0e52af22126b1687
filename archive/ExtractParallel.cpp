// x, e and t on standard archives with several threads. The loop's own
// thread reads the headers and packed data in archive order, settles each
// output file and hands the item to a worker, which decodes it into its file
// (or, for t, a checksum-only sink) and records its progress reports. The
// loop then prints the items' lines in archive order, replaying those
// reports, so the console shows exactly what one thread shows.
//
// Nothing that one thread would not have done may remain after a failure.
// An item goes to a worker ahead of the items before it only when settling
// its output needs no step with lasting effects: its place can be reached
// (every directory of its path exists, no link on the way), nothing stands
// there, and no item in flight has that name. Otherwise (a directory to
// create, an existing file to ask about or replace, a link to warn about)
// the loop first finishes every item before it, and then settles it exactly
// as one thread does. When an item fails, the items after it are
// abandoned: their workers are stopped or waited for, and the files they
// created are removed, since one thread would never have reached them.
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Extraction.h"
#include "archive/ItemExpansion.h"
#include "archive/Operations.h"
#include "archive/ParallelItems.h"
#include "archive/StatusText.h"
#include "core/ExtractedFile.h"
#include "core/WorkerPool.h"
#include "platform/Platform.h"

namespace {

struct ExtractJob {
    ExtractJob(const uint8_t* header, const char* name, TTProgressCallback& console)
        : fields(header, name), record(console) {}

    TTItemFields fields;
    std::string status;
    std::string path;  // the output file; empty when testing
    TTOutputPlace place;
    bool replacing = false;
    std::vector<uint8_t> packed;
    bool direct = false;   // decoded by the loop's thread from the archive when its turn comes
    bool created = false;  // a worker ran for it and made the output file
    TTProgressRecorder record;
    uint32_t outcome = kResultOk;
    std::exception_ptr error;
    TTCompletion done;
};

class ParallelExtraction {
public:
    ParallelExtraction(TTItemReader& source, uint32_t extractMode, uint32_t threadCount,
                       const OperationContext& operation)
        : reader(source), mode(extractMode), context(operation), reporter(operation.reporter),
          console(source, extractMode, operation.reporter), threads(threadCount) {}

    uint32_t Run();

private:
    // Prints the front item's line; returns its outcome (0 when it was Ok)
    // or raises its failure. The items behind a failed one are abandoned.
    uint32_t FinishFront();
    // Finishes every item in flight; a non-zero outcome stops there.
    uint32_t FinishAll();
    void Abandon();
    void Submit(ExtractJob& job);
    void PrintLine(const ExtractJob& job);

    TTItemReader& reader;
    uint32_t mode;
    const OperationContext& context;
    TTReporter& reporter;
    TTStandardExpander console;  // the console's callback, and the decoder of direct items
    uint32_t threads;
    LzWorkspacePool spaces;  // the LZ decoders' blocks, one set per running job
    std::unique_ptr<TTWorkerPool> pool;
    std::deque<std::unique_ptr<ExtractJob>> inFlight;
    std::multiset<std::string> pathsInFlight;
    uint64_t heldBytes = 0;
    uint32_t count = 0, matched = 0, originalSum = 0, packedSum = 0;
};

void ParallelExtraction::Submit(ExtractJob& job) {
    if (!pool) pool = std::make_unique<TTWorkerPool>(threads);
    const uint32_t jobMode = mode;
    pool->Submit([this, &job, jobMode] {
        try {
            TTMemoryItemSource source(job.packed);
            job.created = jobMode != kModeTest;
            const LzWorkspacePool::Loan space = spaces.Lend();
            job.outcome =
                ExpandStoredItem(job.fields, source, jobMode, job.place, job.replacing, job.record, space.Get());
        } catch (...) {
            job.error = std::current_exception();
        }
        job.done.Set();
    });
}

void ParallelExtraction::PrintLine(const ExtractJob& job) {
    reporter.Print(PaddedText(job.status, kSizeColumn) + SizeText(job.fields.GetOriginalSize()) +
                   SizeText(job.fields.GetPackedSize()));
    originalSum += job.fields.GetOriginalSize();
    packedSum += job.fields.GetPackedSize();
}

void ParallelExtraction::Abandon() {
    // Stops the workers: queued items never start, running ones end first.
    pool.reset();
    for (const auto& job : inFlight)
        if (job->created) DeleteFileBelow(job->place.directory.c_str(), job->place.name.c_str());
    inFlight.clear();
    pathsInFlight.clear();
    heldBytes = 0;
}

uint32_t ParallelExtraction::FinishFront() {
    std::unique_ptr<ExtractJob> job = std::move(inFlight.front());
    inFlight.pop_front();
    job->done.Wait();
    heldBytes -= job->packed.size();
    if (!job->path.empty()) pathsInFlight.erase(pathsInFlight.find(job->path));
    PrintLine(*job);
    job->record.ReplayInto(console);
    if (job->error) {
        Abandon();
        std::rethrow_exception(job->error);
    }
    if (job->outcome != kResultOk) {
        Abandon();
        return job->outcome;
    }
    reporter.Print("  Ok\n");
    ++count;
    return kResultOk;
}

uint32_t ParallelExtraction::FinishAll() {
    while (!inFlight.empty()) {
        const uint32_t outcome = FinishFront();
        if (outcome != kResultOk) return outcome;
    }
    return kResultOk;
}

uint32_t ParallelExtraction::Run() {
    const size_t maxJobs = static_cast<size_t>(threads) * kJobsPerThread;
    try {
        for (;;) {
            int next;
            try {
                next = reader.NextMatching();
            } catch (...) {
                // A damaged header after the items in flight: one thread would
                // meet it only after them, and not at all when one fails.
                const uint32_t outcome = FinishAll();
                if (outcome != kResultOk) return outcome;
                throw;
            }
            if (next != 1) break;

            ++matched;
            auto job = std::make_unique<ExtractJob>(reader.GetHeader(), reader.GetName(), console);
            const uint32_t packedSize = reader.GetPackedSize();
            // The first item is decoded straight from the archive as well:
            // nothing is in flight to overlap it with yet, and an archive of
            // one large item then needs no in-memory copy of its packed data
            // (nor a worker), so it decodes in the memory one thread needs.
            job->direct = packedSize > kInFlightLimit || matched == 1;
            if (mode == kModeTest) {
                job->status = "Testing " + reporter.Shown(reader.GetName());
                if (job->direct) {
                    const uint32_t outcome = FinishAll();
                    if (outcome != kResultOk) return outcome;
                }
            } else {
                const std::string source = mode == kModeExtractFlat ? FlatName(reader.GetName()) : reader.GetName();
                TTOutputPlace place = OutputPlaceFor(source, context.settings);
                std::string path = OutputPathFor(source, context.settings);
                const char* refused = RefusedMemberReason(reader.GetName(), source.c_str());
                const bool settled =
                    !refused && !job->direct && pathsInFlight.count(path) == 0 && EntryAt(place) == 0;
                if (!settled) {
                    // Settle it as one thread does, after everything before it.
                    const uint32_t outcome = FinishAll();
                    if (outcome != kResultOk) return outcome;
                    if (!PlaceMember(reader.GetName(), source, context, place, path, job->replacing, job->status))
                        continue;
                } else {
                    job->status = "Extracting " + reporter.Shown(path);
                }
                job->path = path;
                job->place = place;
            }

            if (job->direct) {
                // Too large to hold: decoded here, straight from the archive,
                // with nothing else in flight.
                PrintLine(*job);
                const uint32_t outcome = console.ExpandItem(job->place, job->replacing);
                if (outcome != kResultOk) return outcome;
                reporter.Print("  Ok\n");
                ++count;
                continue;
            }

            while (!inFlight.empty() && (inFlight.size() >= maxJobs || heldBytes + packedSize > kInFlightLimit)) {
                const uint32_t outcome = FinishFront();
                if (outcome != kResultOk) return outcome;
            }
            job->packed.resize(packedSize);
            try {
                // Un-garbled here, from the password's first byte, as the
                // item's input stream would.
                reader.RestartGarble();
                if (packedSize > 0) reader.ReadData(job->packed.data(), packedSize);
            } catch (...) {
                job->error = std::current_exception();
                job->done.Set();
            }
            heldBytes += packedSize;
            if (!job->path.empty()) pathsInFlight.insert(job->path);
            inFlight.push_back(std::move(job));
            if (!inFlight.back()->error) Submit(*inFlight.back());
        }
        const uint32_t outcome = FinishAll();
        if (outcome != kResultOk) return outcome;
    } catch (...) {
        Abandon();
        throw;
    }
    reporter.Print(TotalsStartText(count) + TotalsSizesText(originalSum, packedSum));
    return matched == 0 ? kResultNothingMatched : kResultOk;
}

}  // namespace

uint32_t ExtractStandardParallel(TTItemReader& reader, uint32_t mode, uint32_t threads,
                                 const OperationContext& context) {
    ParallelExtraction extraction(reader, mode, threads, context);
    return extraction.Run();
}
