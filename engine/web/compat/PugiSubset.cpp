// The XML subset behind compat/pugixml.hpp (web build only).
#include <cstdio>
#include <cstring>

#include "pugixml.hpp"

namespace pugi {

using impl::Node;

namespace {

// Adds an empty node as the last child and returns it; the parent owns it. Each child is allocated
// on its own, so node pointers stay good while the children vector grows. The stored index must
// equal the position in that vector, because next_sibling steps by it.
Node* Append(Node* parent, xml_node_type type) {
    auto child = std::make_unique<Node>();
    child->type = type;
    child->parent = parent;
    child->index = parent->children.size();
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

// Bytes from 0x80 up are accepted unchecked, so names in UTF-8 pass whole. The first character is
// held to no stricter rule than the others.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || (static_cast<unsigned char>(c) >= 0x80);
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Writes a code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
// The caller keeps cp at or below 0x10FFFF.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Reads the buffer once from front to back and builds the tree as it goes. The buffer is neither
// copied nor expected to end in a zero, so reads are checked against m_n, and it must stay alive
// until Run returns.
class Parser {
public:
    Parser(const char* s, size_t n, unsigned options) : m_s(s), m_n(n), m_options(options) {}

    // The element now open is held in current, with doc standing for "none open". A start tag
    // moves it down and an end tag moves it up through the parent pointer, so nesting needs no
    // stack. On failure the nodes made so far stay under doc; load_buffer removes them.
    xml_parse_result Run(Node* doc) {
        Node* current = doc;
        while (m_p < m_n) {
            if (m_s[m_p] != '<') {
                size_t start = m_p;
                std::string text;
                if (!Text('<', text)) return m_result;
                if (current == doc) continue;  // text outside the root element is dropped
                // Blankness is judged after references are decoded. The line breaks and
                // indentation between tags are dropped here unless parse_ws_pcdata is set.
                bool blank = true;
                for (char c : text) blank = blank && IsSpace(c);
                if (blank && !(m_options & parse_ws_pcdata)) continue;
                (void)start;
                Append(current, node_pcdata)->value = std::move(text);
                continue;
            }
            // The longer openings are tested before the plain start tag, which would otherwise
            // take them for a bad name. A comment makes no node but does split the text around it:
            // "a<!--x-->b" gives two text nodes, and child_value returns only "a".
            if (Starts("<!--")) {
                if (!SkipPast("-->")) return Fail("unterminated comment");
            } else if (Starts("<![CDATA[")) {
                // Skips the nine characters of the opening. The content is taken as it stands,
                // with no references decoded; only line ends are changed, if parse_eol asks for
                // it.
                size_t start = m_p + 9;
                size_t end = Find("]]>", start);
                if (end == std::string::npos) return Fail("unterminated CDATA");
                if (current == doc) return Fail("CDATA outside the root element");
                std::string value(m_s + start, end - start);
                if (m_options & parse_eol) value = Eol(value);
                Append(current, node_cdata)->value = std::move(value);
                m_p = end + 3;
            } else if (Starts("<!DOCTYPE")) {
                if (!SkipDoctype()) return Fail("bad DOCTYPE");
            } else if (Starts("<?")) {
                // The XML declaration is passed over here too, so it makes no node and an encoding
                // named in it has no effect.
                if (!SkipPast("?>")) return Fail("unterminated processing instruction");
            } else if (Starts("</")) {
                m_p += 2;
                std::string name = Name();
                while (m_p < m_n && IsSpace(m_s[m_p])) ++m_p;
                if (m_p >= m_n || m_s[m_p] != '>') return Fail("bad end tag");
                // The test for doc comes first: with no element open there is nothing to close,
                // and moving up from doc would leave current null.
                if (current == doc || name != current->name) return Fail("end tag does not match start tag");
                ++m_p;
                current = current->parent;
            } else {
                ++m_p;
                std::string name = Name();
                if (name.empty()) return Fail("bad start tag");
                if (current == doc) {
                    // Only elements are counted, directly under the document, so a second root is
                    // refused as soon as its name is read.
                    for (auto& c : doc->children)
                        if (c->type == node_element) return Fail("more than one root element");
                }
                // The element joins the tree before its attributes are read; an error among them
                // fails the whole parse.
                Node* element = Append(current, node_element);
                element->name = std::move(name);
                for (;;) {
                    while (m_p < m_n && IsSpace(m_s[m_p])) ++m_p;
                    if (m_p >= m_n) return Fail("unterminated start tag");
                    // With "/>" current is left alone, so what follows becomes a sibling of this
                    // element; with ">" below, the element becomes current and receives what
                    // follows.
                    if (m_s[m_p] == '/') {
                        if (m_p + 1 >= m_n || m_s[m_p + 1] != '>') return Fail("bad empty element tag");
                        m_p += 2;
                        break;
                    }
                    if (m_s[m_p] == '>') {
                        ++m_p;
                        current = element;
                        break;
                    }
                    std::string attrName = Name();
                    if (attrName.empty()) return Fail("bad attribute");
                    while (m_p < m_n && IsSpace(m_s[m_p])) ++m_p;
                    if (m_p >= m_n || m_s[m_p] != '=') return Fail("attribute without a value");
                    ++m_p;
                    while (m_p < m_n && IsSpace(m_s[m_p])) ++m_p;
                    if (m_p >= m_n || (m_s[m_p] != '"' && m_s[m_p] != '\''))
                        return Fail("unquoted attribute");
                    char quote = m_s[m_p++];
                    std::string value;
                    // Text stops on the closing quote without consuming it, and the quote is
                    // stepped over below. The other kind of quote may appear in the value as an
                    // ordinary character.
                    if (!Text(quote, value)) return m_result;
                    if (m_p >= m_n) return Fail("unterminated attribute");
                    ++m_p;
                    // With parse_eol also set, a CR LF pair has already become one LF and so gives
                    // one space; without it the pair gives two.
                    if (m_options & parse_wconv_attribute)
                        for (char& c : value)
                            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
                    for (auto& a : element->attrs)
                        if (a.name == attrName) return Fail("duplicate attribute");
                    element->attrs.push_back(impl::Attr{std::move(attrName), std::move(value)});
                }
            }
        }
        // The input may end only when each opened element has been closed.
        if (current != doc) return Fail("unterminated element");
        // A document of nothing but comments, or an empty one, gets this far and still fails,
        // because success needs a root element.
        for (auto& c : doc->children)
            if (c->type == node_element) {
                m_result.ok = true;
                m_result.message = "No error";
                m_result.offset = 0;
                return m_result;
            }
        m_result.offset = std::ptrdiff_t(m_p);
        m_result.message = "No document element found";
        return m_result;
    }

private:
    // Records the reason and the current position, and returns the result so that callers can fail
    // in one statement. Text returns a bool instead, and Run then returns the m_result filled
    // here.
    xml_parse_result Fail(const char* why) {
        m_result.ok = false;
        m_result.message = why;
        m_result.offset = std::ptrdiff_t(m_p);
        return m_result;
    }
    // The length is checked before comparing, so a literal longer than the rest of the input is
    // simply no match.
    bool Starts(const char* lit) const {
        size_t n = std::strlen(lit);
        return m_p + n <= m_n && std::memcmp(m_s + m_p, lit, n) == 0;
    }
    size_t Find(const char* lit, size_t from) const {
        size_t n = std::strlen(lit);
        for (size_t i = from; i + n <= m_n; ++i)
            if (std::memcmp(m_s + i, lit, n) == 0) return i;
        return std::string::npos;
    }
    // Moves past the next closing literal, or leaves m_p where it is when there is none. The
    // search starts two characters in, so that in "<?>" the opening question mark is not taken as
    // part of the closing "?>".
    bool SkipPast(const char* lit) {
        size_t at = Find(lit, m_p + 2);
        if (at == std::string::npos) return false;
        m_p = at + std::strlen(lit);
        return true;
    }
    // A '>' inside the square brackets does not end the declaration: in "<!DOCTYPE a [<!ELEMENT a
    // ANY>]>" only the last one does. Entities declared there are not read, so references to them
    // stay in the text as written.
    bool SkipDoctype() {
        int depth = 0;
        for (; m_p < m_n; ++m_p) {
            char c = m_s[m_p];
            if (c == '[') ++depth;
            if (c == ']') --depth;
            if (c == '>' && depth <= 0) {
                ++m_p;
                return true;
            }
        }
        return false;
    }
    std::string Name() {
        size_t start = m_p;
        while (m_p < m_n && IsNameChar(m_s[m_p])) ++m_p;
        return std::string(m_s + start, m_p - start);
    }
    // Turns CR LF and a lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc". Text does the same for
    // itself as it reads; this serves CDATA.
    static std::string Eol(const std::string& in) {
        std::string out;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '\r') {
                out += '\n';
                if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
            } else {
                out += in[i];
            }
        }
        return out;
    }
    // Characters up to `stop` (not consumed), references decoded; false on a bad one or a '<' in
    // an attribute.
    bool Text(char stop, std::string& out) {
        while (m_p < m_n && m_s[m_p] != stop) {
            char c = m_s[m_p];
            // Reached only for attribute values, since for element text '<' is the stop character
            // and ends the loop.
            if (c == '<') {
                Fail("'<' inside an attribute value");
                return false;
            }
            if (c == '\r' && (m_options & parse_eol)) {
                out += '\n';
                ++m_p;
                if (m_p < m_n && m_s[m_p] == '\n') ++m_p;
                continue;
            }
            if (c == '&' && (m_options & parse_escapes)) {
                // Looks for the semicolon at most 12 characters after the '&', so a stray
                // ampersand in a long text does not set off a search to its end.
                size_t semi = m_p + 1;
                while (semi < m_n && semi - m_p < 12 && m_s[semi] != ';') ++semi;
                if (semi >= m_n || m_s[semi] != ';') {
                    out += c;  // a lone '&' stays as it is
                    ++m_p;
                    continue;
                }
                std::string ref(m_s + m_p + 1, semi - m_p - 1);
                if (ref == "lt") {
                    out += '<';
                } else if (ref == "gt") {
                    out += '>';
                } else if (ref == "amp") {
                    out += '&';
                } else if (ref == "quot") {
                    out += '"';
                } else if (ref == "apos") {
                    out += '\'';
                } else if (ref.size() > 1 && ref[0] == '#') {
                    char* end = nullptr;
                    // "&#x41;" is read in base 16 and "&#65;" in base 10; both give 'A'.
                    unsigned long cp = ref[1] == 'x' ? std::strtoul(ref.c_str() + 2, &end, 16)
                                                     : std::strtoul(ref.c_str() + 1, &end, 10);
                    // Trailing characters that are not digits, a zero and values beyond Unicode's
                    // last code point leave the reference in the text as written.
                    if (!end || *end != '\0' || cp == 0 || cp > 0x10FFFF) {
                        out.append(m_s + m_p, semi - m_p + 1);
                    } else {
                        AppendUtf8(out, cp);
                    }
                } else {
                    // An unknown name is kept whole, with its '&' and ';', and is not an error.
                    out.append(m_s + m_p, semi - m_p + 1);
                }
                m_p = semi + 1;
                continue;
            }
            out += c;
            ++m_p;
        }
        // Element text may run to the end of the input, where Run decides whether an element is
        // still open. An attribute value must have met its quote.
        if (stop == '<') return true;
        if (m_p >= m_n) {
            Fail("unterminated attribute value");
            return false;
        }
        return true;
    }

