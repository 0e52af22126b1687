#pragma once
// The in-memory file list of a solid archive. On creation it holds the files
// of the directory walk and is sorted by extension, then base name, so that
// files of one kind stand next to each other in the single packed stream. On
// extraction it mirrors the archive's records in file order, with two extra
// columns: whether the masks selected the member and its stored CRC-32.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

struct TTCatalogEntry {
    uint32_t attributes = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
    uint32_t size = 0;
    std::string path;       // stored path (creation) or output name (extraction)
    std::string source;     // creation: where the file is read from; extraction: the stored name
    std::string baseName;   // file name of path without directory and extension
    std::string extension;  // from the last dot of the file name on, or empty
};

// Negative when a sorts before b: extensions first, then base names, both as
// plain unsigned byte strings (case matters; a prefix sorts first). The
// directory takes no part, so equal names in different folders compare equal.
int CompareEntries(const TTCatalogEntry& a, const TTCatalogEntry& b);

// Splits the file-name part of path (after the last '\' or '/') at its last dot.
void SplitName(const std::string& path, std::string& baseName, std::string& extension);

class TTSolidCatalog {
public:
    enum Form { Creation, Extraction };

    // The capacity is fixed: callers size it exactly (a first walk, or the
    // archive's record count), and adding past it raises instead of growing.
    explicit TTSolidCatalog(uint32_t capacity, Form form = Creation);

    void Add(uint32_t attributes, FILETIME creationTime, FILETIME lastAccessTime, FILETIME lastWriteTime,
             uint32_t size, const std::string& path, const std::string& source = std::string());
    // Extraction form: also records the selection and the stored CRC, and
    // (as source) the stored name when path is another.
    void Add(uint32_t attributes, FILETIME creationTime, FILETIME lastAccessTime, FILETIME lastWriteTime,
             uint32_t size, const std::string& path, bool isSelected, uint32_t dataCrc,
             const std::string& storedName = std::string());

    // Orders the entries with CompareEntries; the parallel columns stay as
    // they are (only the creation form is sorted).
    void Sort();

    uint32_t Count() const { return count; }
    uint32_t Capacity() const { return capacity; }
    const TTCatalogEntry& Entry(uint32_t i) const { return *entries[i]; }
    bool Selected(uint32_t i) const { return selected[i] != 0; }
    uint32_t DataCrc(uint32_t i) const { return dataCrcs[i]; }

private:
    uint32_t count = 0;
    uint32_t capacity;
    std::vector<std::unique_ptr<TTCatalogEntry>> entries;
    std::vector<uint32_t> selected;  // extraction form only
    std::vector<uint32_t> dataCrcs;  // extraction form only
};
