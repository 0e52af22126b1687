#pragma once
// The top of the process: runs the driver and turns every exception of the
// TTException family into its console message and exit code.
#include <cstdio>

// Runs body and returns its result, or, when it raises:
//   TTMemoryException       "\nMEMORY ERROR! \n Can't allocate!\n"   2
//   TTExceptionCodeMessage  "\nError:\n" + message                   code
//   TTExceptionMessage      "\nError:\n" + message                   1
//   TTExceptionCode         "\nError"                                code
//   TTFileException         "\nFile Error:" "\n<cause name>\n"       20 + cause
//   any other TTException   nothing                                  1
//   std::exception          "\nError:\n" + what()                    1
// Messages are printed as plain text: a '%' in a name stays a '%'.
int RunReportingErrors(int (*body)(int, char**), int argc, char** argv,
                       std::FILE* out = stdout);
