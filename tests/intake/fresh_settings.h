// A test fixture that gives each test a settings record and CGI record at
// their defaults, with the whole run's state reset before (ResetRun) and the
// levelled settings after, so no test sees another's values.
#pragma once

#include <gtest/gtest.h>

#include "base/levelled.h"
#include "base/settings.h"
#include "intake/cgi_lib.h"
#include "intake/run_state.h"

struct FreshSettings : testing::Test {
    ReportSettings s;
    CgiEnvironment env;
    void SetUp() override { ResetRun(s, env); }
    void TearDown() override {
        EndTallyweaveCleanup(s);
        ResetLevelledSettings();
    }
};
