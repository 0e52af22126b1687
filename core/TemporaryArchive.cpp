#include "core/TemporaryArchive.h"

#include "core/Exceptions.h"
#include "core/ExitCodes.h"
#include "core/Names.h"

TTTemporaryArchive::TTTemporaryArchive(const char* temporary, const char* archive)
    : temporaryName(temporary), archiveName(archive) {
    bool fresh = false;
    handle = ClaimTemporaryFile(temporary, &fresh);
    if (!handle) {
        if (GetLastError() == ERROR_FILE_EXISTS) {
            std::string text = std::string("Can not open ") + archive + "\n" + temporary +
                               " is in the way and is not a file this program may remove";
            throw TTExceptionCodeMessage(ExitCode::cannotCreate, text.c_str());
        }
        throw TTFileException();
    }
    ours = fresh;
    if (ours) SetRemoveOnInterrupt(handle, true);
}

TTTemporaryArchive::~TTTemporaryArchive() { Discard(); }

HANDLE TTTemporaryArchive::OpenForWriter() {
    if (!ours) {
        HANDLE replacement = ReplaceWithNewFile(handle);
        if (!replacement) throw TTFileException();
        handle = replacement;
        ours = true;
        SetRemoveOnInterrupt(handle, true);
    }
    HANDLE copy = DuplicateFileHandle(handle);
    if (!copy) throw TTFileException();
    return copy;
}

void TTTemporaryArchive::Commit() {
    if (!SetFileAccessLike(handle, archiveName.c_str())) throw TTFileException();
    // The temporary file was made in the archive's directory, so the
    // archive's last component names the target there.
    if (!RenameFileByHandle(handle, FlatName(archiveName.c_str()), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw TTFileException();
    ours = false;  // it is the archive now
    Release();
}

void TTTemporaryArchive::Discard() {
    if (!handle) return;
    if (ours) DeleteFileByHandle(handle);
    Release();
}

void TTTemporaryArchive::Release() {
    // The data is either in place and flushed or thrown away: a failure to
    // close the lock's handle loses nothing.
    if (handle && !CloseHandle(handle)) CloseHandle(handle);
    handle = nullptr;
}
