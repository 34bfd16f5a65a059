/*
 * Turns property list XML into a tree of PlistValue and offers typed lookups on that tree.
 * PropertyList::Parse lets pugixml build the document, checks that one <plist> holds one value,
 * and gives that value to Reader. Reader works down recursively, with Value calling ReadDict and
 * ReadArray, which call Value again for their children. The first problem stops the whole parse:
 * false travels back up and Reader's message becomes the result's error.
 */
#include "engine/services/PropertyList.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "engine/services/FileUtils.h"

namespace eng {

namespace {

// The As... accessors return references, so a value of another type needs an object that outlives
// the call; these shared empties serve for that.
const PlistValue::Array kEmptyArray;
const PlistValue::Dict kEmptyDict;
const std::string kEmptyText;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Gives the 6-bit value of a base64 character, or -1 for one outside the alphabet.
int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Gathers 6 bits per character and emits a byte whenever 8 are ready. For "TWE=" the digits are
// 19, 22 and 4: after two, 12 bits yield 77 ('M') and leave 4; the third makes 10, yields 97 ('a')
// and leaves 2 zero bits. On failure out may hold the bytes decoded so far.
bool DecodeBase64(const std::string& text, std::string* out) {
    out->clear();
    unsigned buffer = 0;
    int bits = 0;
    int padding = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsSpace(ch)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int digit = Base64Digit(c);
        if (digit < 0 || padding > 0) return false;  // junk, or data after the padding
        // Old bits shift out at the top without harm, because at most 12 low bits are still in
        // use.
        buffer = (buffer << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be the zero tail of a final group, never a whole lost character.
    return padding <= 2 && bits < 6 && (buffer & ((1u << bits) - 1)) == 0;
}

// Reads an optional sign, then decimal digits or hex after 0x, and must use up the whole trimmed
// text. "-0x10" gives base 16, magnitude 16 and so -16. A leading zero alone does not mean octal,
// since the base is passed explicitly.
bool ParseInteger(const std::string& raw, long long* out) {
    std::string text = Trim(raw);
    if (text.empty()) return false;
    const char* begin = text.c_str();
    bool negative = *begin == '-';
    const char* digits = (*begin == '-' || *begin == '+') ? begin + 1 : begin;
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    // strtoull would itself accept blanks and a sign here, so "--5" or "+ 5" must be refused
    // first, as must a bare sign or "0x".
    if (*digits == '\0' || *digits == '-' || *digits == '+' || IsSpace(*digits)) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(digits, &end, base);
    if (errno == ERANGE || *end != '\0') return false;
    if (negative) {
        // The negative side reaches one further than the positive. A magnitude of 2^63 is mapped
        // straight to INT64_MIN, because it does not fit in a long long that could then be
        // negated.
        if (magnitude > 9223372036854775808ull) return false;
        *out = magnitude == 9223372036854775808ull ? INT64_MIN : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > 9223372036854775807ull) return false;
        *out = static_cast<long long>(magnitude);
    }
    return true;
}

bool ParseReal(const std::string& raw, double* out) {
    std::string text = Trim(raw);
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Anything strtod leaves unread refuses the text: "1e3" gives 1000, while "1.5x" stops at the
    // x.
    if (*end != '\0') return false;
    *out = value;
    return true;
}

// Converts one XML element and all below it. A Reader serves one parse, since m_error keeps the
// first message it is given.
class Reader {
public:
    bool Value(const pugi::xml_node& node, int depth, PlistValue* out) {
        const char* name = node.name();
        if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
            // depth counts the containers around this node, with the top value at 0. Exactly
            // kMaxDepth nested containers pass and one more fails, which bounds the recursion and
            // so the stack. Plain values do not count.
            if (depth >= PropertyList::kMaxDepth) return Fail("nested too deeply");
            return name[0] == 'd' ? ReadDict(node, depth + 1, out) : ReadArray(node, depth + 1, out);
        }
        if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
            // Whitespace counts as content too, because the document is parsed with whitespace
            // text kept.
            if (node.first_child()) return Fail(std::string("<") + name + "> must be empty");
            *out = PlistValue::Boolean(name[0] == 't');
            return true;
        }
        // Runs before the name is checked, so an unknown element with a child element is reported
        // as having an element inside it. Only <string> uses the text exactly as written; the
        // other types trim it or skip its whitespace.
        std::string text;
        if (!Text(node, &text)) return false;
        if (std::strcmp(name, "string") == 0) {
            *out = PlistValue::String(std::move(text));
        } else if (std::strcmp(name, "integer") == 0) {
            long long value = 0;
            if (!ParseInteger(text, &value)) return Fail("bad integer '" + text + "'");
            *out = PlistValue::Integer(value);
        } else if (std::strcmp(name, "real") == 0) {
            double value = 0;
            if (!ParseReal(text, &value)) return Fail("bad real '" + text + "'");
            *out = PlistValue::Real(value);
        } else if (std::strcmp(name, "data") == 0) {
            std::string bytes;
            if (!DecodeBase64(text, &bytes)) return Fail("bad base64 in <data>");
            *out = PlistValue::Data(std::move(bytes));
        } else if (std::strcmp(name, "date") == 0) {
            *out = PlistValue::Date(Trim(text));
        } else {
            return Fail(std::string("unknown element <") + name + ">");
        }
        return true;
    }

