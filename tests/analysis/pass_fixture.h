// A whole analysis pass over a temporary log directory: the report
// parameters are given as name=value pairs, checked as the form's, and the
// pass's tallies are released after each test.
#pragma once

#include <initializer_list>

#include "analysis/logs.h"
#include "logs/log_fixture.h"
#include "params/param.h"

namespace logtest {

class PassTest : public LogDirTest {
   protected:
    void Request(std::initializer_list<const char*> pairs) {
        for (const char* pair : pairs)
            CompareParam(pair, settings, env, PARAM_FROM_FORM, LEVEL_FORM);
        CheckParams(env, settings);
    }
    void TearDown() override {
        ReleaseTallies(tallies);
        EndTallyweaveCleanup(settings);
        LogDirTest::TearDown();
    }
    AnalysisTallies tallies{};
};

}  // namespace logtest
