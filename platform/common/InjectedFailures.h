#pragma once
// The counting behind the test seam that both platform implementations
// share. The list of failures comes from SetInjectedFailures or, until that
// is called, from the environment variable QEL_TEST_FAIL: comma-separated
// CALL:N, CALL one of write, close, rename, fsync, opendir; the Nth call of
// that kind in the process is to fail. Each implementation makes the call
// fail with its own error and writes the note on standard error itself.
//
// It is read in every build, not only test builds, so that the tests drive
// the very binary that is shipped; the variable's name says what it is for,
// and it can only make the user's own run fail.
#include <cstddef>

namespace platform_common {

enum class InjectedCall { write, close, rename, fsync, opendir };

// Counts a call of this kind (threads may call at once). True when it is
// the one to fail; line then holds the note for standard error,
// "QEL_TEST_FAIL: <call> <N> failed\n", and *length its length.
bool CountCall(InjectedCall call, char* line, size_t size, size_t* length);

}  // namespace platform_common
