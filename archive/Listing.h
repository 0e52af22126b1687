#pragma once
// The printing routines of the listings, shared by standard and solid
// archives.
#include <cstdint>

#include "platform/Platform.h"

// "%10lu%11lu%5lu%%": unpacked size, packed size, ratio.
void PrintSizes(uint32_t packed, uint32_t unpacked);
// The unpacked size, then blanks in place of the packed size and ratio.
void PrintUnpackedOnly(uint32_t unpacked);
// " YYYY-MM-DD hh:mm" of a stored (local) time without zone conversion; 17
// blanks for a zero time.
void PrintTime(const FILETIME& time);
// " DRHSA " with '.' for each attribute bit not set.
void PrintAttributes(uint32_t attributes);
// The column header, printed before the first entry.
void PrintHeader(bool verbose);
// The name of a host-system byte ("DOS", "OS/2", "Win32", "Unix"; "?" above).
const char* HostName(uint8_t host);
// The name column: brief lists the name part (columns move to the next line
// after more than 12 characters), verbose the full name on a line of its own.
void PrintEntryName(const char* name, const char* namePart, bool verbose);
