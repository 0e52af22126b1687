#include "core/ExtractedFile.h"

#include "core/Exceptions.h"
#include "core/Names.h"
#include "platform/Platform.h"

int EntryAt(const TTOutputPlace& place) { return EntryBelow(place.directory.c_str(), place.name.c_str()); }

TTExtractedFile::TTExtractedFile(const TTOutputPlace& place, bool replacing)
    : lastName(FlatName(place.name.c_str())), scratch(replacing) {
    if (scratch)
        file.CreateScratchBelow(place.directory.c_str(), place.name.c_str());
    else
        file.CreateBelow(place.directory.c_str(), place.name.c_str());
    file.RemoveOnInterrupt(true);
}

TTExtractedFile::~TTExtractedFile() {
    if (finished) return;
    if (scratch) file.Delete();
    file.RemoveOnInterrupt(false);
}

uint32_t TTExtractedFile::WriteRaw(const uint8_t* buffer, uint32_t size) { return file.Write(buffer, size); }

void TTExtractedFile::Finish(bool dataGood, uint32_t attributes) {
    if (scratch && !dataGood) {
        file.Delete();
        finished = true;
        file.CloseChecked();
        return;
    }
    if (scratch) {
        // Made private; it gets the permissions any new file gets, like the
        // file it replaces got when it was extracted.
        if (!SetFileAccessLike(file.Handle(), nullptr)) throw TTFileException();
    }
    file.SetAttributes(attributes);
    if (scratch) {
        // The rename also ends the removal on interrupt.
        file.RenameReplacing(lastName.c_str());
        scratch = false;
    } else {
        file.RemoveOnInterrupt(false);
    }
    finished = true;
    file.CloseChecked();
}
