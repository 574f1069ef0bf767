// Whole-page comparisons with a reviewed page in tests/data.
//
// A page is compared after MaskRunTexts has replaced the two texts that
// change from run to run (the date of the report and the time the report
// took) with fixed markers. After a deliberate change of the page, review
// the new page and store it with TW_UPDATE_GOLDEN=1 in the environment of
// the test run: every whole-page test then writes its page instead of
// comparing it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace golden {

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Replaces the texts that differ between runs by fixed markers.
inline std::string MaskRunTexts(std::string page) {
    static const std::regex date_row("(<b>Date of Report:</b></td><td width=\"50%\">)[^<]*(</td>)");
    static const std::regex run_time("(Time required to generate report = )[0-9]+:[0-9]+");
    page = std::regex_replace(page, date_row, "$1(date of report)$2");
    page = std::regex_replace(page, run_time, "$1(run time)");
    return page;
}

/// Compares page (masked here) with the reviewed page at TW_TEST_DATA_DIR /
/// name, or stores it there under TW_UPDATE_GOLDEN=1. On a difference the
/// first differing line is named and the page is kept for a diff.
inline void ExpectSameAsReviewed(const std::string& page, const std::string& name) {
    namespace fs = std::filesystem;
    const std::string actual = MaskRunTexts(page);
    const fs::path expected_path = fs::path(TW_TEST_DATA_DIR) / name;
    if (const char* update = std::getenv("TW_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
        std::ofstream(expected_path, std::ios::binary) << actual;
        GTEST_SKIP() << "stored " << expected_path;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path;
    const std::string expected = ReadWhole(expected_path);
    if (actual == expected) return;
    std::istringstream a(actual), e(expected);
    std::string la, le;
    int line = 1;
    while (std::getline(a, la) && std::getline(e, le) && la == le) ++line;
    std::string flat = name;
    for (char& c : flat)
        if (c == '/') c = '_';
    const fs::path kept = fs::temp_directory_path() / ("tw_actual_" + flat);
    std::ofstream(kept, std::ios::binary) << actual;
    ADD_FAILURE() << "page differs from " << expected_path << " at line " << line
                  << "\n  expected: " << le << "\n  actual:   " << la << "\n(whole page kept in "
                  << kept << ")";
}

}  // namespace golden
