#pragma once
// Helpers shared by the platform sources only.
#include <string>

namespace platform_detail {

// The system's form of a program name: backslashes become '/'.
std::string SystemName(const char* name);

// Sets the last error from errno and returns false, for one-line failure
// paths.
bool FailWithErrno();
bool Fail(unsigned error);

}  // namespace platform_detail
