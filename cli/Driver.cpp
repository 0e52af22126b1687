#include "cli/Driver.h"

#include <cstdio>

int QelMain(int, char**) {
    std::printf("QEL 1.0\n");
    return 1;
}
