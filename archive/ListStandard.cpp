// The commands l and v on standard archives: one line (verbose: three) per
// matching item between a header and a totals line, from the item headers
// alone.
#include <cstdio>
#include <cstring>

#include "archive/ArchiveReader.h"
#include "archive/Listing.h"
#include "archive/Operations.h"
#include "archive/StatusText.h"
#include "platform/Platform.h"

// The widths add up to 27 columns. The casts make the arguments match %lu whatever type uint32_t
// stands for.
std::string SizesText(uint32_t packed, uint32_t unpacked) {
    char text[64];
    std::snprintf(text, sizeof text, "%10lu%11lu%5lu%%", static_cast<unsigned long>(unpacked),
                  static_cast<unsigned long>(packed), static_cast<unsigned long>(Percent(packed, unpacked)));
    return text;
}

// The blanks fill the 17 columns that SizesText gives to the packed size and ratio, so the time
// column stays in line.
std::string UnpackedOnlyText(uint32_t unpacked) {
    char text[64];
    std::snprintf(text, sizeof text, "%10lu                 ", static_cast<unsigned long>(unpacked));
    return text;
}

// Text and blanks are both 17 characters wide, counting the leading space that separates this
// column from the one before.
std::string TimeText(const FILETIME& time) {
    SYSTEMTIME fields;
    // A zero time, and one beyond the calendar's range (damaged data), leave
    // the column blank.
    if ((time.dwLowDateTime == 0 && time.dwHighDateTime == 0) || !FileTimeToSystemTime(&time, &fields))
        return "                 ";
    char text[64];
    std::snprintf(text, sizeof text, " %04u-%02u-%02u %02u:%02u", static_cast<unsigned>(fields.wYear),
                  static_cast<unsigned>(fields.wMonth), static_cast<unsigned>(fields.wDay),
                  static_cast<unsigned>(fields.wHour), static_cast<unsigned>(fields.wMinute));
    return text;
}

// The closing 0 ends the array as a C string, from which the returned std::string is made.
// Attributes 0x21, for example, set R and A and give " .R..A ".
std::string AttributesText(uint32_t attributes) {
    const char letters[] = {
        ' ',
        (attributes & 0x10) ? 'D' : '.', (attributes & 0x01) ? 'R' : '.', (attributes & 0x02) ? 'H' : '.',
        (attributes & 0x04) ? 'S' : '.', (attributes & 0x20) ? 'A' : '.', ' ', 0,
    };
    return letters;
}

const char* HeaderText(bool verbose) {
    if (verbose)
        return "Filename\n"
               "               Original Compressed Ratio Modified         Attr  GM\n"
               "                Host OS       Dict   Ver Created          Accessed\n"
               "------------ ---------- ---------- ----- ---------------- ----------------\n";
    return "Filename       Original Compressed Ratio Modified         Attr  GM\n"
           "------------ ---------- ---------- ----- ---------------- ----- --\n";
}

// The bound is checked before the table is indexed, so a byte of 4 or more from an archive cannot
// read past the four names.
const char* HostName(uint8_t host) {
    static const char* const kNames[] = {"DOS", "OS/2", "Win32", "Unix"};
    return host < 4 ? kNames[host] : "?";
}

namespace {

// text left-aligned in a column of width (never cut).
std::string LeftAligned(const std::string& text, size_t width) {
    // The size test also protects the subtraction, which is unsigned and would wrap for a text
    // longer than the column.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

// Widths are measured on the text that Shown returns, since that is what takes up room on the
// screen. A name of 12 characters gets one blank and the sizes follow on the same line; one of 13
// is printed whole, then a line break and 13 blanks put the sizes back under their heading.
std::string EntryNameText(TTReporter& reporter, const char* name, const char* namePart, bool verbose) {
    const std::string blankColumn(13, ' ');
    if (verbose) return reporter.Shown(name) + "\n" + blankColumn;
    // The columns move to the next line after a name of more than 12
    // characters (as shown).
    const std::string shown = reporter.Shown(namePart);
    std::string text = LeftAligned(shown, 13);
    if (shown.size() > 12) text += "\n" + blankColumn;
    return text;
}

// The method is printed as one character counted from '0', so 9 appears as "9". This text also
// ends the entry's last line, so nothing may be printed for the item after it.
std::string EntryTailText(bool garbled, uint8_t method, bool verbose, uint8_t host, uint16_t param, uint16_t version,
                          const FILETIME& created, const FILETIME& accessed) {
    std::string text = garbled ? "*" : " ";
    text += static_cast<char>('0' + method);
    if (verbose) {
        char line[96];
        // The widths follow the third heading line of HeaderText: the host ends at column 23 and
        // the parameter at column 34. Only the low byte of the version is shown, after a fixed 0,
        // so 3 reads "0.03".
        std::snprintf(line, sizeof line, "\n%23s %10u  %u.%02u", HostName(host), static_cast<unsigned>(param), 0u,
                      static_cast<unsigned>(version & 0xFF));
        text += line;
        text += TimeText(created);
        text += TimeText(accessed);
    }
    return text + "\n";
}

// Walks the matching items once, printing each from its header fields and adding up the sizes for
// the totals line. The outcome depends on the count alone: kResultNothingMatched when it stayed at
// 0, else kResultOk.
uint32_t ListStandard(TTItemReader& reader, bool verbose, const OperationContext& context) {
    TTReporter& reporter = context.reporter;
    uint32_t count = 0, packedSum = 0, unpackedSum = 0;
    while (reader.NextMatching() == 1) {
        // The heading waits for the first match, so a listing without matches prints nothing but
        // "No files".
        if (count == 0) reporter.Print(HeaderText(verbose));
        reporter.Print(EntryNameText(reporter, reader.GetName(), reader.GetNamePart(), verbose) +
                       SizesText(reader.GetPackedSize(), reader.GetOriginalSize()) +
                       TimeText(reader.GetLastWriteTime()) + AttributesText(reader.GetAttributes()) +
                       EntryTailText(reader.IsGarbled(), reader.GetMethod(), verbose, reader.GetHostOS(),
                                     reader.GetMethodParam(), reader.GetVersion(), reader.GetCreationTime(),
                                     reader.GetLastAccessTime()));
        ++count;
        packedSum += reader.GetPackedSize();
        unpackedSum += reader.GetOriginalSize();
    }
    if (count == 0) {
        reporter.Print("No files\n");
    } else {
        char line[64];
        // The count in six columns and " files " in seven make 13, the width of the name column,
        // so the totals stand under the sizes above them.
        std::snprintf(line, sizeof line, "------------ ---------- ---------- -----\n%6lu files ",
                      static_cast<unsigned long>(count));
        // The ratio is worked out from the two sums, so large files weigh more in it than small
        // ones; it is not the average of the ratios listed above.
        reporter.Print(line + SizesText(packedSum, unpackedSum) + "\n");
    }
    return count == 0 ? kResultNothingMatched : kResultOk;
}
