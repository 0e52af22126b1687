#pragma once
// The process entry: banner, command line, dispatch, exit code.

// The driver proper: prints the banner, parses the command line and runs
// the command. Returns 0 or raises.
int RunCommandLine(int argc, char** argv);

// Installs the allocation-failure guard, runs RunCommandLine and turns any
// exception into its message and exit code.
int QelMain(int argc, char** argv);
