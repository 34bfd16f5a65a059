// The JSON writer of dumps and the trace: every string it writes is valid UTF-8 and valid JSON,
// whatever bytes a nickname from a server or a file name brings.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/DumpWriter.h"
#include "engine/base/Trace.h"

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// True when text is well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
    // The step is left to the body: one byte for ASCII, len bytes for a complete sequence.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 are left out of this range because they could encode just values below
            // 0x80, which must take one byte. That is why two-byte sequences need no shortest-form
            // check further down.
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            // Reached by a continuation byte with no lead, by C0 and C1, and by F5 to FF.
            return false;
        }
        // Must come before the inner loop, which reads up to len - 1 bytes past the lead.
        if (i + len > text.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E0 80 AF decodes to 0x2F, which is too small for three bytes, and F4 90 80 80 to
        // 0x110000, which is past the last code point.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

}  // namespace

TEST(JsonQuote, KeepsGoodTextAndReplacesEveryMalformedSequence) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;  // between the quotes
    };
    // The number of replacements is part of the contract. A sequence cut short after a valid start
    // gets one for all its bytes, as E8 A1 does, while E0 80 AF gets three because 80 may not
    // follow E0. Letters placed right after a \x escape must not be hex digits, or the escape
    // would swallow them; q, y and z are not.
    const Case kCases[] = {
        {"ascii and escapes", "a\"b\\c\n\x01", "a\\\"b\\\\c\\n\\u0001"},
        {"two, three and four bytes", "\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80",
         "\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"overlong slash (2 bytes)", "x\xC0\xAFy", "x" + kReplacement + kReplacement + "y"},
        {"overlong NUL (2 bytes)", "\xC1\x80", kReplacement + kReplacement},
        {"overlong (3 bytes)", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"overlong (4 bytes)", "\xF0\x80\x80\xAF", kReplacement + kReplacement + kReplacement + kReplacement},
        {"high surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"low surrogate", "a\xED\xBF\xBF", "a" + kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"F5 lead byte", "\xF5\x80\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"stray continuation", "\x80z", kReplacement + "z"},
        {"cut short at the end", "ok\xE8\xA1", "ok" + kReplacement},
        {"cut short before ascii", "\xE8\xA1q", kReplacement + "q"},
        {"FF byte", "\xFF", kReplacement},
    };
    for (const Case& c : kCases) {
        const std::string quoted = eng::JsonQuote(c.in);
        EXPECT_EQ(quoted, "\"" + c.out + "\"") << c.what;
        // Independent of the table: it would also catch an expected string that is itself
        // malformed.
        EXPECT_TRUE(IsValidUtf8(quoted)) << c.what;
    }
}

TEST(DumpWriter, StringsOfADumpAreValidUtf8) {
    eng::DumpWriter w;
    w.BeginObject();
    // One field passes a std::string and the other a literal, so both ways of giving text are
    // covered. Here the three good bytes stay, then C0 80 gives two replacements and ED A0 80
    // three, five in a row; the label's five bytes give five more.
    w.Field("text", std::string("\xE3\x81\x82\xC0\x80\xED\xA0\x80"));
    w.Field("label", "\xF8\x88\x80\x80\x80");
    w.EndObject();
    EXPECT_TRUE(IsValidUtf8(w.Str()));
    EXPECT_EQ(w.Str(), "{\"text\":\"\xE3\x81\x82" + kReplacement + kReplacement + kReplacement +
                           kReplacement + kReplacement + "\",\"label\":\"" + kReplacement + kReplacement +
                           kReplacement + kReplacement + kReplacement + "\"}");
}
