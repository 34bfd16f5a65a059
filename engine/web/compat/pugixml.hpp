// The part of the pugixml interface the engine's user-defaults store and property-list reader use,
// for the web build (which has no system XML library). A small DOM: elements with attributes, text
// and CDATA; comments, processing instructions, the declaration and the DOCTYPE are skipped when
// read, as the default parse options do. Writing indents elements and escapes markup characters.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pugi {

enum xml_node_type {
    node_null,
    node_document,
    node_element,
    node_pcdata,
    node_cdata,
    node_comment,
    node_pi,
    node_declaration,
    node_doctype
};
enum xml_encoding { encoding_auto, encoding_utf8 };

const unsigned int parse_ws_pcdata = 0x0008;
const unsigned int parse_escapes = 0x0010;
const unsigned int parse_eol = 0x0020;
const unsigned int parse_wconv_attribute = 0x0040;
const unsigned int parse_cdata = 0x0004;
const unsigned int parse_default = parse_cdata | parse_escapes | parse_wconv_attribute | parse_eol;

const unsigned int format_indent = 0x01;
const unsigned int format_no_empty_element_tags = 0x80;

namespace impl {
struct Attr {
    std::string name, value;
};
struct Node {
    xml_node_type type = node_null;
    std::string name, value;
    std::vector<Attr> attrs;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    size_t index = 0;  // position among the parent's children
};
}  // namespace impl

class xml_writer {
public:
    virtual ~xml_writer() = default;
    virtual void write(const void* data, size_t size) = 0;
};

class xml_attribute {
public:
    xml_attribute() = default;
    explicit xml_attribute(impl::Node* n, size_t i) : m_node(n), m_index(i) {}
    explicit operator bool() const { return m_node != nullptr; }
    const char* name() const { return m_node ? m_node->attrs[m_index].name.c_str() : ""; }
    const char* value() const { return m_node ? m_node->attrs[m_index].value.c_str() : ""; }
    xml_attribute& operator=(const char* v) {
        if (m_node) m_node->attrs[m_index].value = v;
        return *this;
    }

private:
    impl::Node* m_node = nullptr;
    size_t m_index = 0;
};

class xml_text;

class xml_node {
public:
    xml_node() = default;
    explicit xml_node(impl::Node* n) : m_node(n) {}
    explicit operator bool() const { return m_node != nullptr; }
    xml_node_type type() const { return m_node ? m_node->type : node_null; }
    const char* name() const { return m_node ? m_node->name.c_str() : ""; }
    const char* value() const { return m_node ? m_node->value.c_str() : ""; }
    xml_node first_child() const;
    xml_node next_sibling() const;
    xml_node child(const char* name) const;
    // The value of the first text or CDATA child.
    const char* child_value() const;
    xml_attribute attribute(const char* name) const;
    xml_attribute append_attribute(const char* name);
    xml_node append_child(const char* name);
    xml_node append_child(xml_node_type type);
    xml_text text() const;

protected:
    impl::Node* m_node = nullptr;
};

class xml_text {
public:
    explicit xml_text(impl::Node* element) : m_element(element) {}
    xml_text& operator=(const char* v);
    xml_text& operator=(int v);

private:
    impl::Node* m_element;
};

struct xml_parse_result {
    bool ok = false;
    std::ptrdiff_t offset = 0;
    const char* message = "no document element";
    explicit operator bool() const { return ok; }
    const char* description() const { return message; }
};

class xml_document : public xml_node {
public:
    xml_document();
    xml_document(const xml_document&) = delete;
    // Moved whole, as the library's own document is: the children come along, re-parented.
    xml_document(xml_document&& other) noexcept;
    xml_document& operator=(const xml_document&) = delete;
    xml_parse_result load_buffer(const void* contents, size_t size, unsigned int options = parse_default,
                                 xml_encoding encoding = encoding_auto);
    void save(xml_writer& writer, const char* indent = "\t", unsigned int flags = format_indent,
              xml_encoding encoding = encoding_auto) const;

private:
    impl::Node m_root;
};

}  // namespace pugi
