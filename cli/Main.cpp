/*
 * The process entry point, which returns the driver's exit code unchanged.
 */
#include "cli/Driver.h"

int main(int argc, char** argv) { return QelMain(argc, argv); }
