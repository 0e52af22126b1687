#pragma once
// The temporary archive beside the archive a command writes. It is claimed
// before the command decides anything (whether the archive exists, whether
// it may be updated), and it stays locked until the command ends, so it is
// also the lock that serialises runs on one archive: a second run on the
// same archive fails at once with "sharingViolation" rather than both
// writing and one losing its work. It is private to the user (mode 0600)
// until it replaces the archive, and it is removed if the run is
// interrupted.
#include <string>

#include "platform/Platform.h"

class TTTemporaryArchive {
public:
    // Claims temporaryName. A leftover of a run that ended abnormally (a
    // file of this user that no live run holds) is taken over. Raises
    // TTFileException "sharingViolation" while another run holds the name,
    // and TTExceptionCodeMessage(ExitCode::cannotCreate, ...) when something
    // that is not ours to remove stands there (a link, a directory, another
    // user's file), which is then left untouched.
    TTTemporaryArchive(const char* temporaryName, const char* archiveName);
    // Discard().
    ~TTTemporaryArchive();
    TTTemporaryArchive(const TTTemporaryArchive&) = delete;
    TTTemporaryArchive& operator=(const TTTemporaryArchive&) = delete;

    // A handle on the empty temporary file for the archive writer (it shares
    // the lock; the writer closes it). A leftover is replaced by a new file
    // only now, so a command refused before this point leaves it as it was.
    HANDLE OpenForWriter();
    // Puts the completed file (its writer closed) in the archive's place:
    // the old archive's permissions (or a new file's default), then one
    // atomic rename after the data has reached the device. Raises on
    // failure, leaving the old archive as it was.
    void Commit();
    // Removes the temporary file if this run made it; a leftover stays.
    void Discard();

    const std::string& Name() const { return temporaryName; }

private:
    void Release();

    HANDLE handle = nullptr;
    bool ours = false;  // the file under the name is this run's own
    std::string temporaryName;
    std::string archiveName;
};