    const char* m_s;
    size_t m_n;
    // The next unread byte; on failure it is also the offset reported.
    size_t m_p = 0;
    unsigned m_options;
    xml_parse_result m_result;
};

// As the desktop's XML library escapes: &, < and > in text, &, < and " in attributes, and control
// characters as two-digit references (all of them in attributes; tab, CR and LF stay in text).
void Escape(std::string& out, const std::string& text, bool attribute) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>' && !attribute) {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (u < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
            // Two digits are enough for values below 32: a tab in an attribute becomes "&#09;",
            // five characters and the closing zero.
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#%02u;", unsigned(u));
            out += ref;
        } else {
            out += c;
        }
    }
}

// Writes a node and, by recursion, all below it. Without format_indent neither padding nor line
// breaks are added.
void WriteNode(std::string& out, const Node& n, const char* indent, unsigned flags, int depth) {
    auto pad = [&] {
        if (flags & format_indent)
            for (int i = 0; i < depth; ++i) out += indent;
    };
    switch (n.type) {
        case node_declaration:
            pad();
            out += "<?" + n.name;
            for (const auto& a : n.attrs) {
                out += " " + a.name + "=\"";
                Escape(out, a.value, true);
                out += "\"";
            }
            out += "?>";
            if (flags & format_indent) out += "\n";
            return;
        case node_pcdata:
        case node_cdata:
            pad();
            if (n.type == node_cdata) {
                out += "<![CDATA[" + n.value + "]]>";
            } else {
                Escape(out, n.value, false);
            }
            if (flags & format_indent) out += "\n";
            return;
        case node_element: {
            pad();
            out += "<" + n.name;
            for (const auto& a : n.attrs) {
                out += " " + a.name + "=\"";
                Escape(out, a.value, true);
                out += "\"";
            }
            if (n.children.empty()) {
                // An element without children becomes "<a />", or "<a></a>" with
                // format_no_empty_element_tags.
                out += (flags & format_no_empty_element_tags) ? "></" + n.name + ">" : " />";
            } else if (n.children.size() == 1 && n.children[0]->type == node_pcdata) {
                // A single text child stays on the line of its tags, so indenting adds no white
                // space to the value. Other content, a lone CDATA section included, goes on lines
                // of its own one level deeper.
                out += ">";
                Escape(out, n.children[0]->value, false);
                out += "</" + n.name + ">";
            } else {
                out += ">";
                if (flags & format_indent) out += "\n";
                for (const auto& c : n.children) WriteNode(out, *c, indent, flags, depth + 1);
                pad();
                out += "</" + n.name + ">";
            }
            if (flags & format_indent) out += "\n";
            return;
        }
        default:
            return;
    }
}

}  // namespace

