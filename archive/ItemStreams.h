#pragma once
// The streams the methods read packed data from and write packed data to.
// They sit on an item source or sink: the standard item reader and archive
// writer, or the solid reader and writer, which apply the password garble.
// Constructing either stream restarts the garble, so the password is applied
// from its first byte at the first data byte of every item (or solid stream).
#include <cstdint>

#include "core/Streams.h"

// Delivers the packed data of the current item, un-garbled.
class TTItemDataSource {
public:
    virtual ~TTItemDataSource() = default;
    virtual void ReadData(uint8_t* buffer, uint32_t size) = 0;
    virtual void RestartGarble() = 0;
};

// Takes the packed data of the current item, garbles it and writes it.
class TTItemDataSink {
public:
    virtual ~TTItemDataSink() = default;
    virtual void WriteData(const uint8_t* buffer, uint32_t size) = 0;
    virtual void RestartGarble() = 0;
};

class TTItemInStream : public TTInStream {
public:
    explicit TTItemInStream(TTItemDataSource& from) : source(&from) { from.RestartGarble(); }
    uint32_t Read(uint8_t* buffer, uint32_t size) override {
        source->ReadData(buffer, size);
        return size;
    }

private:
    TTItemDataSource* source;  // not owned
};

class TTItemOutStream : public TTOutStream {
public:
    explicit TTItemOutStream(TTItemDataSink& to) : sink(&to) { to.RestartGarble(); }
    uint32_t Write(const uint8_t* buffer, uint32_t size) override {
        count += size;
        sink->WriteData(buffer, size);
        return size;
    }
    // Bytes written since construction or the last Restart.
    uint32_t GetCount() const { return count; }
    // For a retry with another method, together with the writer's restart of
    // the item data: the count and the garble position start over.
    void Restart() {
        count = 0;
        sink->RestartGarble();
    }

private:
    TTItemDataSink* sink;  // not owned
    uint32_t count = 0;
};
