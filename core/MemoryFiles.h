#pragma once
// Files held in memory, behind the same interface as files on disk: an
// archive can be read from a buffer and written to one (the fuzz targets and
// tests drive the archive readers and writers this way, with no file on disk
// per run). Positions and sizes keep the 32-bit limit of TTFile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Files.h"

// Reads a buffer the caller keeps alive; opened at construction.
class TTMemoryInFile : public TTInFile {
public:
    TTMemoryInFile(const uint8_t* bytes, size_t size);

    uint32_t GetPosition() override { return position; }
    uint32_t GetSize() override { return length; }
    // A position past the end reads nothing, as on disk.
    void Seek(uint32_t to) override { position = to; }
    uint32_t Read(uint8_t* buffer, uint32_t size) override;

private:
    const uint8_t* data;
    uint32_t length;
    uint32_t position = 0;
};

// Collects what is written; opened (and empty) at construction.
class TTMemoryOutFile : public TTOutFile {
public:
    uint32_t GetPosition() override { return position; }
    uint32_t GetSize() override { return static_cast<uint32_t>(data.size()); }
    void Seek(uint32_t to) override { position = to; }
    // Writing past the end fills the gap with zeros, as on disk.
    uint32_t Write(const uint8_t* buffer, uint32_t size) override;
    void SetSize(uint32_t size) override;
    void Flush() override {}

    std::vector<uint8_t> data;

private:
    uint32_t position = 0;
};
