/*
 * Checks how a tab-separated text table becomes key and text pairs, from memory and from a file
 * path. A trace capture lives through each test, and the first test counts its `diag` entries to
 * learn how many lines were rejected.
 */
#include <gtest/gtest.h>

#include "host/desktop/LocalizedStrings.h"
#include "services/TraceCapture.h"

TEST(LocalizedStrings, ParsesEntriesEscapesAndComments) {
    testing_support::TraceCapture quiet;
    LocalizedStrings table;
    table.LoadText(
        "# comment\n"
        "\n"
        "plain\tHello\n"
        "spaced\t World rank #%d! \n"
        "escaped\tline one\\nline two\\ttab \\\\ back \\q\n"
        "crlf\tWindows\r\n"
        "no tab here\n"
        "\tno key\n"
        "twice\tfirst\n"
        "twice\tsecond\n"
        "inner\ttext\twith a tab\n"
        "last\tno newline",
        "test");
    struct Case {
        const char* key;
        const char* text;
    };
    const Case kCases[] = {
        {"plain", "Hello"},
        {"spaced", " World rank #%d! "},
        {"escaped", "line one\nline two\ttab \\ back \\q"},
        {"crlf", "Windows"},
        {"twice", "second"},
        {"inner", "text\twith a tab"},
        {"last", "no newline"},
    };
    for (const Case& c : kCases) EXPECT_EQ(table.Find(c.key).value_or("<missing>"), c.text) << c.key;
    // Seven entries: `twice` counts once with its later text, and comment, blank and rejected
    // lines add nothing.
    EXPECT_EQ(table.Entries().size(), std::size(kCases));
    EXPECT_EQ(quiet.Named("diag").size(), 2u);  // the two lines without key<TAB>text
}

TEST(LocalizedStrings, UnreadableFileEmptiesTheTable) {
    testing_support::TraceCapture quiet;
    LocalizedStrings table;
    // Filled first, so the empty table below shows that the failed load cleared it.
    table.LoadText("a\tb", "x");
    EXPECT_FALSE(table.LoadFile("/nonexistent/dir/ja.txt"));
    EXPECT_TRUE(table.Entries().empty());
}
