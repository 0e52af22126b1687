#pragma once
// Creating a solid archive: the files of the walk, sorted by extension and
// name, coded as one stream by one encoder, with the method chain's
// fallback applied to the whole stream.
#include <cstdint>
#include <memory>

#include "archive/SolidArchive.h"
#include "archive/SolidCatalog.h"
#include "archive/SolidErrorGuard.h"
#include "archive/Operations.h"
#include "archive/ReportedProgress.h"
#include "core/CrcStreams.h"
#include "core/Streams.h"

class TTSolidCompressor;

// The catalogue's files one after another as one byte stream. As each file
// ends, its CRC goes into the writer's current record and the writer moves
// to the next record. Each file's status line is printed when it is opened.
class TTSolidInStream : public TTInStream {
public:
    TTSolidInStream(const TTSolidCatalog& catalog, TTSolidArchiveWriter& writer, TTSolidCompressor& compressor);
    // Asking for more bytes than the catalogue's files hold together raises
    // a plain TTException.
    uint32_t Read(uint8_t* buffer, uint32_t size) override;

private:
    void OpenNext();

    uint32_t fileSize = 0;  // size of the open file, from the catalogue
    uint32_t filePos = 0;   // bytes of it delivered
    uint32_t fileIndex = 0; // files opened so far
    std::unique_ptr<TTFileCrcInStream> file;  // null between files
    const TTSolidCatalog* catalog;
    TTSolidArchiveWriter* writer;
    TTSolidCompressor* compressor;
};

// Runs the compression of the whole stream, trying the methods of the
// chain in turn until one makes the stream smaller (or the last one ran).
class TTSolidCompressor : public TTReportedProgress {
public:
    TTSolidCompressor(TTSolidArchiveWriter& solidWriter, const TTSolidCatalog& files,
                      const OperationContext& operationContext)
        : TTReportedProgress(operationContext.reporter, 1000),
          writer(&solidWriter),
          catalog(&files),
          context(&operationContext) {}

    const OperationContext& Context() const { return *context; }

    void CompressSolid();
    void Progress(uint32_t done) override {
        // A write that failed while the encoder ran ends the run here.
        if (guard) guard->RaiseFailure();
        Show(done);
    }

private:
    TTSolidArchiveWriter* writer;
    const TTSolidCatalog* catalog;
    const OperationContext* context;
    const TTSolidErrorGuard* guard = nullptr;  // in front of the output while coding
};
