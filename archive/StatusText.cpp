/*
 * Formats the columns of status and totals lines as padded text, so that pieces appended to one
 * another line up.
 */
#include "archive/StatusText.h"

#include <cstdio>

uint32_t Percent(uint32_t a, uint32_t b) {
    if (a == b || b == 0) return 100;
    // The product needs 64 bits: 50,000,000 * 100 is already past 32. The division truncates, so 2
    // of 3 gives 66.
    const uint64_t quotient = static_cast<uint64_t>(a) * 100u / b;
    return quotient > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(quotient);
}

std::string PaddedText(const std::string& text, uint32_t column) {
    std::string line(text);
    line += "  ";
    // Pad to the column on the current 80-character line, or on the next
    // one when the text already runs past it.
    while (line.size() % 80 != column % 80) line += ' ';
    return line;
}

std::string SizeText(uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%10lu ", static_cast<unsigned long>(n));
    return text;
}

std::string RatioText(uint32_t packed, uint32_t original) {
    char text[32];
    std::snprintf(text, sizeof text, "%3lu%%", static_cast<unsigned long>(Percent(packed, original)));
    return text;
}

std::string TotalsStartText(uint32_t files) {
    char line[64];
    std::snprintf(line, sizeof line, "  %lu file(s)", static_cast<unsigned long>(files));
    // The rule has its own newline and stays outside the padding, which would otherwise count its
    // characters.
    return "-------------------------------------------------------------------------------\n" +
           PaddedText(line, kSizeColumn);
}

std::string TotalsSizesText(uint32_t original, uint32_t packed) {
    return SizeText(original) + SizeText(packed) + RatioText(packed, original) + "\n";
}

std::string ArchiveLine(const char* verb, const std::string& shownName) {
    return std::string(verb) + " archive: " + shownName + "\n";
}
