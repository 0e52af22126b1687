#pragma once
// Extracting and testing a solid archive. The whole stream is always
// decoded; a member splitter cuts the decoded bytes back into the members
// in catalogue order, writes the selected ones to files (x, e) or only
// checks them (t), and checks and discards the others. Every member's CRC
// is compared as soon as its last byte has arrived.
#include <cstdint>
#include <memory>
#include <string>

#include "archive/SolidArchive.h"
#include "archive/SolidCatalog.h"
#include "archive/SolidErrorGuard.h"
#include "archive/Operations.h"
#include "archive/ReportedProgress.h"
#include "core/CrcStreams.h"
#include "core/ExtractedFile.h"
#include "core/Streams.h"

// What happens to a member.
enum TTMemberKind : uint32_t {
    kMemberExtractWithPath = 0,
    kMemberExtractFlat = 1,
    kMemberTest = 2,
    kMemberSkip = 3,
};

// The progress callback of the solid expansion, which also runs it.
class TTSolidExtraction : public TTReportedProgress {
public:
    TTSolidExtraction(uint32_t extractMode, TTSolidArchiveReader& solidReader, TTSolidCatalog& members,
                      uint32_t streamSize, const OperationContext& operationContext)
        : TTReportedProgress(operationContext.reporter, 1000),
          context(&operationContext),
          mode(extractMode),
          reader(&solidReader),
          catalog(&members),
          total(streamSize) {}

    const OperationContext& Context() const { return *context; }

    // Decodes the whole stream into a member splitter. 4 when the format
    // version or the method is unknown (before any member is touched), 6 when
    // members were skipped because a link stands in their path, else 0.
    uint32_t ExpandSolid();
    // Builds and runs the stream's decoder from input into output.
    uint32_t DecodeSolid(TTInStream& input, TTOutStream& output);

    void Progress(uint32_t done) override {
        // A member that failed while the decoder ran ends the run here.
        if (guard) guard->RaiseFailure();
        Show(done);
    }

private:
    const OperationContext* context;  // not owned
    uint32_t mode;
    TTSolidArchiveReader* reader;  // not owned
    TTSolidCatalog* catalog;       // not owned
    uint32_t total;  // sum of all member sizes
    const TTSolidErrorGuard* guard = nullptr;  // in front of the splitter while decoding
};

// Cuts the decoded stream into the catalogue's members.
class TTMemberSplitter : public TTOutStream {
public:
    TTMemberSplitter(const TTSolidCatalog& members, TTSolidExtraction& callback, uint32_t extractMode)
        : catalog(&members), operation(&callback), mode(extractMode) {}

    // Raises TTDamagedDataException ("CRC error") for data beyond the last
    // member and for a member whose CRC differs.
    uint32_t Write(const uint8_t* data, uint32_t n) override;
    // Completes the members no byte reached (members of size 0). A member
    // that did not receive all its bytes fails with "CRC error".
    void FinishMembers();

    // The status text of a member of the given kind; for extraction it also
    // decides outputPlace (creating directories and asking before an existing
    // file is replaced) and turns kind into kMemberSkip for a name that may
    // not be written or a file the user keeps.
    std::string PrepareMember(const char* name, uint32_t& kind);

private:
    void StartMember();
    void EndMember();

    uint32_t memberSize = 0;   // size of the current member
    uint32_t written = 0;      // bytes of it received
    uint32_t memberIndex = 0;  // index of the current member
    bool open = false;         // the current member has been started
    uint32_t kind = kMemberSkip;
    std::unique_ptr<TTCrcOutStream> output;  // the current member's destination
    TTExtractedFile* fileOutput = nullptr;    // the same when it is a file
    const TTSolidCatalog* catalog;            // not owned
    TTSolidExtraction* operation;             // not owned
    TTOutputPlace outputPlace;   // where the file goes
    bool replacing = false;      // something stands there, to be replaced
    uint32_t mode;
};
