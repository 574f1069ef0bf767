// A test fixture that gives each test a settings record and CGI record at
// their defaults, with the levelled settings reset before and after, so no
// test sees another's values.
#pragma once

#include <gtest/gtest.h>

#include "base/levelled.h"
#include "base/settings.h"
#include "intake/cgi_lib.h"

struct FreshSettings : testing::Test {
    ReportSettings s;
    CgiEnvironment env;
    void SetUp() override {
        ResetLevelledSettings();
        initialize(s, env);
    }
    void TearDown() override {
        EndTallyweaveCleanup(s);
        ResetLevelledSettings();
    }
};
