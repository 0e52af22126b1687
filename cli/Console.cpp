/*
 * Implements the reporter's console output and questions, plus the name escaping and input reading
 * they rest on. Print records in lineOpen whether its text ended without a newline, and Warning
 * uses that to start on a fresh line. Ask reads through ReadWord and AskLine through ReadLine;
 * both ignore quiet, so questions always appear.
 */
#include "cli/Console.h"

#include <cctype>

#include "core/Names.h"
#include "platform/Platform.h"

std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char ch : name) {
        // Unsigned, so that bytes from 0x80 up pass the test below and are kept as they are.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            shown += '/';
        } else if (c >= 0x20 && c != 0x7F) {
            shown += ch;
        } else {
            switch (c) {
            case '\a': shown += "\\a"; break;
            case '\b': shown += "\\b"; break;
            case '\t': shown += "\\t"; break;
            case '\n': shown += "\\n"; break;
            case '\v': shown += "\\v"; break;
            case '\f': shown += "\\f"; break;
            case '\r': shown += "\\r"; break;
            default: {
                // Three octal digits: 0x1B is 27, giving 0, 3, 3 and so "\033".
                const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                      static_cast<char>('0' + (c & 7)), 0};
                shown += octal;
            }
            }
        }
    }
    return shown;
}

uint32_t ReadWord(char* buffer, uint32_t size, std::FILE* in) {
    // Whatever question was printed must be visible before the program waits.
    std::fflush(stdout);
    int c = std::fgetc(in);
    while (c != EOF && std::isspace(c)) c = std::fgetc(in);
    uint32_t length = 0;
    uint32_t kept = 0;
    while (c != EOF && !std::isspace(c)) {
        // Reserves room for the NUL and stores nothing when size is 0. With size 4, "extract"
        // keeps "ext" and returns 7.
        if (kept + 1 < size) buffer[kept++] = static_cast<char>(c);
        ++length;
        c = std::fgetc(in);
    }
    if (size > 0) buffer[kept] = '\0';
    return length;
}

std::string ReadLine(std::FILE* in) {
    std::fflush(stdout);
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

TTConsoleReporter::TTConsoleReporter(std::FILE* outStream, std::FILE* errorStream, std::FILE* inStream)
    : out(outStream), err(errorStream), in(inStream), showProgress(outStream == stdout && StandardOutputIsTerminal()) {}

void TTConsoleReporter::Print(std::string_view text) {
    if (quiet || text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), out);
    // Skipped for quiet or empty text, which leaves the line as it was.
    lineOpen = text.back() != '\n';
}

void TTConsoleReporter::Progress(uint32_t percent) {
    if (quiet || !showProgress) return;
    // The number and '%' fill four columns, and four backspaces return the cursor for the next
    // value to overwrite.
    std::fprintf(out, "%3u%%\b\b\b\b", percent);
    std::fflush(out);
}

void TTConsoleReporter::Warning(std::string_view text) {
    // A status line still open on a terminal is ended first, so the warning
    // stands on a line of its own.
    if (lineOpen && showProgress) {
        std::fputs("\n", out);
        lineOpen = false;
    }
    std::fflush(out);
    std::fputs("Warning: ", err);
    std::fwrite(text.data(), 1, text.size(), err);
    std::fputs("\n", err);
    std::fflush(err);
}

bool TTConsoleReporter::Ask(std::string_view question) {
    std::fwrite(question.data(), 1, question.size(), out);
    std::fputs(" (y/n)?", out);
    if (answerAll) {
        std::fputs("Y\n", out);
        lineOpen = false;
        return true;
    }
    std::fflush(out);
    char word[100];
    const uint32_t length = ReadWord(word, sizeof word, in);
    lineOpen = false;
    // Only end of input gives 0; a blank line just keeps ReadWord waiting.
    if (length == 0) return false;
    UpperCaseAscii(word);
    // The whole word must be one letter, so "yes" counts as no.
    if (word[0] == 'Y' && word[1] == '\0') return true;
    if (word[0] == 'A' && word[1] == '\0') {
        answerAll = true;
        return true;
    }
    return false;
}

std::string TTConsoleReporter::AskLine(std::string_view prompt) {
    std::fwrite(prompt.data(), 1, prompt.size(), out);
    std::fflush(out);
    lineOpen = false;
    return ReadLine(in);
}
