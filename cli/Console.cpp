#include "cli/Console.h"

#include <cctype>

bool answerAll = false;

uint32_t Percent(uint32_t a, uint32_t b) {
    if (a == b || b == 0) return 100;
    const uint64_t quotient = static_cast<uint64_t>(a) * 100u / b;
    return quotient > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(quotient);
}

std::string PaddedText(const char* text, uint32_t column) {
    std::string line(text);
    line += "  ";
    // Pad to the column on the current 80-character line, or on the next
    // one when the text already runs past it.
    while (line.size() % 80 != column % 80) line += ' ';
    return line;
}

void PrintPadded(const char* text, uint32_t column, std::FILE* out) {
    std::fputs(PaddedText(text, column).c_str(), out);
}

void PrintSize(uint32_t n, std::FILE* out) { std::fprintf(out, "%10lu ", static_cast<unsigned long>(n)); }

void PrintTotalsStart(uint32_t files, std::FILE* out) {
    std::fputs("-------------------------------------------------------------------------------\n", out);
    char line[64];
    std::snprintf(line, sizeof line, "  %lu file(s)", static_cast<unsigned long>(files));
    PrintPadded(line, kSizeColumn, out);
}

void PrintTotalsSizes(uint32_t original, uint32_t packed, std::FILE* out) {
    PrintSize(original, out);
    PrintSize(packed, out);
    std::fprintf(out, "%3lu%%\n", static_cast<unsigned long>(Percent(packed, original)));
}

void TTProgressIndicator::Show(uint32_t done) {
    std::fprintf(out, "%3u%%\b\b\b\b", Percent(done, total));
    std::fflush(out);
}

uint32_t ReadWord(char* buffer, uint32_t size, std::FILE* in) {
    // Whatever question was printed must be visible before the program waits.
    std::fflush(stdout);
    int c = std::fgetc(in);
    while (c != EOF && std::isspace(c)) c = std::fgetc(in);
    uint32_t length = 0;
    uint32_t kept = 0;
    while (c != EOF && !std::isspace(c)) {
        if (kept + 1 < size) buffer[kept++] = static_cast<char>(c);
        ++length;
        c = std::fgetc(in);
    }
    if (size > 0) buffer[kept] = '\0';
    return length;
}

bool AskYesNo(const char* question, std::FILE* in, std::FILE* out) {
    std::fputs(question, out);
    std::fputs(" (y/n)?", out);
    if (answerAll) {
        std::fputs("Y\n", out);
        return true;
    }
    std::fflush(out);
    char word[100];
    if (ReadWord(word, sizeof word, in) == 0) return false;
    for (char* p = word; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    if (word[0] == 'Y' && word[1] == '\0') return true;
    if (word[0] == 'A' && word[1] == '\0') {
        answerAll = true;
        return true;
    }
    return false;
}

void ReportArchive(const char* verb, const char* archiveName, std::FILE* out) {
    std::fputs(verb, out);
    std::fputs(" archive: ", out);
    std::fputs(archiveName, out);
    std::fputs("\n", out);
}
