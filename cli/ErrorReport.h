#pragma once
// The top of the process: runs the driver and turns every exception of the
// TTException family into its message (on standard error, ending with a
// newline) and exit code.
#include <cstdio>

// Runs body and returns its result, or, when it raises:
//   TTMemoryException       "\nMEMORY ERROR! \n Can't allocate!\n"    2
//   TTExceptionCodeMessage  "\nError:\n" + message + "\n"             code
//   TTExceptionMessage      "\nError:\n" + message + "\n"             1
//   TTExceptionCode         "\nError\n"                               code
//   TTFileException         "\nFile Error: <cause name>[: <file>] (<cause in words>)\n"
//                                                                     20 + cause
//   any other TTException   nothing                                   1
//   std::exception          "\nError:\n" + what() + "\n"              1
// Messages are printed as plain text: a '%' in a name stays a '%'. File
// names are shown as the console shows names (control characters escaped).
// Standard output is flushed first, so the message follows what was printed.
int RunReportingErrors(int (*body)(int, char**), int argc, char** argv,
                       std::FILE* out = stderr);
