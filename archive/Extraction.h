#pragma once
// Helpers of the standard extract and test loop.
#include <string>

// The output directory of -o joined with name (a backslash in between when
// the directory does not end in a separator); name alone without -o.
std::string OutputPathFor(const std::string& name);

// True for a stored name that would reach outside the output directory: a
// leading separator, a drive prefix, or a ".." component. Both '\' and '/'
// count as separators, since '/' is one for the system as well.
bool IsEscapingName(const char* name);
