// Adding files with several threads. The loop's own thread walks the
// directory and groups the files into tasks; workers compress the tasks
// into memory, and the loop's thread, as the one writer, appends each
// item's header, data and garbling in walk order and prints its line,
// replaying the worker's progress reports, so archive and console are
// byte for byte those of one thread.
//
// A task is a run of files in which every file after the first is shorter
// than CandidateRing::FreshFrom bytes. The LZ parser's candidate ring goes
// from one item to the next, so a short item's code can depend on the items
// before it; an LZ encode of FreshFrom bytes or more overwrites the whole
// ring before it reads any, so a task whose first encode is one does not
// depend on the tasks before it. Each task is coded with a fresh ring of
// its own. A short input reads stale slots only where they cannot change a
// decision (lz/CandidateRing.h), so a fresh ring gives the same bytes; the
// loop does not rely on that alone: a task whose ring was read before it was
// filled (its first file went to a method other than LZ, and a short file
// after it reached LZ) is coded again by the writer with the ring one thread
// would have had there, the one left by the task before it.
//
// A task whose first file is larger than the in-flight limit is compressed
// by the loop's thread itself, straight into the archive, when its turn
// comes; workers meanwhile go on with the tasks after it.
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/AddUpdate.h"
#include "archive/ArchiveWriter.h"
#include "archive/ItemCompression.h"
#include "archive/ItemStreams.h"
#include "archive/ParallelItems.h"
#include "archive/ReportedProgress.h"
#include "archive/StatusText.h"
#include "core/FileWalker.h"
#include "core/Names.h"
#include "core/WorkerPool.h"
#include "lz/CandidateRing.h"
#include "lz/LzWorkspace.h"

namespace {

struct AddItem {
    AddItem(TTFileWalker& walker, TTProgressCallback& console)
        : path(walker.GetPath()),
          source(walker.GetDiskPath()),
          creation(walker.GetCreationTime()),
          lastAccess(walker.GetLastAccessTime()),
          lastWrite(walker.GetLastWriteTime()),
          attributes(walker.GetAttributes() & 0xFF),
          size(walker.GetSize()),
          record(console) {}

    std::string path;    // stored name
    std::string source;  // where the file is read from
    FILETIME creation, lastAccess, lastWrite;
    uint32_t attributes;
    uint32_t size;
    TTProgressRecorder record;
    std::unique_ptr<TTMemoryItemSink> data;
    TTCompressedItem result;
    std::exception_ptr error;
};

struct AddTask {
    explicit AddTask(uint64_t sequence) : ticket(sequence) {}
    uint64_t ticket;
    bool direct = false;
    std::vector<std::unique_ptr<AddItem>> items;
    CandidateRing ring;  // fresh: the task's worker codes with this one
    TTCompletion done;
};

class ParallelAdd {
public:
    ParallelAdd(TTArchiveWriter& to, bool sizes, uint32_t threadCount, const OperationContext& operation,
                TTAddTotals& sums)
        : writer(to), sizeColumns(sizes), threads(threadCount), context(operation), totals(sums),
          console(operation.reporter, kAddProgressStep), budget(kInFlightLimit) {}
    ~ParallelAdd() { Stop(); }

    void Run(TTFileWalker& walker, const std::set<std::string>* only);

private:
    void Launch(std::unique_ptr<AddTask> task);
    void WriteFront();
    void Stop();
    void Code(AddTask& task);
    void CodeHere(AddTask& task);
    void BeginItem(const AddItem& item);
    void EndItem(const AddItem& item);