    // Returns false so that a caller can record the error and give up in one statement.
    bool Fail(std::string message) {
        if (m_error.empty()) m_error = std::move(message);
        return false;
    }
    const std::string& Error() const { return m_error; }

private:
    // The character data of a leaf element; an element inside it is an error.
    bool Text(const pugi::xml_node& node, std::string* out) {
        // Text can arrive in several nodes, as when a CDATA section sits in the middle, so the
        // pieces are appended in order. An empty element adds nothing and leaves out as it was.
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            switch (child.type()) {
                case pugi::node_pcdata:
                case pugi::node_cdata:
                    out->append(child.value());
                    break;
                case pugi::node_comment:
                case pugi::node_pi:
                    break;
                default:
                    return Fail(std::string("element inside <") + node.name() + ">");
            }
        }
        return true;
    }

    bool ReadArray(const pugi::xml_node& node, int depth, PlistValue* out) {
        PlistValue::Array items;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            // Line breaks and indentation between elements arrive as text nodes and are passed
            // over.
            if (child.type() != pugi::node_element) continue;
            PlistValue item;
            if (!Value(child, depth, &item)) return false;
            items.push_back(std::move(item));
        }
        *out = PlistValue::MakeArray(std::move(items));
        return true;
    }

    // Reads children as alternating keys and values, with haveKey telling which is due next. out
    // is assigned only once the whole dict has been read.
    bool ReadDict(const pugi::xml_node& node, int depth, PlistValue* out) {
        PlistValue dict = PlistValue::MakeDict();
        bool haveKey = false;
        std::string key;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (!haveKey) {
                if (std::strcmp(child.name(), "key") != 0) {
                    return Fail(std::string("<") + child.name() + "> where a <key> belongs");
                }
                // Text appends, so the previous key must be cleared first.
                key.clear();
                if (!Text(child, &key)) return false;
                haveKey = true;
                continue;
            }
            // Two keys in a row: the first one never got its value.
            if (std::strcmp(child.name(), "key") == 0) return Fail("key '" + key + "' has no value");
            PlistValue value;
            if (!Value(child, depth, &value)) return false;
            dict.Set(key, std::move(value));  // a repeated key: the later value wins
            haveKey = false;
        }
        // The dict ended just after a key.
        if (haveKey) return Fail("key '" + key + "' has no value");
        *out = std::move(dict);
        return true;
    }

    std::string m_error;
};

}  // namespace

