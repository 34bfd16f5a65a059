#include <gtest/gtest.h>

#include "platform/SafeFormat.h"

using MyAPI::FormatConversions;
using MyAPI::SafeFormat;

TEST(SafeFormat, FillsTextAndNumberConversionsInOrder) {
    EXPECT_EQ(SafeFormat("%s scored %d!", {"Ann", 42}), "Ann scored 42!");
    EXPECT_EQ(SafeFormat("%s%s%s", {"a", "", "c"}), "ac");
    EXPECT_EQ(SafeFormat("100%% %d", {-7}), "100% -7");
    EXPECT_EQ(SafeFormat("no conversions", {"unused", 3}), "no conversions");
}

TEST(SafeFormat, HostileTextsAreCopiedLiterally) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // The caller gives one text argument in every case.
    const Case kCases[] = {
        {"%n", "%n"},                          // would write through an argument
        {"%s%s%s%s", "x%s%s%s"},               // more conversions than arguments
        {"%999999d", "%999999d"},              // a width that would allocate or overflow
        {"%d", "%d"},                          // wrong kind: the argument is a text
        {"%x %p %ls %.*s", "%x %p %ls %.*s"},  // other conversions
        {"%1$s", "%1$s"},                      // positional
        {"end with %", "end with %"},          // a lone '%' at the end
        {"%%s", "%s"},                         // an escaped '%' followed by 's'
        {"%s", "x"},
    };
    for (const Case& c : kCases) EXPECT_EQ(SafeFormat(c.format, {"x"}), c.expected) << c.format;
}

TEST(SafeFormat, AMismatchDoesNotConsumeTheArgument) {
    // "%d" does not fit the text argument, so the text goes to the following "%s".
    EXPECT_EQ(SafeFormat("%d/%s", {"t"}), "%d/t");
    EXPECT_EQ(SafeFormat("%s %d", {7}), "%s 7");
}

TEST(SafeFormat, NullTextArgumentIsEmpty) {
    const char* none = nullptr;
    EXPECT_EQ(SafeFormat("[%s]", {none}), "[]");
}

TEST(SafeFormat, ConversionsListsTheFillableSequence) {
    EXPECT_EQ(FormatConversions("%s and %d, 100%%, %n %5d %s"), "sds");
    EXPECT_EQ(FormatConversions("plain"), "");
}
