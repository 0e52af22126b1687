#pragma once
// A file written by extraction, on a file system that others share: it is
// created below the output directory without following any link on the
// way, never written through whatever stands at its name, and never put in
// the place of an existing file before its data has proved good.
#include <cstdint>
#include <string>

#include "core/CrcStreams.h"
#include "core/Files.h"

// Where an extracted file goes.
struct TTOutputPlace {
    std::string directory;  // the output directory as the user named it ("" for the current one)
    std::string name;       // the name below it, '\' or '/' separated
};

// What stands at the place: 1 something (a file, a directory, a link, even a
// dangling one), 0 nothing, -1 the place cannot be reached, the last error
// telling why (ERROR_STOPPED_ON_SYMLINK for a link in the path).
int EntryAt(const TTOutputPlace& place);

class TTExtractedFile : public TTCrcOutStream {
public:
    // With replacing (something stands at the place and the user agreed to
    // replace it) the data goes to a private scratch file in the same
    // directory and the old entry stays until Finish; otherwise the file is
    // created new at the place, and fails (ERROR_FILE_EXISTS) if anything
    // stands there by then. Either file is removed if the run is
    // interrupted before Finish. Raises TTFileException.
    TTExtractedFile(const TTOutputPlace& place, bool replacing);
    // Without Finish (the extraction failed): a scratch file is removed and
    // the old entry stays; a new file stays as far as it was written.
    ~TTExtractedFile() override;

    // Times in local time as archives store them, set on the open file.
    bool SetTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite) {
        return file.SetTimes(creation, lastAccess, lastWrite);
    }

    // Completes the file. When the data is good, or nothing stood at the
    // place before (the damaged output is then kept, for recovery), it gets
    // the attributes (on the open file) and its place: a scratch file is
    // flushed to the device and renamed over the old entry in one step.
    // When the data is bad and an old entry stood there, the scratch file is
    // removed and the old entry stays as it was. Every failure (flush,
    // rename, close) raises TTFileException, as a failed write does.
    void Finish(bool dataGood, uint32_t attributes);

protected:
    uint32_t WriteRaw(const uint8_t* buffer, uint32_t size) override;

private:
    TTOutFile file;
    std::string lastName;  // the place's last component
    bool scratch;          // writing beside an old entry that stays until Finish
    bool finished = false;
};