// Each factory sets the type and the one member that goes with it. Strings, data and dates share
// m_text, so m_type alone tells them apart.
PlistValue PlistValue::String(std::string text) {
    PlistValue v;
    v.m_type = Type::kString;
    v.m_text = std::move(text);
    return v;
}

PlistValue PlistValue::Integer(long long value) {
    PlistValue v;
    v.m_type = Type::kInteger;
    v.m_integer = value;
    return v;
}

PlistValue PlistValue::Real(double value) {
    PlistValue v;
    v.m_type = Type::kReal;
    v.m_real = value;
    return v;
}

PlistValue PlistValue::Boolean(bool value) {
    PlistValue v;
    v.m_type = Type::kBoolean;
    v.m_bool = value;
    return v;
}

PlistValue PlistValue::Data(std::string bytes) {
    PlistValue v;
    v.m_type = Type::kData;
    v.m_text = std::move(bytes);
    return v;
}

PlistValue PlistValue::Date(std::string text) {
    PlistValue v;
    v.m_type = Type::kDate;
    v.m_text = std::move(text);
    return v;
}

PlistValue PlistValue::MakeArray(Array items) {
    PlistValue v;
    v.m_type = Type::kArray;
    v.m_array = std::move(items);
    return v;
}

PlistValue PlistValue::MakeDict(Dict entries) {
    PlistValue v;
    v.m_type = Type::kDict;
    v.m_dict = std::move(entries);
    return v;
}

// The As... accessors fall back to an empty or zero result on a type mismatch. Dates are readable
// as text here, whereas GetString reports them as the wrong type.
const std::string& PlistValue::AsString() const {
    return (m_type == Type::kString || m_type == Type::kDate) ? m_text : kEmptyText;
}
long long PlistValue::AsInteger() const {
    return m_type == Type::kInteger ? m_integer : 0;
}
// Numbers are not converted: an integer 5 read this way gives 0.0.
double PlistValue::AsReal() const {
    return m_type == Type::kReal ? m_real : 0.0;
}
bool PlistValue::AsBool() const {
    return m_type == Type::kBoolean && m_bool;
}
const std::string& PlistValue::AsData() const {
    return m_type == Type::kData ? m_text : kEmptyText;
}
const PlistValue::Array& PlistValue::AsArray() const {
    return m_type == Type::kArray ? m_array : kEmptyArray;
}
const PlistValue::Dict& PlistValue::AsDict() const {
    return m_type == Type::kDict ? m_dict : kEmptyDict;
}

// A linear scan, as entries are kept in insertion order. The result points into m_dict, so do not
// hold on to it across a Set.
const PlistValue* PlistValue::Find(const std::string& key) const {
    if (m_type != Type::kDict) return nullptr;
    for (const auto& entry : m_dict) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

// Does nothing unless this value is a dict. An existing key keeps its place and gets the new
// value: setting a, b and then a again leaves a first.
void PlistValue::Set(const std::string& key, PlistValue value) {
    if (m_type != Type::kDict) return;
    for (auto& entry : m_dict) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_dict.emplace_back(key, std::move(value));
}

// The common step of the Get... methods. It tells an absent key from one of another type, and
// writes out only when it returns kFound.
PlistLookup PlistValue::Typed(const std::string& key, Type type, const PlistValue** out) const {
    const PlistValue* found = Find(key);
    if (!found) return PlistLookup::kMissing;
    if (found->m_type != type) return PlistLookup::kWrongType;
    *out = found;
    return PlistLookup::kFound;
}

// out is untouched unless the lookup succeeds, so a caller may preset a default. The other getters
// that copy a value work the same way.
PlistLookup PlistValue::GetString(const std::string& key, std::string* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kString, &v);
    if (r == PlistLookup::kFound) *out = v->m_text;
    return r;
}

PlistLookup PlistValue::GetInteger(const std::string& key, long long* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kInteger, &v);
    if (r == PlistLookup::kFound) *out = v->m_integer;
    return r;
}

