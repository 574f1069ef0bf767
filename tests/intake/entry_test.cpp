/*
 * Checks which Priority values make MakeNice lower the process priority, and by how much.
 */
#include "intake/entry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "base/settings.h"
#include "intake/cgi_lib.h"

namespace {
// Runs MakeNice in a child process and exits with how far the priority fell.
[[noreturn]] void NiceAndReport(int priority) {
    ReportSettings s;
    CgiEnvironment env;
    initialize(s, env);
    s.Priority = priority;
    int before = getpriority(PRIO_PROCESS, 0);
    MakeNice(s);
    std::exit(getpriority(PRIO_PROCESS, 0) - before);
}
}  // namespace

TEST(MakeNice, LowersThePriorityOnlyForOneToNineteen) {
    // The measured fall is exact only from 0: on Linux niceness stops at 19, so starting at 15 and
    // adding 10 would show 4.
    if (getpriority(PRIO_PROCESS, 0) != 0) GTEST_SKIP() << "already running niced";
    // The child takes the change with it, so the next case starts from 0 again.
    EXPECT_EXIT(NiceAndReport(10), testing::ExitedWithCode(10), "");
    EXPECT_EXIT(NiceAndReport(1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(NiceAndReport(20), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(NiceAndReport(0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(NiceAndReport(-5), testing::ExitedWithCode(0), "");
}
