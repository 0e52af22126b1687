#pragma once
// Console helpers shared by every operation: the padding that lines up the
// size columns, percentages, the self-erasing progress indicator and the
// yes/no prompt. Output goes to standard output unless a stream is given
// (tests pass their own).
#include <cstdint>
#include <cstdio>
#include <string>

// a * 100 / b with a 64-bit intermediate; 100 when a equals b (so 0 of 0
// is complete). A zero b with a non-zero a gives 100 as well, and a result
// beyond 32 bits is capped at 0xFFFFFFFF; only damaged data leads there.
uint32_t Percent(uint32_t a, uint32_t b);

// text, two blanks, then blanks until the length modulo 80 equals column.
std::string PaddedText(const char* text, uint32_t column);
// Prints PaddedText(text, column) as plain text (a '%' stays a '%').
void PrintPadded(const char* text, uint32_t column, std::FILE* out = stdout);

// Status-line columns: lines followed by two size columns pad to 53, lines
// followed by a percentage only pad to 75.
constexpr uint32_t kSizeColumn = 53;
constexpr uint32_t kPercentColumn = 75;

// One size column of the status and totals lines: "%10lu ".
void PrintSize(uint32_t n, std::FILE* out = stdout);
// The rule under the status lines, then "  N file(s)" padded to the size
// column: the start of every operation's totals line.
void PrintTotalsStart(uint32_t files, std::FILE* out = stdout);
// The rest of a totals line: both sums and their ratio, "%3lu%%\n".
void PrintTotalsSizes(uint32_t original, uint32_t packed, std::FILE* out = stdout);

// Prints "%3u%%" and four backspaces, so the next output overwrites it.
class TTProgressIndicator {
public:
    explicit TTProgressIndicator(std::FILE* stream = stdout) : out(stream) {}
    void SetTotal(uint32_t newTotal) { total = newTotal; }
    void Show(uint32_t done);
    uint32_t total = 0;
private:
    std::FILE* out;
};

// Set when the user answers a question with "A": every later question of
// the run is answered yes without reading.
extern bool answerAll;

// Prints "<question> (y/n)?" and reads one word: "Y" is yes, "A" is yes to
// this and every later question, anything else (also end of input) is no.
bool AskYesNo(const char* question, std::FILE* in = stdin, std::FILE* out = stdout);

// Reads one word from in (leading white space skipped, it ends at the next
// white space) into buffer, NUL-terminated. At most size - 1 bytes are
// kept; the rest of a longer word is consumed and dropped. Returns the
// word's whole length (more than size - 1 when it was cut), or 0 at end of
// input, when buffer is left empty.
uint32_t ReadWord(char* buffer, uint32_t size, std::FILE* in = stdin);

// "<verb> archive: <name>\n", e.g. "Processing archive: arc.qel".
void ReportArchive(const char* verb, const char* archiveName, std::FILE* out = stdout);