// The child may be of any type, text included. An empty handle gives an empty handle, so calls can
// be chained without checks; the methods below keep to this too.
xml_node xml_node::first_child() const {
    if (!m_node || m_node->children.empty()) return xml_node();
    return xml_node(m_node->children.front().get());
}

// Uses the index stored by Append, so a step costs the same however many siblings there are. The
// document node has no parent and therefore no sibling.
xml_node xml_node::next_sibling() const {
    if (!m_node || !m_node->parent) return xml_node();
    const auto& siblings = m_node->parent->children;
    size_t next = m_node->index + 1;
    return next < siblings.size() ? xml_node(siblings[next].get()) : xml_node();
}

// Looks only at direct children, and only at elements; the first with exactly this name wins.
xml_node xml_node::child(const char* name) const {
    if (!m_node) return xml_node();
    for (const auto& c : m_node->children)
        if (c->type == node_element && c->name == name) return xml_node(c.get());
    return xml_node();
}

// Returns the first text or CDATA child's value, and an empty string rather than null if there is
// none. The pointer leads into the node and is good only until that value changes or the node is
// destroyed.
const char* xml_node::child_value() const {
    if (!m_node) return "";
    for (const auto& c : m_node->children)
        if (c->type == node_pcdata || c->type == node_cdata) return c->value.c_str();
    return "";
}

