// Listing of a solid archive: one line (three when verbose) per member that
// matches the masks, from the file records. Packed sizes exist only for the
// whole stream, so member lines show the unpacked size alone and the totals
// line shows the packed size only when every member was listed.
#include <cstdio>
#include <cstring>

#include "archive/Operations.h"
#include "archive/SolidArchive.h"
#include "cli/Console.h"
#include "platform/Platform.h"

namespace {

const char* const kHostNames[] = {"DOS", "OS/2", "Win32", "Unix"};

const char* HostName(uint8_t host) { return host < 4 ? kHostNames[host] : "?"; }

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

void PrintSizes(uint32_t packed, uint32_t unpacked) {
    std::printf("%10lu%11lu%5lu%%", static_cast<unsigned long>(unpacked), static_cast<unsigned long>(packed),
                static_cast<unsigned long>(Percent(packed, unpacked)));
}

void PrintUnpackedOnly(uint32_t unpacked) {
    std::printf("%10lu                 ", static_cast<unsigned long>(unpacked));
}

void PrintTime(const FILETIME& time) {
    SYSTEMTIME fields;
    // Zero (and a value the calendar cannot hold) prints as blanks, keeping
    // the columns in place.
    if ((time.dwLowDateTime == 0 && time.dwHighDateTime == 0) || !FileTimeToSystemTime(&time, &fields)) {
        std::fputs("                 ", stdout);
        return;
    }
    std::printf(" %04u-%02u-%02u %02u:%02u", unsigned{fields.wYear}, unsigned{fields.wMonth},
                unsigned{fields.wDay}, unsigned{fields.wHour}, unsigned{fields.wMinute});
}

void PrintAttributes(uint32_t attributes) {
    char letters[6];
    letters[0] = (attributes & 0x10) ? 'D' : '.';
    letters[1] = (attributes & 0x01) ? 'R' : '.';
    letters[2] = (attributes & 0x02) ? 'H' : '.';
    letters[3] = (attributes & 0x04) ? 'S' : '.';
    letters[4] = (attributes & 0x20) ? 'A' : '.';
    letters[5] = '\0';
    std::printf(" %s ", letters);
}

void PrintEntry(const TTSolidArchiveReader& reader, bool verbose) {
    if (verbose) {
        std::fputs(reader.GetName(), stdout);
        std::printf("\n%-13s", "");
    } else {
        const char* part = reader.GetNamePart();
        std::fputs(part, stdout);
        size_t length = std::strlen(part);
        if (length < 13) std::printf("%*s", static_cast<int>(13 - length), "");
        if (length > 12) std::printf("\n%-13s", "");
    }
    PrintUnpackedOnly(reader.GetOriginalSize());
    PrintTime(reader.GetLastWriteTime());
    PrintAttributes(reader.GetAttributes());
    std::fputs(reader.IsGarbled() ? "*" : " ", stdout);
    std::printf("%c", '0' + reader.GetMethod());
    if (verbose) {
        std::printf("\n%23s", HostName(reader.GetHostOS()));
        std::printf(" %10u", unsigned{reader.GetMethodParam()});
        std::printf("  %u", 0u);
        std::printf(".%02u", unsigned{reader.GetVersion()} & 0xFFu);
        PrintTime(reader.GetCreationTime());
        PrintTime(reader.GetLastAccessTime());
    }
    std::fputs("\n", stdout);
}

}  // namespace

uint32_t ListSolid(TTSolidArchiveReader& reader, bool verbose) {
    uint32_t listed = 0;
    uint32_t listedSize = 0;
    const uint32_t count = reader.GetRecordCount();
    for (reader.FirstRecord(); !reader.AtEnd(); reader.NextRecord()) {
        if (!reader.CurrentMatches()) continue;
        if (listed == 0) PrintHeader(verbose);
        PrintEntry(reader, verbose);
        listed += 1;
        listedSize += reader.GetOriginalSize();
    }
    if (listed == 0) {
        std::fputs("No files", stdout);
    } else {
        std::printf("------------ ---------- ---------- -----\n%6lu files ", static_cast<unsigned long>(listed));
        if (listed == count)
            PrintSizes(reader.GetPackedSize(), listedSize);
        else
            PrintUnpackedOnly(listedSize);
    }
    std::fputs("\n", stdout);
    return kResultOk;
}
