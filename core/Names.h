#pragma once
// Names use backslashes as separators, as stored in archives.

// The part of path after its last backslash, or all of path. Slashes are
// not separators here.
const char* NamePart(const char* path);
char* NamePart(char* path);

// Upper-cases the letters a to z in place; every other byte stays.
void UpperCaseAscii(char* text);