// The handle holds the node and a position, not a pointer to the attribute, because the attribute
// vector may move its elements when it grows.
xml_attribute xml_node::attribute(const char* name) const {
    if (!m_node) return xml_attribute();
    for (size_t i = 0; i < m_node->attrs.size(); ++i)
        if (m_node->attrs[i].name == name) return xml_attribute(m_node, i);
    return xml_attribute();
}

// Does not look for an attribute of the same name. The caller must not add one twice, since the
// parser refuses such an element when it is read back.
xml_attribute xml_node::append_attribute(const char* name) {
    if (!m_node || (m_node->type != node_element && m_node->type != node_declaration)) return xml_attribute();
    m_node->attrs.push_back(impl::Attr{name, ""});
    return xml_attribute(m_node, m_node->attrs.size() - 1);
}

xml_node xml_node::append_child(const char* name) {
    if (!m_node) return xml_node();
    Node* n = Append(m_node, node_element);
    n->name = name;
    return xml_node(n);
}

// Nodes are added at the end, so a declaration must be appended before the root element to come
// first in the file. Its name is set here because WriteNode prints it after "<?".
xml_node xml_node::append_child(xml_node_type type) {
    if (!m_node) return xml_node();
    Node* n = Append(m_node, type);
    if (type == node_declaration) n->name = "xml";
    return xml_node(n);
}

