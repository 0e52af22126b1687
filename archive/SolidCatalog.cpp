/*
 * Builds the file list of a solid archive one entry at a time and puts it in packing order. Each
 * path is split once, when it is added, and sorting compares those stored parts. The extraction
 * columns are filled by index, so they match the entries only while these keep the order in which
 * they were added.
 */
#include "archive/SolidCatalog.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"

namespace {

// Plain byte-string order over unsigned bytes; a prefix sorts first.
int CompareBytes(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned char, so values above 127 sort after ASCII even where char
    // is signed.
    int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (r != 0) return r;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

void SplitName(const std::string& path, std::string& baseName, std::string& extension) {
    size_t sep = path.find_last_of("\\/");
    size_t start = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = path.find_last_of('.');
    // A dot before the start of the file name belongs to a directory: in "a.b/readme" the dot is
    // at 1 and the name starts at 4, so the extension is empty.
    if (dot == std::string::npos || dot < start) {
        baseName = path.substr(start);
        extension.clear();
    } else {
        baseName = path.substr(start, dot - start);
        extension = path.substr(dot);
    }
}

int CompareEntries(const TTCatalogEntry& a, const TTCatalogEntry& b) {
    int r = CompareBytes(a.extension, b.extension);
    if (r != 0) return r;
    return CompareBytes(a.baseName, b.baseName);
}

TTSolidCatalog::TTSolidCatalog(uint32_t cap, Form form) : capacity(cap) {
    entries.reserve(capacity);
    if (form == Extraction) {
        selected.assign(capacity, 0);
        dataCrcs.assign(capacity, 0);
    }
}

void TTSolidCatalog::Add(uint32_t attributes, FILETIME creationTime, FILETIME lastAccessTime,
                         FILETIME lastWriteTime, uint32_t size, const std::string& path, const std::string& source) {
    // The records are sized from the count; an entry beyond it would have no
    // record to go to.
    if (count >= capacity) throw TTExceptionMessage("File list changed while it was read");
    auto entry = std::make_unique<TTCatalogEntry>();
    entry->attributes = attributes;
    entry->creationTime = creationTime;
    entry->lastAccessTime = lastAccessTime;
    entry->lastWriteTime = lastWriteTime;
    entry->size = size;
    entry->path = path;
    entry->source = source.empty() ? path : source;
    SplitName(path, entry->baseName, entry->extension);
    entries.push_back(std::move(entry));
    count += 1;
}

void TTSolidCatalog::Add(uint32_t attributes, FILETIME creationTime, FILETIME lastAccessTime,
                         FILETIME lastWriteTime, uint32_t size, const std::string& path, bool isSelected,
                         uint32_t dataCrc, const std::string& storedName) {
    // Fills the slot the new entry is about to take, so it must run before the call below raises
    // count. On a full list nothing is stored here and that call raises.
    if (count < capacity && count < selected.size()) {
        selected[count] = isSelected ? 1 : 0;
        dataCrcs[count] = dataCrc;
    }
    Add(attributes, creationTime, lastAccessTime, lastWriteTime, size, path, storedName);
}

void TTSolidCatalog::Sort() {
    // std::sort is not stable: entries that compare equal, such as x/a.c and y/a.c, may end up in
    // either order.
    std::sort(entries.begin(), entries.end(),
              [](const std::unique_ptr<TTCatalogEntry>& a, const std::unique_ptr<TTCatalogEntry>& b) {
                  return CompareEntries(*a, *b) < 0;
              });
}
