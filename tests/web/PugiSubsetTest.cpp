// The web build's XML subset (engine/web/compat) against what the desktop's XML library writes:
// a user-defaults file written on the desktop (fixtures/userdefaults-desktop.xml, with markup
// characters, a carriage return, control characters, blanks, an empty and a Japanese value) reads
// back the same values and is written back byte for byte; damaged files fail to parse.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/web/compat/pugixml.hpp"
#include "tests/support/TestPaths.h"

namespace {

// Collects a saved document in memory. Each write call appends, so the bytes come out the same
// however many pieces the save arrives in. Nothing clears out, so every save needs a fresh writer.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Opened in binary so the carriage returns survive on platforms that translate line ends. A file
// that cannot be opened gives an empty string, which the calling test must check for.
std::string Fixture() {
    std::ifstream f(DH_SOURCE_DIR + "/tests/web/fixtures/userdefaults-desktop.xml", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The user-defaults store's read options: whitespace-only text kept, line ends as written.
constexpr unsigned kStoreOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

// The bool says whether the entry is a string element (true) or an int element (false); the second
// member is its text. The map iterates in key order and the write-back test emits entries in that
// order, so the fixture must be sorted by key too. The "ctl" literal is split because \x07 would
// otherwise take the following e as another hex digit.
const std::map<std::string, std::pair<bool, std::string>> kEntries = {
    {"amp&lt<gt>\"q'", {true, "a & b < c > d \"e\" 'f'"}},
    {"blank", {true, " "}},
    {"count", {false, "-42"}},
    {"cr", {true, "line1\r\nline2\rend\ttab"}},
    {"ctl",
     {true,
      "bell\x07"
      "esc\x1b"}},
    {"empty", {true, ""}},
    {"ja", {true, "\xe3\x83\x80\xe3\x83\x96\xe3\x83\xab"}},
    {"zero", {false, "0"}},
};

TEST(PugiSubsetTest, ReadsTheDesktopStoreAndWritesItBackByteForByte) {
    const std::string desktop = Fixture();
    ASSERT_FALSE(desktop.empty());
    pugi::xml_document doc;
    pugi::xml_parse_result result =
        doc.load_buffer(desktop.data(), desktop.size(), kStoreOptions, pugi::encoding_utf8);
    ASSERT_TRUE(result) << result.description();
    pugi::xml_node root = doc.child("userDefaults");
    ASSERT_TRUE(root);
    std::map<std::string, std::pair<bool, std::string>> read;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        // The store options keep whitespace-only text, so the indentation between entries shows up
        // as text nodes here.
        if (n.type() != pugi::node_element) continue;
        read[n.attribute("key").value()] = {std::string(n.name()) == "string", n.child_value()};
    }
    EXPECT_EQ(read, kEntries);

    // Built as the store builds it, then saved with the store's format.
    pugi::xml_document out;
    // Children are written in the order they are appended, so the declaration has to come before
    // the root element.
    pugi::xml_node decl = out.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node top = out.append_child("userDefaults");
    for (const auto& [key, entry] : kEntries) {
        pugi::xml_node node = top.append_child(entry.first ? "string" : "int");
        node.append_attribute("key") = key.c_str();
        if (entry.first) {
            node.text() = entry.second.c_str();
        } else {
            // Goes through the integer assignment, as opposed to the text one above: "-42" becomes
            // -42 and must be written as "-42" again.
            node.text() = std::stoi(entry.second);
        }
    }
    StringWriter writer;
    // Without format_no_empty_element_tags the "empty" entry would be written as a self-closing
    // tag and the bytes would differ.
    out.save(writer, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    EXPECT_EQ(writer.out, desktop);

    // The store hands its document back by value: a moved document writes the same bytes, and
    // nodes appended after the move land in it.
    pugi::xml_document moved(std::move(out));
    StringWriter again;
    moved.save(again, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    EXPECT_EQ(again.out, desktop);
    // The first child is the declaration, so its next sibling is userDefaults, the element that
    // receives the new entry.
    moved.first_child().next_sibling().append_child("int").append_attribute("key") = "zz";
    StringWriter grown;
    moved.save(grown, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    EXPECT_NE(grown.out.find("key=\"zz\""), std::string::npos);
}

TEST(PugiSubsetTest, RefusesDamagedDocuments) {
    // Each text breaks one rule: no root, unclosed elements, a mismatched end tag, two roots, an
    // unquoted or repeated attribute, an unclosed comment, a raw < in an attribute value, text
    // outside an element.
    const char* const damaged[] = {
        "",
        "<userDefaults>",
        "<userDefaults><int key=\"a\">1</int>",
        "<userDefaults><int key=\"a\">1</string></userDefaults>",
        "<a/><b/>",
        "<userDefaults><int key=a>1</int></userDefaults>",
        "<userDefaults><int key=\"a\" key=\"b\">1</int></userDefaults>",
        "<userDefaults><!-- never closed",
        "<userDefaults><int key=\"a<\">1</int></userDefaults>",
        "just text",
    };
    for (const char* text : damaged) {
        pugi::xml_document doc;
        EXPECT_FALSE(doc.load_buffer(text, std::strlen(text), kStoreOptions)) << text;
        // A failure must empty the document even when it comes late: in "<a/><b/>" the first
        // element is complete before the second root is met.
        EXPECT_FALSE(doc.first_child()) << "nothing kept from " << text;
    }
}

TEST(PugiSubsetTest, ReadsPropertyListsWithTheirDoctypeCommentsAndReferences) {
    const std::string plist =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
        "<plist version=\"1.0\"><!-- a comment --><dict><key>a&#x41;&#66;</key><string><![CDATA[<x>]]> "
        "&amp;\r\n</string>"
        "<key>n</key><integer>3</integer></dict></plist>";
    pugi::xml_document doc;
    // Unlike kStoreOptions this keeps parse_eol, so CRLF is read as LF.
    ASSERT_TRUE(doc.load_buffer(plist.data(), plist.size(), pugi::parse_default | pugi::parse_ws_pcdata));
    pugi::xml_node top = doc.first_child();
    ASSERT_EQ(top.type(), pugi::node_element);
    EXPECT_STREQ(top.name(), "plist");
    EXPECT_FALSE(top.next_sibling()) << "declaration, DOCTYPE and comments are not nodes";
    pugi::xml_node dict = top.first_child();
    EXPECT_STREQ(dict.name(), "dict");
    pugi::xml_node key = dict.first_child();
    // Both forms of character reference are decoded: hexadecimal 41 is A and decimal 66 is B,
    // which after the literal a gives "aAB".
    EXPECT_STREQ(key.child_value(), "aAB");
    pugi::xml_node value = key.next_sibling();
    std::string text;
    // The string element has two children, the CDATA section "<x>" and the text after it, so their
    // values are joined; child_value alone would return just the first.
    for (pugi::xml_node c = value.first_child(); c; c = c.next_sibling()) text += c.value();
    EXPECT_EQ(text, "<x> &\n") << "CDATA as written, references decoded, CRLF made LF";
    EXPECT_STREQ(value.next_sibling().next_sibling().child_value(), "3");
}

}  // namespace
