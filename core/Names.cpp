#include "core/Names.h"

#include <cstring>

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
