/*
 * Runs the binary without arguments and looks for its name.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace qeltest;

TEST(Binary, RunsAndPrintsBanner) {
    ScratchDir dir;
    RunResult r = RunQel({}, dir.path());
    EXPECT_NE(r.out.find("QEL"), std::string::npos);
}
