/*
 * Converts paths between the forms the program needs: stored names, built component by component,
 * and absolute paths that can be compared as text. It works on the text alone; only
 * CurrentDirectory asks the system.
 */
#include "core/Names.h"

#include <cstring>
#include <filesystem>

const char* NamePart(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

char* NamePart(char* path) {
    char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void UpperCaseAscii(char* text) {
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

std::string StoredForm(const char* path, bool* strippedRoot, bool* strippedDots) {
    if (strippedRoot) *strippedRoot = IsSeparator(path[0]);
    if (strippedDots) *strippedDots = false;
    std::string result;
    const char* p = path;
    while (*p) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        const std::string component(start, p);
        // A trailing separator leaves an empty component, so "docs/" gives "docs".
        if (component.empty()) continue;
        // A ".." is dropped without removing the component before it: "a/../b" gives "a\b".
        if (component == "." || component == "..") {
            if (strippedDots && component == "..") *strippedDots = true;
            continue;
        }
        if (!result.empty()) result += '\\';
        result += component;
    }
    return result;
}

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string() : here.string();
}

std::string ComparablePath(const std::string& path, const std::string& workingDirectory) {
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::filesystem::path full(slashed);
    if (full.is_relative()) full = std::filesystem::path(workingDirectory) / full;
    std::string text = full.lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}
