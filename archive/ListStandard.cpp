// The commands l and v on standard archives: one line (verbose: three) per
// matching item between a header and a totals line, from the item headers
// alone.
#include <cstdio>
#include <cstring>

#include "archive/ArchiveReader.h"
#include "archive/Listing.h"
#include "archive/Operations.h"
#include "cli/Console.h"
#include "platform/Platform.h"

void PrintSizes(uint32_t packed, uint32_t unpacked) {
    std::printf("%10lu%11lu%5lu%%", static_cast<unsigned long>(unpacked), static_cast<unsigned long>(packed),
                static_cast<unsigned long>(Percent(packed, unpacked)));
}

void PrintUnpackedOnly(uint32_t unpacked) {
    std::printf("%10lu                 ", static_cast<unsigned long>(unpacked));
}

void PrintTime(const FILETIME& time) {
    SYSTEMTIME fields;
    // A zero time, and one beyond the calendar's range (damaged data), leave
    // the column blank.
    if ((time.dwLowDateTime == 0 && time.dwHighDateTime == 0) || !FileTimeToSystemTime(&time, &fields)) {
        std::fputs("                 ", stdout);
        return;
    }
    std::printf(" %04u-%02u-%02u %02u:%02u", static_cast<unsigned>(fields.wYear), static_cast<unsigned>(fields.wMonth),
                static_cast<unsigned>(fields.wDay), static_cast<unsigned>(fields.wHour),
                static_cast<unsigned>(fields.wMinute));
}

void PrintAttributes(uint32_t attributes) {
    char letters[6] = {
        (attributes & 0x10) ? 'D' : '.', (attributes & 0x01) ? 'R' : '.', (attributes & 0x02) ? 'H' : '.',
        (attributes & 0x04) ? 'S' : '.', (attributes & 0x20) ? 'A' : '.', 0,
    };
    std::printf(" %s ", letters);
}

void PrintHeader(bool verbose) {
    if (verbose)
        std::fputs("Filename\n"
                   "               Original Compressed Ratio Modified         Attr  GM\n"
                   "                Host OS       Dict   Ver Created          Accessed\n"
                   "------------ ---------- ---------- ----- ---------------- ----------------\n",
                   stdout);
    else
        std::fputs("Filename       Original Compressed Ratio Modified         Attr  GM\n"
                   "------------ ---------- ---------- ----- ---------------- ----- --\n",
                   stdout);
}

const char* HostName(uint8_t host) {
    static const char* const kNames[] = {"DOS", "OS/2", "Win32", "Unix"};
    return host < 4 ? kNames[host] : "?";
}

void PrintEntryName(const char* name, const char* namePart, bool verbose) {
    if (verbose) {
        std::fputs(name, stdout);
        std::printf("\n%-13s", "");
        return;
    }
    // The name is data: printed through %s, never as a format.
    std::printf("%-13s", namePart);
    if (std::strlen(namePart) > 12) std::printf("\n%-13s", "");
}

uint32_t ListStandard(TTItemReader& reader, bool verbose) {
    uint32_t count = 0, packedSum = 0, unpackedSum = 0;
    while (reader.NextMatching() == 1) {
        if (count == 0) PrintHeader(verbose);
        PrintEntryName(reader.GetName(), reader.GetNamePart(), verbose);
        PrintSizes(reader.GetPackedSize(), reader.GetOriginalSize());
        PrintTime(reader.GetLastWriteTime());
        PrintAttributes(reader.GetAttributes());
        std::fputs(reader.IsGarbled() ? "*" : " ", stdout);
        std::printf("%c", static_cast<char>('0' + reader.GetMethod()));
        if (verbose) {
            std::printf("\n%23s", HostName(reader.GetHostOS()));
            std::printf(" %10u", static_cast<unsigned>(reader.GetMethodParam()));
            std::printf("  %u", 0u);
            std::printf(".%02u", static_cast<unsigned>(reader.GetVersion() & 0xFF));
            PrintTime(reader.GetCreationTime());
            PrintTime(reader.GetLastAccessTime());
        }
        std::fputs("\n", stdout);
        ++count;
        packedSum += reader.GetPackedSize();
        unpackedSum += reader.GetOriginalSize();
    }
    if (count == 0) {
        std::fputs("No files", stdout);
    } else {
        std::printf("------------ ---------- ---------- -----\n%6lu files ", static_cast<unsigned long>(count));
        PrintSizes(packedSum, unpackedSum);
    }
    std::fputs("\n", stdout);
    return kResultOk;
}
