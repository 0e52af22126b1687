/*
 * Decodes header fields from the raw bytes at each call and keeps no copy, so a getter's value
 * follows whatever header the object holds at that moment. The public getters name an offset, and
 * the protected helpers fetch the bytes there and convert them.
 */
#pragma once
// The getters of a stored item's header fields, for every class that holds
// one: Item provides Header(), the 56 header bytes, and GetName().
#include <cstdint>

#include "archive/ArchiveFormat.h"
#include "platform/Platform.h"

// A class derives from this with itself as Item, which lets the getters reach its Header() without
// a virtual call.
template <class Item>
class TTItemHeaderFields {
public:
    uint32_t GetPackedSize() const { return Field32(qelformat::kPackedSize); }
    uint32_t GetOriginalSize() const { return Field32(qelformat::kOriginalSize); }
    FILETIME GetCreationTime() const { return Time(qelformat::kCreationTime); }
    FILETIME GetLastAccessTime() const { return Time(qelformat::kLastAccessTime); }
    FILETIME GetLastWriteTime() const { return Time(qelformat::kLastWriteTime); }
    uint32_t GetDataCrc() const { return Field32(qelformat::kDataCrc); }
    uint8_t GetMethod() const { return Bytes()[qelformat::kMethod]; }
    uint16_t GetMethodParam() const { return Field16(qelformat::kMethodParam); }
    uint32_t GetAttributes() const { return Field32(qelformat::kAttributes); }
    uint16_t GetVersion() const { return Field16(qelformat::kVersionField); }

protected:
    // The cast is valid only when this object really is the base part of an Item.
    const uint8_t* Bytes() const { return static_cast<const Item*>(this)->Header(); }
    uint32_t Field32(uint32_t offset) const { return qelformat::Get32(Bytes() + offset); }
    uint16_t Field16(uint32_t offset) const { return qelformat::Get16(Bytes() + offset); }
    FILETIME Time(uint32_t offset) const { return U64ToFileTime(qelformat::Get64(Bytes() + offset)); }
};
