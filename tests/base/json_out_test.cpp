/*
 * Pins the exact bytes that the JSON and CSV writers produce. Two table tests pass raw byte
 * strings to JsonQuoted and CsvField and compare the whole result. The third drives a JsonWriter
 * over a memory stream through nested objects and arrays, then checks the text once the stream is
 * closed.
 */
#include "base/json_out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Case {
    // A std::string rather than a C string, so that a row can carry a NUL byte, as the one built
    // with an explicit length of 5 does.
    std::string in;
    std::string want;
};

TEST(JsonQuoted, EscapesQuotesControlsMarkupAndBadUtf8) {
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[31m\x7f", "\"\\u001b[31m\\u007f\""},
        {"<script>&", "\"\\u003cscript\\u003e\\u0026\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"bad\xFF", "\"bad\\ufffd\""},
        {"\xC3", "\"\\ufffd\""},                                   // cut sequence
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong '/'
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // surrogate
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonQuoted(c.in), c.want) << c.in;
}

// A leading =, +, -, @ or tab gets an apostrophe in front, while "a=b" stays as it is. When the
// field also needs quoting, the apostrophe goes inside the quotes.
TEST(CsvField, QuotesWhereNeededAndDisarmsFormulas) {
    const Case cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tlead", "'\tlead"},
        {"a=b", "a=b"},
        {"bell\x07", "bell\xEF\xBF\xBD"},
        {"bad\xFE", "bad\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.want) << c.in;
}

TEST(JsonWriter, PutsCommasBetweenMembersAndElements) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    JsonWriter w = MakeJsonWriter(out);
    JsonBeginObject(w);
    JsonKey(w, "a");
    JsonInt(w, -3);
    JsonKey(w, "b");
    JsonBeginArray(w);
    JsonReal(w, 12.345, 2);
    JsonBool(w, true);
    JsonNull(w);
    JsonBeginObject(w);
    JsonEndObject(w);
    JsonBeginArray(w);
    JsonEndArray(w);
    JsonEndArray(w);
    JsonKey(w, "c\"");
    JsonUnsigned(w, 18446744073709551615ULL);
    JsonEndObject(w);
    // Closing flushes the stream and settles text and size; the buffer is then the test's to free.
    fclose(out);
    EXPECT_EQ(std::string(text, size),
              "{\"a\":-3,\"b\":[12.35,true,null,{},[]],\"c\\\"\":18446744073709551615}");
    free(text);
}

}  // namespace
