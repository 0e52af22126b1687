#pragma once
// The pieces every operation's status and totals lines are built from: the
// padding that lines up the size columns, the size columns and percentages.
// They only format text; the reporter prints it.
#include <cstdint>
#include <string>

// a * 100 / b with a 64-bit intermediate; 100 when a equals b (so 0 of 0
// is complete). A zero b with a non-zero a gives 100 as well, and a result
// beyond 32 bits is capped at 0xFFFFFFFF; only damaged data leads there.
uint32_t Percent(uint32_t a, uint32_t b);

// text, two blanks, then blanks until the length modulo 80 equals column.
std::string PaddedText(const std::string& text, uint32_t column);

// Status-line columns: lines followed by two size columns pad to 53, lines
// followed by a percentage only pad to 75.
constexpr uint32_t kSizeColumn = 53;
constexpr uint32_t kPercentColumn = 75;

// One size column of the status and totals lines: "%10lu ".
std::string SizeText(uint32_t n);
// "%3lu%%" of Percent(packed, original).
std::string RatioText(uint32_t packed, uint32_t original);
// The rule under the status lines, then "  N file(s)" padded to the size
// column: the start of every operation's totals line.
std::string TotalsStartText(uint32_t files);
// The rest of a totals line: both sums and their ratio, then a newline.
std::string TotalsSizesText(uint32_t original, uint32_t packed);
// "<verb> archive: <name>\n", e.g. "Processing archive: arc.qel".
std::string ArchiveLine(const char* verb, const std::string& shownName);