xml_text xml_node::text() const {
    return xml_text(m_node);
}

// Replaces the value of the first text or CDATA child, which keeps its type, and leaves the others
// as they are. Without one a text node is added; on an empty handle nothing happens.
xml_text& xml_text::operator=(const char* v) {
    if (!m_element) return *this;
    for (auto& c : m_element->children) {
        if (c->type == node_pcdata || c->type == node_cdata) {
            c->value = v;
            return *this;
        }
    }
    Append(m_element, node_pcdata)->value = v;
    return *this;
}

xml_text& xml_text::operator=(int v) {
    // The temporary string lives until the assignment is done, and the node keeps its own copy.
    return *this = std::to_string(v).c_str();
}

// The root is a member of the document, not a heap node, so m_node points into this very object.
// That is why moving a document needs the repairs made in the next constructor.
xml_document::xml_document() {
    m_root.type = node_document;
    m_node = &m_root;
}

xml_document::xml_document(xml_document&& other) noexcept : m_root(std::move(other.m_root)) {
    m_root.type = node_document;
    m_node = &m_root;
    // Only the top-level nodes point to the root that moved; deeper ones have parents on the heap,
    // whose addresses do not change. The source is then reset to an empty document that can be
    // used again.
    for (auto& child : m_root.children) child->parent = &m_root;
    other.m_root = impl::Node();
    other.m_root.type = node_document;
}

xml_parse_result xml_document::load_buffer(const void* contents, size_t size, unsigned int options,
                                           xml_encoding) {
    // Frees the old tree, so handles into it must not be used after a load, even one that fails.
    m_root.children.clear();
    const char* s = static_cast<const char*>(contents);
    // A UTF-8 byte order mark is not content.
    if (size >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
        s += 3;
        size -= 3;
    }
    Parser parser(s, size, options);
    xml_parse_result result = parser.Run(&m_root);
    // A failed parse leaves an empty document, never half a tree.
    if (!result) m_root.children.clear();
    return result;
}

// Builds the whole text in memory and passes it to the writer in one call. The document node
// itself writes nothing; its children start at depth 0.
void xml_document::save(xml_writer& writer, const char* indent, unsigned int flags, xml_encoding) const {
    std::string out;
    for (const auto& c : m_root.children) WriteNode(out, *c, indent, flags, 0);
    writer.write(out.data(), out.size());
}

}  // namespace pugi