PlistLookup PlistValue::GetReal(const std::string& key, double* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kReal, &v);
    if (r == PlistLookup::kFound) *out = v->m_real;
    return r;
}

PlistLookup PlistValue::GetBool(const std::string& key, bool* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kBoolean, &v);
    if (r == PlistLookup::kFound) *out = v->m_bool;
    return r;
}

PlistLookup PlistValue::GetData(const std::string& key, std::string* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kData, &v);
    if (r == PlistLookup::kFound) *out = v->m_text;
    return r;
}

PlistLookup PlistValue::GetDate(const std::string& key, std::string* out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kDate, &v);
    if (r == PlistLookup::kFound) *out = v->m_text;
    return r;
}

// Hands out a pointer into this tree instead of a copy, valid only while the tree lives unchanged.
PlistLookup PlistValue::GetArray(const std::string& key, const Array** out) const {
    const PlistValue* v = nullptr;
    PlistLookup r = Typed(key, Type::kArray, &v);
    if (r == PlistLookup::kFound) *out = &v->m_array;
    return r;
}

// Returns the dict as a PlistValue, so further Get... calls can be made on it directly.
PlistLookup PlistValue::GetDict(const std::string& key, const PlistValue** out) const {
    return Typed(key, Type::kDict, out);
}

// Compares the types first and then only the member in use, so integer 1 and real 1.0 differ.
bool PlistValue::operator==(const PlistValue& other) const {
    if (m_type != other.m_type) return false;
    switch (m_type) {
        case Type::kString:
        case Type::kData:
        case Type::kDate:
            return m_text == other.m_text;
        case Type::kInteger:
            return m_integer == other.m_integer;
        case Type::kReal:
            return m_real == other.m_real;
        case Type::kBoolean:
            return m_bool == other.m_bool;
        // Containers compare element by element through this same operator. Order matters for
        // dicts too: equal entries in a different order make them unequal.
        case Type::kArray:
            return m_array == other.m_array;
        case Type::kDict:
            return m_dict == other.m_dict;
    }
    return false;
}

// Each check returns early with m_error filled in; m_valid and m_root are set only after the whole
// tree has been read.
PropertyList PropertyList::Parse(const std::string& bytes) {
    PropertyList result;
    pugi::xml_document doc;
    // Whitespace-only strings are values; the DOCTYPE every writer puts in is skipped.
    pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) {
        result.m_error = std::string("not well-formed XML: ") + parsed.description() + " at offset " +
                         std::to_string(parsed.offset);
        return result;
    }
    pugi::xml_node plist;
    // pugixml accepts several root elements, so they are counted here. Declarations and the like
    // are not elements and do not count.
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            ++elements;
            plist = n;
        }
    }
    if (elements != 1 || std::strcmp(plist.name(), "plist") != 0) {
        result.m_error = "not a property list (no single <plist> root)";
        return result;
    }
    pugi::xml_node top;
    // An empty <plist/> gives 0 and two values side by side give 2; both are refused.
    int values = 0;
    for (pugi::xml_node n = plist.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) {
            ++values;
            top = n;
        }
    }
    if (values != 1) {
        result.m_error = "a property list holds exactly one value, found " + std::to_string(values);
        return result;
    }
    Reader reader;
    PlistValue root;
    if (!reader.Value(top, 0, &root)) {
        result.m_error = reader.Error();
        return result;
    }
    result.m_valid = true;
    result.m_root = std::move(root);
    return result;
}

// An unreadable file and a malformed one give different errors. An empty file can be read, so it
// fails in Parse instead.
PropertyList PropertyList::ParseFile(const std::string& path) {
    std::optional<std::string> bytes = FileUtils::Get().ReadFile(path);
    if (!bytes) {
        PropertyList result;
        result.m_error = "cannot read " + path;
        return result;
    }
    return Parse(*bytes);
}

}  // namespace eng