    TTArchiveWriter& writer;
    bool sizeColumns;  // CreateArchive's lines: file size and packed size
    uint32_t threads;
    const OperationContext& context;
    TTAddTotals& totals;
    TTReportedProgress console;
    TTInFlightBudget budget;
    LzWorkspacePool spaces;  // lent to the workers' tasks
    LzWorkspace ownSpace;    // for the tasks the writer codes itself
    std::unique_ptr<TTWorkerPool> pool;
    std::deque<std::unique_ptr<AddTask>> inFlight;
    // The ring as one thread would have it after the tasks written so far.
    CandidateRing carried;
};

void ParallelAdd::Stop() {
    budget.Cancel();
    pool.reset();
    inFlight.clear();
}

void ParallelAdd::Code(AddTask& task) {
    // The LZ blocks, kept from task to task: one set per running task.
    const LzWorkspacePool::Loan space = spaces.Lend();
    for (auto& item : task.items) {
        try {
            item->data = std::make_unique<TTMemoryItemSink>(budget, task.ticket);
            CompressFile(item->source.c_str(), NamePart(item->path.c_str()), item->size, *item->data, item->record,
                         task.ring, context.settings, item->result, space.Get());
        } catch (const TTJobAbandoned&) {
            break;
        } catch (...) {
            item->error = std::current_exception();
            break;
        }
    }
    task.done.Set();
}

void ParallelAdd::Launch(std::unique_ptr<AddTask> task) {
    task->direct = task->items.front()->size > kInFlightLimit;
    AddTask& t = *task;
    inFlight.push_back(std::move(task));
    if (t.direct) return;
    if (!pool) pool = std::make_unique<TTWorkerPool>(threads);
    pool->Submit([this, &t] { Code(t); });
}

void ParallelAdd::BeginItem(const AddItem& item) {
    writer.BeginItem(item.path.c_str());
    writer.SetCreationTime(item.creation);
    writer.SetLastAccessTime(item.lastAccess);
    writer.SetLastWriteTime(item.lastWrite);
    writer.SetAttributes(item.attributes);
    writer.SetOriginalSize(item.size);
    TTReporter& reporter = context.reporter;
    const std::string text = "Adding " + reporter.Shown(item.path);
    if (sizeColumns) {
        reporter.Print(PaddedText(text, kSizeColumn) + SizeText(item.size));
        totals.sizeTotal += item.size;
    } else {
        reporter.Print(PaddedText(text, kPercentColumn));
    }
}

void ParallelAdd::EndItem(const AddItem& item) {
    TTReporter& reporter = context.reporter;
    const uint32_t packed = writer.GetPackedSize();
    if (sizeColumns) {
        reporter.Print(SizeText(packed));
        totals.packedTotal += packed;
    }
    writer.EndItem();
    reporter.Print(RatioText(packed, item.size) + "\n");
    ++totals.files;
}

void ParallelAdd::CodeHere(AddTask& task) {
    for (auto& item : task.items) {
        BeginItem(*item);
        CompressItem(writer, item->source.c_str(), console, carried, context.settings, &ownSpace);
        EndItem(*item);
    }
}

void ParallelAdd::WriteFront() {
    AddTask& task = *inFlight.front();
    if (task.direct) {
        CodeHere(task);
    } else {
        task.done.Wait();
        if (task.ticket != 0 && task.ring.readUnfilled) {
            // Its fresh ring was not what one thread would have used.
            for (auto& item : task.items) item->data.reset();
            CodeHere(task);
        } else {
            for (auto& item : task.items) {
                BeginItem(*item);
                item->record.ReplayInto(console);
                if (item->error) std::rethrow_exception(item->error);
                {
                    // The item's stream restarts the garble at its first byte.
                    TTItemOutStream output(writer);
                    for (const std::vector<uint8_t>& block : item->data->Blocks())
                        output.Write(block.data(), static_cast<uint32_t>(block.size()));
                }
                writer.SetPackedSize(item->result.packedSize);
                writer.SetDataCrc(item->result.dataCrc);
                writer.SetMethod(item->result.method);
                writer.SetMethodParam(item->result.methodParam);
                item->data.reset();
                EndItem(*item);
            }
            // A ring the task never filled was never touched either (any
            // encode on it would have filled it or read it unfilled), so the
            // carried one stands; the first task's ring is the run's own.
            if (task.ticket == 0 || task.ring.filled) carried = task.ring;
        }
    }
    const uint64_t next = task.ticket + 1;
    inFlight.pop_front();
    budget.SetOldest(next);
}

void ParallelAdd::Run(TTFileWalker& walker, const std::set<std::string>* only) {
    const size_t maxJobs = static_cast<size_t>(threads) * kJobsPerThread;
    uint64_t tickets = 0;
    std::unique_ptr<AddTask> building;
    while (walker.Next() == 0) {
        if (only && only->count(walker.GetPath()) == 0) continue;
        auto item = std::make_unique<AddItem>(walker, console);
        if (building && item->size >= CandidateRing::FreshFrom) Launch(std::move(building));
        if (!building) building = std::make_unique<AddTask>(tickets++);
        building->items.push_back(std::move(item));
        while (inFlight.size() >= maxJobs) WriteFront();
    }
    if (building) Launch(std::move(building));
    while (!inFlight.empty()) WriteFront();
}

}  // namespace

void AddFilesParallel(TTFileWalker& walker, const std::set<std::string>* only, TTArchiveWriter& writer,
                      bool sizeColumns, uint32_t threads, const OperationContext& context, TTAddTotals& totals) {
    ParallelAdd add(writer, sizeColumns, threads, context, totals);
    add.Run(walker, only);
}
