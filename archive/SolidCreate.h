#pragma once
// Creating a solid archive: the files of the walk, sorted by extension and
// name, coded as one stream by one encoder, with the method chain's
// fallback applied to the whole stream.
#include <cstdint>
#include <memory>

#include "archive/SolidArchive.h"
#include "archive/SolidCatalog.h"
#include "archive/SolidErrorGuard.h"
#include "cli/Console.h"
#include "coder/Coding.h"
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
class TTSolidCompressor : public TTProgressCallback {
public:
    TTSolidCompressor(TTSolidArchiveWriter& solidWriter, const TTSolidCatalog& files)
        : writer(&solidWriter), catalog(&files) {}

    void CompressSolid();
    void ReportProgress(uint32_t done) {
        lastDone = done;
        indicator.Show(done);
    }
    // Shows the stream's percentage again after a new status line.
    void ShowProgress() { indicator.Show(lastDone); }

    void StartItem(const char*) override {}
    void BeginProgress(uint32_t total) override { indicator.SetTotal(total); }
    void Progress(uint32_t done) override {
        // A write that failed while the encoder ran ends the run here.
        if (guard) guard->RaiseFailure();
        ReportProgress(done);
    }
    void EndItem(uint32_t) override {}
    uint32_t ProgressStep(uint32_t total) override { return total / 100 > 1000 ? total / 100 : 1000; }

private:
    TTSolidArchiveWriter* writer;
    const TTSolidCatalog* catalog;
    TTProgressIndicator indicator;
    uint32_t lastDone = 0;
    const TTSolidErrorGuard* guard = nullptr;  // in front of the output while coding
};
