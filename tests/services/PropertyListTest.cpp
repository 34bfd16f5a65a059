/*
 * Checks the property list parser through its two entrances, ParseFile for a path and Parse for
 * bytes in memory, against fixture files and small documents built in place. A parsed list is
 * asked IsValid first; after that the tests read its tree from GetRoot with typed lookups, which
 * return a PlistLookup and write through an output pointer. On a bad document the tests expect
 * three things together: an invalid list, a non-empty error and a root without entries. The later
 * tests mark the border between input that is refused and input that is accepted although writers
 * differ, including how deep containers may nest.
 */
#include <gtest/gtest.h>

#include "engine/services/FileUtils.h"
#include "engine/services/PropertyList.h"
#include "tests/support/TestPaths.h"

using eng::PlistLookup;
using eng::PlistValue;
using eng::PropertyList;

namespace {

// Ends in a slash, so a file name can be appended as it is.
const std::string kFixtures = DH_SOURCE_DIR + "/tests/services/fixtures/";

// A helper that returns a value cannot use ASSERT, so a file that cannot be read is recorded as a
// failure and the caller goes on with an empty string.
std::string Fixture(const std::string& name) {
    auto bytes = eng::FileUtils::Get().ReadFile(kFixtures + name);
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or("");
}

// The fragment goes in verbatim, without escaping: callers pass finished markup, and may pass
// broken markup on purpose.
std::string Wrap(const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>";
}

TEST(PropertyList, ReadsEveryTypeWrittenByPlistlib) {
    PropertyList plist = PropertyList::ParseFile(kFixtures + "every_type.plist");
    ASSERT_TRUE(plist.IsValid()) << plist.GetError();
    const PlistValue& root = plist.GetRoot();
    ASSERT_TRUE(root.Is(PlistValue::Type::kDict));
    EXPECT_EQ(root.AsDict().size(), 14u);
    // The dictionary is walked as a sequence of key and value pairs, so its first entry is the
    // first one in the file, not the smallest key.
    EXPECT_EQ(root.AsDict().front().first, "string") << "document order is kept";

    std::string text;
    EXPECT_EQ(root.GetString("string", &text), PlistLookup::kFound);
    EXPECT_EQ(text, "hello <world> & \"friends\"");
    EXPECT_EQ(root.GetString("unicode", &text), PlistLookup::kFound);
    // Three-byte UTF-8 sequences, a space, then a four-byte one, for a character beyond the 16-bit
    // range.
    EXPECT_EQ(text, "\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC \xF0\x9F\x98\x80");
    EXPECT_EQ(root.GetString("empty", &text), PlistLookup::kFound);
    EXPECT_EQ(text, "");
    EXPECT_EQ(root.GetString("spaces", &text), PlistLookup::kFound);
    // Blanks at the ends of a string belong to its value, whereas the integers in the lenient
    // cases below may be padded.
    EXPECT_EQ(text, "  two  ");

    long long integer = 0;
    EXPECT_EQ(root.GetInteger("int", &integer), PlistLookup::kFound);
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(root.GetInteger("negative", &integer), PlistLookup::kFound);
    EXPECT_EQ(integer, -7);
    EXPECT_EQ(root.GetInteger("big", &integer), PlistLookup::kFound);
    // The largest value that fits, 9223372036854775807. One more is an error, as the damaged
    // documents show.
    EXPECT_EQ(integer, INT64_MAX);

    double real = 0;
    EXPECT_EQ(root.GetReal("real", &real), PlistLookup::kFound);
    // 3.25 has an exact binary form, so the comparison does not hide a rounding error of the
    // parser.
    EXPECT_DOUBLE_EQ(real, 3.25);
    bool flag = false;
    EXPECT_EQ(root.GetBool("yes", &flag), PlistLookup::kFound);
    EXPECT_TRUE(flag);
    EXPECT_EQ(root.GetBool("no", &flag), PlistLookup::kFound);
    EXPECT_FALSE(flag);

    std::string data;
    EXPECT_EQ(root.GetData("data", &data), PlistLookup::kFound);
    ASSERT_EQ(data.size(), 256u);
    // The fixture holds the byte values 0 to 255 in order. Without the cast a signed char would
    // turn byte 200 into -56 and the comparison with i would fail.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>(data[i]), i);
    EXPECT_EQ(root.GetDate("date", &text), PlistLookup::kFound);
    EXPECT_EQ(text, "2013-05-17T09:30:00Z");

    const PlistValue::Array* list = nullptr;
    // ASSERT rather than EXPECT, because the pointer is followed below and stays null when the
    // lookup fails.
    ASSERT_EQ(root.GetArray("list", &list), PlistLookup::kFound);
    // Mixes a nested array and an empty dictionary with plain values, so the comparison has to
    // descend into containers as well as match the order.
    const PlistValue::Array expected = {
        PlistValue::Integer(1), PlistValue::String("two"), PlistValue::Real(3.0),
        PlistValue::MakeArray({PlistValue::Boolean(false)}), PlistValue::MakeDict()};
    EXPECT_EQ(*list, expected);

    const PlistValue* nested = nullptr;
    ASSERT_EQ(root.GetDict("nested", &nested), PlistLookup::kFound);
    const PlistValue* inner = nullptr;
    ASSERT_EQ(nested->GetDict("inner", &inner), PlistLookup::kFound);
    EXPECT_EQ(inner->GetString("leaf", &text), PlistLookup::kFound);
    EXPECT_EQ(text, "deep");
    ASSERT_EQ(nested->GetArray("empty_list", &list), PlistLookup::kFound);
    EXPECT_TRUE(list->empty());
}

TEST(PropertyList, LookupsTellMissingFromOtherType) {
    PropertyList plist = PropertyList::ParseFile(kFixtures + "ad_settings.plist");
    ASSERT_TRUE(plist.IsValid()) << plist.GetError();
    const PlistValue& root = plist.GetRoot();
    // Starts at a value the file does not hold, so reading 30 shows that the lookup wrote it. The
    // failed lookup further down must then leave that 30 in place.
    long long seconds = -1;
    EXPECT_EQ(root.GetInteger("timeAdRefreshTime", &seconds), PlistLookup::kFound);
    EXPECT_EQ(seconds, 30);

    // Starts as true because a lookup that wrongly cleared its output would otherwise go
    // unnoticed.
    bool flag = true;
    std::string text = "untouched";
    EXPECT_EQ(root.GetBool("missing", &flag), PlistLookup::kMissing);
    EXPECT_EQ(root.GetString("enableIconAd", &text), PlistLookup::kWrongType);
    EXPECT_EQ(root.GetInteger("enableIconAd", &seconds), PlistLookup::kWrongType);
    // "root" is an array here, so asking for a dictionary ends in kWrongType and the null output
    // is not written to.
    EXPECT_EQ(root.GetDict("root", nullptr), PlistLookup::kWrongType);
    EXPECT_EQ(text, "untouched") << "a failed lookup leaves the output alone";
    EXPECT_EQ(seconds, 30);
    EXPECT_TRUE(flag);

    const PlistValue::Array* rotation = nullptr;
    ASSERT_EQ(root.GetArray("root", &rotation), PlistLookup::kFound);
    ASSERT_EQ(rotation->size(), 3u);
    // The flag is still true at this point, so false can only come from this entry. The next entry
    // has no "enable" key and reports it missing instead of giving a default.
    EXPECT_EQ((*rotation)[1].GetBool("enable", &flag), PlistLookup::kFound);
    EXPECT_FALSE(flag);
    EXPECT_EQ((*rotation)[2].GetBool("enable", &flag), PlistLookup::kMissing);
    EXPECT_EQ((*rotation)[2].GetString("func", &text), PlistLookup::kFound);
    EXPECT_EQ(text, "performEventThird");
    // A value that is not a dictionary has no keys.
    EXPECT_EQ(PlistValue::Integer(1).GetString("func", &text), PlistLookup::kMissing);
}

// Goes through Parse with bytes already in memory, where the test before it uses ParseFile.
TEST(PropertyList, CatalogueEntriesKeepTheirOrder) {
    PropertyList plist = PropertyList::Parse(Fixture("catalogue.plist"));
    ASSERT_TRUE(plist.IsValid()) << plist.GetError();
    const PlistValue::Array* apps = nullptr;
    ASSERT_EQ(plist.GetRoot().GetArray("root", &apps), PlistLookup::kFound);
    ASSERT_EQ(apps->size(), 2u);
    std::string index, group;
    // The index is stored as text, so it is read with GetString and compared with "12", not with a
    // number.
    EXPECT_EQ((*apps)[0].GetString("index", &index), PlistLookup::kFound);
    EXPECT_EQ(index, "12");
    // "group_type" is optional per entry: the first lacks it and the second has it, which also
    // shows that the two were not swapped.
    EXPECT_EQ((*apps)[0].GetString("group_type", &group), PlistLookup::kMissing);
    EXPECT_EQ((*apps)[1].GetString("group_type", &group), PlistLookup::kFound);
    EXPECT_EQ(group, "2");
}

TEST(PropertyList, EveryTruncationIsAnError) {
    const std::string whole = Fixture("every_type.plist");
    // Just past the closing tag. Whatever follows it, such as a final newline, may be cut without
    // harm and would not be an error, so the loop must stop before this point.
    const size_t end = whole.rfind("</plist>") + std::string("</plist>").size();
    // Guards the loop: if the full document did not parse, the failures below would prove nothing.
    // It also catches a fixture without the tag, since npos plus the tag's 8 characters wraps
    // round to 7, and a seven-character prefix is no document.
    ASSERT_TRUE(PropertyList::Parse(whole.substr(0, end)).IsValid());
    // Runs from the empty string up to the document that lacks just its last '>'.
    for (size_t cut = 0; cut < end; ++cut) {
        PropertyList plist = PropertyList::Parse(whole.substr(0, cut));
        // Stops at the first bad cut, so one fault does not fill the log with a failure for each
        // later position.
        ASSERT_FALSE(plist.IsValid()) << "cut at " << cut;
        EXPECT_FALSE(plist.GetError().empty());
        EXPECT_TRUE(plist.GetRoot().AsDict().empty()) << "no partial tree at cut " << cut;
    }
}

TEST(PropertyList, DamagedDocumentsAreErrors) {
    // The bytes are a std::string because it carries its length, so a zero byte in a binary
    // fixture does not end the document early.
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Some rows sit right at a limit. 9223372036854775808 is INT64_MAX plus one. "QUJD" decodes to
    // the three bytes "ABC", and the lone "R" after it carries 6 bits, too few for a byte, so
    // accepting it would lose data silently.
    const Case kCases[] = {
        {"binary plist", Fixture("every_type.bplist")},
        {"not XML", "hello world"},
        {"empty", ""},
        {"other root", "<?xml version=\"1.0\"?><userDefaults><int key=\"a\">1</int></userDefaults>"},
        {"no value", Wrap("")},
        {"two values", Wrap("<dict/><dict/>")},
        {"key without value", Wrap("<dict><key>a</key></dict>")},
        {"two keys in a row", Wrap("<dict><key>a</key><key>b</key><string>x</string></dict>")},
        {"value without key", Wrap("<dict><string>x</string></dict>")},
        {"unknown element", Wrap("<array><integer>1</integer><thing/></array>")},
        {"bad integer", Wrap("<integer>12abc</integer>")},
        {"empty integer", Wrap("<integer></integer>")},
        {"integer too large", Wrap("<integer>9223372036854775808</integer>")},
        {"bad real", Wrap("<real>3.2.1</real>")},
        {"bad base64", Wrap("<data>AA*A</data>")},
        {"base64 losing a byte", Wrap("<data>QUJD\nR</data>")},
        {"element in a string", Wrap("<string>a<b/>c</string>")},
        {"text in true", Wrap("<true>yes</true>")},
        {"error deep inside", Wrap("<dict><key>a</key><array><dict><key>b</key><integer>x</integer>"
                                   "</dict></array></dict>")},
    };
    for (const auto& c : kCases) {
        PropertyList plist = PropertyList::Parse(c.bytes);
        EXPECT_FALSE(plist.IsValid()) << c.what;
        EXPECT_FALSE(plist.GetError().empty()) << c.what;
        // Matters most for the row with the error deep inside: two dictionaries and an array are
        // already open when the bad integer turns up, and none of them may show in the result.
        EXPECT_TRUE(plist.GetRoot().AsDict().empty()) << c.what;
    }
    // A file that cannot be read gives an invalid list as well, so callers need one check for
    // both.
    EXPECT_FALSE(PropertyList::ParseFile(kFixtures + "no_such.plist").IsValid());
}

TEST(PropertyList, LenientWhereWritersDiffer) {
    struct Case {
        const char* what;
        std::string bytes;
        PlistValue expected;
    };
    // 0x1F is 16 + 15 = 31. The most negative value has a magnitude one above INT64_MAX, so it
    // cannot be read as a positive number and then negated. A repeated key keeps one entry with
    // the last value. "QUI" holds 18 bits, which make the two bytes "AB" with 2 bits to spare, so
    // the missing padding loses nothing.
    const Case kCases[] = {
        {"hex integer", Wrap("<integer>0x1F</integer>"), PlistValue::Integer(31)},
        {"most negative", Wrap("<integer>-9223372036854775808</integer>"), PlistValue::Integer(INT64_MIN)},
        {"spaced integer", Wrap("<integer>\n 5 \n</integer>"), PlistValue::Integer(5)},
        {"repeated key",
         Wrap("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"),
         PlistValue::MakeDict({{"a", PlistValue::Integer(2)}})},
        {"cdata and comment", Wrap("<string>a<!-- note --><![CDATA[<b>]]></string>"),
         PlistValue::String("a<b>")},
        {"no declaration", "<plist><array><true/></array></plist>",
         PlistValue::MakeArray({PlistValue::Boolean(true)})},
        {"empty data", Wrap("<data></data>"), PlistValue::Data("")},
        {"unpadded data", Wrap("<data>QUI</data>"), PlistValue::Data("AB")},
    };
    for (const auto& c : kCases) {
        PropertyList plist = PropertyList::Parse(c.bytes);
        // Stops here on failure, since comparing the root of a list that did not parse would only
        // add a second, misleading message.
        ASSERT_TRUE(plist.IsValid()) << c.what << ": " << plist.GetError();
        EXPECT_EQ(plist.GetRoot(), c.expected) << c.what;
    }
}

TEST(PropertyList, DeepNestingIsRefusedNotRecursed) {
    std::string deep;
    // The tags are balanced, so depth is the one thing wrong with this document. A parser that
    // recursed once per level without a limit could run out of stack here and take the test
    // program down.
    const int levels = 100000;
    for (int i = 0; i < levels; ++i) deep += "<array>";
    for (int i = 0; i < levels; ++i) deep += "</array>";
    PropertyList plist = PropertyList::Parse(Wrap(deep));
    EXPECT_FALSE(plist.IsValid());

    // The limit is inclusive: kMaxDepth arrays inside each other still parse.
    std::string fine;
    for (int i = 0; i < PropertyList::kMaxDepth; ++i) fine += "<array>";
    for (int i = 0; i < PropertyList::kMaxDepth; ++i) fine += "</array>";
    EXPECT_TRUE(PropertyList::Parse(Wrap(fine)).IsValid());
}

}  // namespace
