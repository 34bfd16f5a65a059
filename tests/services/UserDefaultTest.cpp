/*
 * Checks the settings store against real files in a temporary folder. The usual path through a
 * test is to set values on the shared instance, Flush them to disk, Purge the instance and Get it
 * again, so that the second read has to come from the file. Other tests write the file themselves
 * first, to see what opening does with foreign, damaged or leftover files. The last test compares
 * the flushed bytes with a document built directly with pugixml. Since the store, its path
 * override and the writable path are shared by the whole process, the fixture resets them around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/services/FileUtils.h"
#include "engine/services/UserDefault.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"

using eng::FileUtils;
using eng::UserDefault;
using testing_support::TempDir;
using testing_support::TraceCapture;

namespace {

// The temporary folder is a member, so it is deleted after TearDown has run, when the store no
// longer uses it. The "data" folder inside is not made here; WriteStore or a flush makes it.
class UserDefaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedWritable = FileUtils::Get().GetWritablePath();
        FileUtils::Get().SetWritablePath(m_dir / "data");
        // Drops an instance that an earlier test may have left open, so that the next Get opens
        // its store under the path set just above.
        UserDefault::Purge();
    }
    void TearDown() override {
        // The instance goes first, before the paths it was opened with change back, so no later
        // test meets a store that belongs to this folder.
        UserDefault::Purge();
        UserDefault::SetFilePathOverride("");
        FileUtils::Get().SetWritablePath(m_savedWritable);
    }
    std::string StorePath() const { return m_dir / "data/UserDefault.xml"; }
    // The ASSERTs leave just this helper when they fail; the calling test goes on.
    void WriteStore(const std::string& text) {
        ASSERT_TRUE(FileUtils::Get().CreateDirectory(m_dir / "data"));
        ASSERT_TRUE(FileUtils::Get().WriteFile(StorePath(), text));
    }
    // Throws when the "data" folder does not exist, so a flush or WriteStore has to come first.
    // The names are sorted because a directory is listed in no particular order.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir / "data")) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
    std::string m_savedWritable;
};

TEST_F(UserDefaultTest, StoreLivesInTheWritableFolder) {
    EXPECT_EQ(UserDefault::Get().GetFilePath(), StorePath());
    // The path is settled when the instance opens, so the test closes the store before it sets the
    // override.
    UserDefault::Purge();
    UserDefault::SetFilePathOverride(m_dir / "elsewhere/Other.xml");
    EXPECT_EQ(UserDefault::Get().GetFilePath(), m_dir / "elsewhere/Other.xml");
    UserDefault::Get().SetIntegerForKey("k", 1);
    EXPECT_TRUE(UserDefault::Get().Flush()) << "the missing folder is made";
    EXPECT_TRUE(FileUtils::Get().IsFileExist(m_dir / "elsewhere/Other.xml"));
}

TEST_F(UserDefaultTest, ValuesSurviveFlushAndReopen) {
    struct Case {
        const char* key;
        const char* text;
    };
    // Picks texts that XML tends to change. A parser turns a raw "\r\n" into "\n", and raw tabs
    // and line breaks in an attribute into spaces, so these survive only if written as character
    // references. A text of one space is easily dropped as mere layout between tags.
    const Case kStrings[] = {
        {"plain", "hello"},
        {"markup <&>\"'", "a <b> & \"c\" 'd'"},
        {"empty", ""},
        {"one space", " "},
        {"edges", "  padded\tline\nnext\r\nend  "},
        {"utf8", "\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC"},
        {"", "empty key"},
        {"key\twith\nwhitespace\r", "v"},
    };
    // Covers both ends of the 32-bit range, where a parser that builds the positive number first
    // would overflow on the minimum.
    const std::pair<const char*, int> kInts[] = {
        {"zero", 0}, {"neg", -17}, {"max", INT32_MAX}, {"min", INT32_MIN}};

    UserDefault& store = UserDefault::Get();
    for (const auto& c : kStrings) store.SetStringForKey(c.key, c.text);
    for (const auto& [key, value] : kInts) store.SetIntegerForKey(key, value);
    ASSERT_TRUE(store.Flush());

    // Without this the values would be answered from memory and the file would not be tested.
    UserDefault::Purge();
    UserDefault& reopened = UserDefault::Get();
    for (const auto& c : kStrings) {
        // The fallback "default" is not among the stored texts, so a lost entry cannot pass for a
        // stored one; that matters for the empty text.
        EXPECT_EQ(reopened.GetStringForKey(c.key, "default"), c.text) << "key '" << c.key << "'";
    }
    for (const auto& [key, value] : kInts) {
        EXPECT_EQ(reopened.GetIntegerForKey(key, 99), value) << key;
    }
    // Also shows that a flush ends with the finished file under its real name and nothing beside
    // it.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"UserDefault.xml"}) << "no temporary file left";
}

TEST_F(UserDefaultTest, WritesTheFixedFormat) {
    UserDefault& store = UserDefault::Get();
    store.SetIntegerForKey("count", 42);
    store.SetStringForKey("name", "A&B");
    store.SetStringForKey("blank", "");
    ASSERT_TRUE(store.Flush());
    const std::string text = FileUtils::Get().ReadFile(StorePath()).value_or("");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaults>", 0), 0u) << text;
    EXPECT_NE(text.find("<int key=\"count\">42</int>"), std::string::npos) << text;
    EXPECT_NE(text.find("<string key=\"name\">A&amp;B</string>"), std::string::npos) << text;
    // An empty text is written with a start and an end tag, not as a self-closing element. Reading
    // accepts both, as the next test shows.
    EXPECT_NE(text.find("<string key=\"blank\"></string>"), std::string::npos) << text;
}

TEST_F(UserDefaultTest, ReadsAFileWrittenByAnotherTool) {
    // Good and bad entries are mixed on purpose: an unusable entry is skipped by itself and does
    // not make the store count as damaged.
    WriteStore(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<userDefaults><int key=\"a\"> -5 </int><string key=\"b\">x &lt; y</string>"
        "<!-- a comment --><future key=\"c\">kept out</future>"
        "<int key=\"bad\">12abc</int><int key=\"huge\">99999999999</int><int>no key</int>"
        "<string key=\"e\"/></userDefaults>\n");
    UserDefault& store = UserDefault::Get();
    EXPECT_EQ(store.GetIntegerForKey("a", 0), -5);
    EXPECT_EQ(store.GetStringForKey("b", ""), "x < y");
    // A self-closing string is a stored empty text, so the fallback is not used.
    EXPECT_EQ(store.GetStringForKey("e", "default"), "");
    EXPECT_FALSE(store.HasKey("c")) << "unknown element";
    // Digits followed by letters are refused as a whole: the answer is the fallback 7, not 12.
    EXPECT_EQ(store.GetIntegerForKey("bad", 7), 7) << "not a number";
    // 99999999999 is above the 32-bit maximum of 2147483647. It is neither clamped nor wrapped.
    EXPECT_EQ(store.GetIntegerForKey("huge", 7), 7) << "out of range";
    EXPECT_TRUE(FileUtils::Get().IsFileExist(StorePath())) << "a readable store stays where it is";
}

TEST_F(UserDefaultTest, DefaultsForMissingKeysAndOtherTypes) {
    UserDefault& store = UserDefault::Get();
    EXPECT_EQ(store.GetIntegerForKey("none", -1), -1);
    EXPECT_EQ(store.GetStringForKey("none", "dflt"), "dflt");
    store.SetIntegerForKey("k", 3);
    // Asking for the other type gives the fallback; the integer 3 is not turned into the text "3".
    EXPECT_EQ(store.GetStringForKey("k", "dflt"), "dflt");
    // A key has one value of one type, so this replaces the integer instead of standing beside it.
    store.SetStringForKey("k", "3");
    EXPECT_EQ(store.GetIntegerForKey("k", -1), -1) << "a string entry is not read as an integer";
    store.DeleteValueForKey("k");
    EXPECT_FALSE(store.HasKey("k"));
    // Gives the file something to hold, so the last two checks can tell a deleted key from a store
    // that was not read at all.
    store.SetIntegerForKey("kept", 1);
    ASSERT_TRUE(store.Flush());
    UserDefault::Purge();
    EXPECT_FALSE(UserDefault::Get().HasKey("k"));
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("kept", 0), 1);
}

TEST_F(UserDefaultTest, PurgeDropsUnflushedChangesAndRereadsTheFile) {
    UserDefault::Get().SetIntegerForKey("v", 1);
    ASSERT_TRUE(UserDefault::Get().Flush());
    UserDefault::Get().SetIntegerForKey("v", 2);  // never flushed
    UserDefault::Purge();
    // Purge does not save: the 2 existed only in memory, and the file still holds 1.
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("v", 0), 1);

    // Someone else replaces the file (a restored copy); the reopened store reads it.
    WriteStore(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><userDefaults><int key=\"v\">9</int></userDefaults>");
    // An open store does not watch its file. Code that replaces the file has to call Purge before
    // the new values are seen.
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("v", 0), 1) << "still the open instance";
    UserDefault::Purge();
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("v", 0), 9);
}

TEST_F(UserDefaultTest, FlushRewritesAStoreFileMovedAway) {
    // The save keeps a backup by renaming the store before it flushes: the flush must write
    // the whole document again from memory.
    UserDefault::Get().SetStringForKey("s", "kept");
    UserDefault::Get().SetIntegerForKey("i", 5);
    ASSERT_TRUE(UserDefault::Get().Flush());
    ASSERT_EQ(std::rename(StorePath().c_str(), (StorePath() + ".bak").c_str()), 0);
    UserDefault::Get().SetIntegerForKey("i", 6);
    ASSERT_TRUE(UserDefault::Get().Flush());
    UserDefault::Purge();
    // This key was not touched after the rename, so finding it shows that the flush wrote more
    // than the latest change.
    EXPECT_EQ(UserDefault::Get().GetStringForKey("s", ""), "kept");
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("i", 0), 6);
}

TEST_F(UserDefaultTest, FlushFailureReportsFalse) {
    // The store's folder is a plain file: nothing can be written there.
    ASSERT_TRUE(FileUtils::Get().WriteFile(m_dir / "blocker", "x"));
    // A path component that is a plain file can be neither entered nor made into a folder, so the
    // write fails whatever rights the test runs with.
    UserDefault::SetFilePathOverride(m_dir / "blocker/UserDefault.xml");
    // Starts before the store opens, so the single event expected below covers both opening and
    // flushing.
    TraceCapture trace;
    UserDefault::Get().SetIntegerForKey("k", 1);
    EXPECT_FALSE(UserDefault::Get().Flush());
    EXPECT_EQ(trace.Named("diag").size(), 1u);
}

TEST_F(UserDefaultTest, DamagedStoreIsMovedAsideAndStartsEmpty) {
    const char* kDamaged[] = {
        "",                                                                            // empty file
        "not xml at all",                                                              // no markup
        "<?xml version=\"1.0\"?><userDefaults><int key=\"a\">1</int><int key=\"b\">",  // truncated
        "<?xml version=\"1.0\"?><settings><int key=\"a\">1</int></settings>",          // other root
        "<userDefaults><int key=\"a\">1</int></userDefaults><extra/>",                 // two roots
        "\xff\xfe<\x00u\x00",                                                          // binary junk
    };
    for (const char* text : kDamaged) {
        SCOPED_TRACE(text);
        UserDefault::Purge();
        // Clears the file set aside in the round before; otherwise the check of its content could
        // meet the wrong one. Removing a file that is not there is no error.
        std::filesystem::remove(StorePath() + ".corrupt");
        WriteStore(text);
        // Made anew in each round and before Get, since the damage is noticed and reported on
        // opening.
        TraceCapture trace;
        UserDefault& store = UserDefault::Get();
        // The truncated document has a complete entry "a" before the break, and even that is not
        // salvaged.
        EXPECT_FALSE(store.HasKey("a"));
        EXPECT_FALSE(FileUtils::Get().IsFileExist(StorePath()));
        EXPECT_EQ(FileUtils::Get().ReadFile(StorePath() + ".corrupt").value_or("<none>"), text);
        EXPECT_EQ(trace.Named("diag").size(), 1u);

        // The old file is out of the way, so the empty store can be filled, flushed and reopened
        // like any other.
        store.SetIntegerForKey("a", 2);
        ASSERT_TRUE(store.Flush());
        UserDefault::Purge();
        EXPECT_EQ(UserDefault::Get().GetIntegerForKey("a", 0), 2);
    }
}

TEST_F(UserDefaultTest, OpeningRemovesTheTemporaryFilesOfFlushesCutShort) {
    UserDefault::Get().SetIntegerForKey("kept", 4);
    ASSERT_TRUE(UserDefault::Get().Flush());
    // The clean-up happens while a store opens, so the instance must be closed before the
    // leftovers are laid out.
    UserDefault::Purge();

    const std::string data = m_dir / "data/";
    // What a flush killed before its rename leaves: the store's name, a dot, six letters or digits.
    const char* kLeftovers[] = {"UserDefault.xml.Ab3xZ9", "UserDefault.xml.000000", "UserDefault.xml.zzzzzz"};
    for (const char* name : kLeftovers) {
        ASSERT_TRUE(FileUtils::Get().WriteFile(data + name, "<?xml version=\"1.0\"?><userDefaults><int"));
    }
    // Neighbours that are not such files stay.
    const std::vector<std::string> kOthers = {
        "Other.xml.Ab3xZ9",         // another store's
        "UserDefault.xml.bak",      // the settings' backup
        "UserDefault.xml.corrupt",  // a damaged store set aside
        "UserDefault.xml.Ab3xZ",    // five characters
        "UserDefault.xml.Ab3xZ90",  // seven
        "UserDefault.xml.Ab-xZ9",   // not mkstemp's letters
        "UserDefault.xmlXAb3xZ9",   // no dot
        "xUserDefault.xml.Ab3xZ9",  // a longer name
    };
    for (const std::string& name : kOthers) ASSERT_TRUE(FileUtils::Get().WriteFile(data + name, "x"));
    // "folder" has six letters, so the name fits the pattern of a leftover; only being a directory
    // keeps it.
    ASSERT_TRUE(std::filesystem::create_directory(data + "UserDefault.xml.folder"));  // not a plain file
    // Fits the pattern too, but lies one level above the store, where the clean-up must not look.
    ASSERT_TRUE(FileUtils::Get().WriteFile(m_dir / "UserDefault.xml.Ab3xZ9", "x"));   // another folder

    TraceCapture trace;
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("kept", 0), 4);
    // The neighbours, the store and the directory should remain. Sorted, because FolderEntries
    // returns sorted names.
    std::vector<std::string> expected = kOthers;
    expected.push_back("UserDefault.xml");
    expected.push_back("UserDefault.xml.folder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(), expected);
    EXPECT_TRUE(FileUtils::Get().IsFileExist(m_dir / "UserDefault.xml.Ab3xZ9"));
    // Three files were removed, yet there is one event for the whole clean-up.
    EXPECT_EQ(trace.Named("diag").size(), 1u);

    // Without leftovers, opening says nothing.
    UserDefault::Purge();
    // A second capture begins empty, so the event counted above does not disturb this check.
    TraceCapture quiet;
    EXPECT_EQ(UserDefault::Get().GetIntegerForKey("kept", 0), 4);
    EXPECT_TRUE(quiet.Named("diag").empty());
}

}  // namespace

namespace {

// What the XML library itself writes for these entries (in key order, as the store keeps them).
std::string LibraryText(const std::vector<std::pair<std::string, std::string>>& ints,
                        const std::vector<std::pair<std::string, std::string>>& strings) {
    // The map puts both kinds into one key order, with the flag telling strings from integers. In
    // the first case below this gives "_0CC…", "_92E…", "hex", "keyCode", "max", "min", so the
    // types alternate instead of forming two blocks.
    std::map<std::string, std::pair<bool, std::string>> sorted;
    for (const auto& [k, v] : ints) sorted[k] = {false, v};
    for (const auto& [k, v] : strings) sorted[k] = {true, v};
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("userDefaults");
    for (const auto& [key, value] : sorted) {
        pugi::xml_node node = root.append_child(value.first ? "string" : "int");
        node.append_attribute("key") = key.c_str();
        if (value.first)
            node.text() = value.second.c_str();
        else
            node.text() = std::stoi(value.second);
    }
    std::ostringstream out;
    // The flags are part of the format: two blanks of indent per level, and a start and end tag
    // even for elements without content.
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    return out.str();
}

}  // namespace

// The store writes plain documents itself and hands any other to the XML library; either way the
// file must hold exactly the bytes the library makes.
TEST_F(UserDefaultTest, FlushWritesExactlyWhatTheXmlLibraryWrites) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        Pairs ints;
        Pairs strings;
    };
    // The first two rows are plain. The later ones bring in an empty text, markup and control
    // characters, a key that needs escaping, bytes outside ASCII, and a store without entries,
    // where just the root element is left.
    const Case cases[] = {
        {"plain save entries",
         {{"_0CC175B9C0F1B6A831C399E269772661_", "-1465341780"},
          {"keyCode", "0"},
          {"max", "2147483647"},
          {"min", "-2147483648"}},
         {{"_92EB5FFEE6AE2FEC3AD71C777531578F_", "_4A8A08F09D37B73795649038408B5F33_"}, {"hex", "4F6B"}}},
        {"only integers", {{"a", "1"}, {"b", "-2"}}, {}},
        {"an empty text", {{"n", "3"}}, {{"blank", ""}, {"name", "Player 1"}}},
        {"texts the library escapes",
         {{"n", "3"}},
         {{"amp", "A&B"}, {"lt", "a<b>c"}, {"quote", "say \"hi\" 'x'"}, {"tab", "a\tb\r\nc"}}},
        {"a key the library escapes", {{"k&\"", "1"}}, {{"plain", "x"}}},
        {"non-ASCII text", {}, {{"name", "\xE3\x81\x82\xE3\x81\x84"}, {"other", "z"}}},
        {"no entries", {}, {}},
    };
    for (const Case& c : cases) {
        UserDefault::Purge();
        // Purge alone would let the next Get read the entries of the row before, so the file has
        // to go as well.
        std::filesystem::remove(StorePath());
        UserDefault& store = UserDefault::Get();
        // Integers are set before strings, not in key order, so the store has to do the ordering
        // itself.
        for (const auto& [k, v] : c.ints) store.SetIntegerForKey(k, std::stoi(v));
        for (const auto& [k, v] : c.strings) store.SetStringForKey(k, v);
        ASSERT_TRUE(store.Flush()) << c.what;
        EXPECT_EQ(FileUtils::Get().ReadFile(StorePath()).value_or("<none>"), LibraryText(c.ints, c.strings))
            << c.what;
    }
}
