#pragma once
// The printing routines of the listings, shared by standard and solid
// archives.
#include <cstdint>
#include <string>

#include "platform/Platform.h"

class TTReporter;

// "%10lu%11lu%5lu%%": unpacked size, packed size, ratio.
std::string SizesText(uint32_t packed, uint32_t unpacked);
// The unpacked size, then blanks in place of the packed size and ratio.
std::string UnpackedOnlyText(uint32_t unpacked);
// " YYYY-MM-DD hh:mm" of a stored (local) time without zone conversion; 17
// blanks for a zero time.
std::string TimeText(const FILETIME& time);
// " DRHSA " with '.' for each attribute bit not set.
std::string AttributesText(uint32_t attributes);
// The column header, printed before the first entry.
const char* HeaderText(bool verbose);
// The name of a host-system byte ("DOS", "OS/2", "Win32", "Unix"; "?" above).
const char* HostName(uint8_t host);
// The name column: brief lists the name part (columns move to the next line
// after more than 12 characters), verbose the full name on a line of its own.
std::string EntryNameText(TTReporter& reporter, const char* name, const char* namePart, bool verbose);
// The columns after the name: method and garble flag, and the verbose
// line of host, parameter, version and the other two times.
std::string EntryTailText(bool garbled, uint8_t method, bool verbose, uint8_t host, uint16_t param, uint16_t version,
                          const FILETIME& created, const FILETIME& accessed);
