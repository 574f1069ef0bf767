/*
 * Checks the filters on domains and file types, which answer 0 for a text to leave out and 1 for
 * one to keep, and the search for the word MSIE. Both filters parse their comma-separated setting
 * at the first question and keep the parsed list outside the settings, so a changed setting counts
 * only after the matching Free call. Domain entries match anywhere in a host, while file type
 * entries must equal the whole extension.
 */
#include "analysis/filter.h"

#include <gtest/gtest.h>

#include <string>

#include "intake/cgi_lib.h"
#include "base/settings.h"
#include "base/text.h"

namespace {

// Fresh settings and freshly parsed filter lists for every test.
class FilterTest : public ::testing::Test {
   protected:
    // The parsed lists outlive a settings object, so lists left by an earlier test would otherwise
    // answer for this one's filters.
    void SetUp() override {
        initialize(settings, env);
        FreeDomainsNow();
        FreeFileTypesNow();
    }
    void TearDown() override {
        FreeDomainsNow();
        FreeFileTypesNow();
        EndTallyweaveCleanup(settings);
    }
    ReportSettings settings;
    CgiEnvironment env;
};

// For the filters, want is 0 when the text is filtered out and 1 when it passes; for MSIE it is 1
// when the word is found.
struct Case {
    const char* text;
    int want;
};

TEST_F(FilterTest, DomainEntriesAreLoweredStrippedAndMatchedAnywhere) {
    CopyText(settings.FilterDomains, "Example.COM, 10.1.");
    Case cases[] = {
        {"host.example.com", 0}, {"HOST.EXAMPLE.COM", 0}, {"notexample.com.au", 0}, {"10.1.2.3", 0},
        {"110.1.2.3", 0},        {"10.2.1.1", 1},         {"example.org", 1},       {"", 1}};
    for (const auto& c : cases) EXPECT_EQ(NotFilteredDomain(settings, c.text), c.want) << c.text;
    EXPECT_EQ(NotFilteredDomain(settings, nullptr), 1);
}

TEST_F(FilterTest, EmptyDomainEntryFiltersEverything) {
    // Each list has an entry with nothing in it once blanks are gone: at the end, in the middle,
    // or on both sides of the comma. An empty text is found in every host.
    for (const char* list : {"example.com,", "a.com,,b.com", " , "}) {
        FreeDomainsNow();
        CopyText(settings.FilterDomains, list);
        EXPECT_EQ(NotFilteredDomain(settings, "anything.net"), 0) << list;
    }
}

// Unlike an empty entry beside a comma, a wholly empty setting makes no entry at all.
TEST_F(FilterTest, EmptyDomainFilterPassesAll) {
    EXPECT_EQ(NotFilteredDomain(settings, "host.example.com"), 1);
}

TEST_F(FilterTest, DomainListIsParsedOnceUntilFreed) {
    CopyText(settings.FilterDomains, "example.com");
    EXPECT_EQ(NotFilteredDomain(settings, "example.com"), 0);
    CopyText(settings.FilterDomains, "other.net");
    EXPECT_EQ(NotFilteredDomain(settings, "example.com"), 0);  // still the first list
    FreeDomainsNow();
    EXPECT_EQ(NotFilteredDomain(settings, "example.com"), 1);
    EXPECT_EQ(NotFilteredDomain(settings, "x.other.net"), 0);
}

TEST_F(FilterTest, HundredsOfDomainEntriesAndLongHosts) {
    std::string list;
    for (int i = 0; i < 121; ++i) list += "a,";
    list += std::string(TEXT_KEY, 'z');  // cut to the field's capacity
    CopyText(settings.FilterDomains, list);
    // Also shows that the cut leaves no empty last entry, which would filter this host too.
    EXPECT_EQ(NotFilteredDomain(settings, "bbb"), 1);
    EXPECT_EQ(NotFilteredDomain(settings, std::string(5000, 'b').c_str()), 1);
    // The only match is the last of 5001 characters, and a capital, so the host must be searched
    // to its end and without regard to case.
    EXPECT_EQ(NotFilteredDomain(settings, (std::string(5000, 'b') + "A").c_str()), 0);
}

TEST_F(FilterTest, FileTypeEntriesGetOneLeadingDotAndIgnoreCase) {
    // ".JPG" already has its dot and gets no second one. The extension asked about is not given
    // one, so a bare "gif" passes.
    CopyText(settings.FilterFileTypes, "gif,.JPG");
    Case cases[] = {{".gif", 0}, {".jpg", 0}, {".Gif", 0}, {".html", 1},
                    {"", 1},     {".", 1},    {"gif", 1}};
    for (const auto& c : cases) EXPECT_EQ(NotFilteredFileType(settings, c.text), c.want) << c.text;
    EXPECT_EQ(NotFilteredFileType(settings, nullptr), 1);
}

TEST_F(FilterTest, BlankBeforeDotMakesAnEntryNoExtensionEquals) {
    // The dot is looked for before blanks are removed: " .jpg" begins with a blank, gets a dot,
    // and ends up as "..jpg".
    CopyText(settings.FilterFileTypes, "gif, .jpg");
    EXPECT_EQ(NotFilteredFileType(settings, ".gif"), 0);
    EXPECT_EQ(NotFilteredFileType(settings, ".jpg"), 1);
    EXPECT_EQ(NotFilteredFileType(settings, "..jpg"), 0);
}

TEST_F(FilterTest, FileTypeBlanksRemovedAndEmptyFilterPasses) {
    EXPECT_EQ(NotFilteredFileType(settings, ".gif"), 1);
    FreeFileTypesNow();
    CopyText(settings.FilterFileTypes, " g i f ,\tpng");
    EXPECT_EQ(NotFilteredFileType(settings, ".gif"), 0);
    EXPECT_EQ(NotFilteredFileType(settings, ".png"), 0);
    // A stray comma makes the entry "." which only a lone dot equals.
    FreeFileTypesNow();
    CopyText(settings.FilterFileTypes, "gif,");
    EXPECT_EQ(NotFilteredFileType(settings, "."), 0);
    EXPECT_EQ(NotFilteredFileType(settings, ".html"), 1);
}

TEST_F(FilterTest, LongestFileTypeEntryIsCutToCapacity) {
    // This fills the setting. The added dot takes one place, so the last x is lost and the entry
    // is a dot with TEXT_KEY - 2 letters.
    std::string ext(TEXT_KEY - 1, 'x');
    CopyText(settings.FilterFileTypes, ext);
    std::string dotted(1, '.');
    dotted.append(ext, 0, TEXT_KEY - 2);
    EXPECT_EQ(NotFilteredFileType(settings, dotted.c_str()), 0);
}

// A character that breaks a partial match is not tried as a new start. In "MMSIE" the second M
// ends the first try and is used up, so "SIE" finds nothing; in "MMSIE MSIE" the later word is
// still found.
TEST(Msie, FindsTheWordWithoutRestartingOnTheBreakingCharacter) {
    Case cases[] = {{"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)", 1},
                    {"MSIE", 1},
                    {"xMSIE", 1},
                    {"MMSIE", 0},
                    {"MSMSIE", 0},
                    {"MSIMSIE", 0},
                    {"MSI", 0},
                    {"msie", 0},
                    {"MMSIE MSIE", 1},
                    {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(MSIE(c.text), c.want) << c.text;
    EXPECT_EQ(MSIE(nullptr), 0);
}

}  // namespace
