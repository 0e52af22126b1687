#pragma once
// The process entry: banner, command line, dispatch, exit code.
int QelMain(int argc, char** argv);
