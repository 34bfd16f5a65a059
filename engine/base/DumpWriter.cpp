/*
 * Builds JSON text in one string, settling commas and line breaks as each piece arrives. Two flags
 * carry the state: m_first says the open container is still empty, m_afterKey that a key waits for
 * its value. Values and container openings pass through BeforeValue, which shares the separator
 * work with Key. Callers must pair each Begin with its End and write a key before each value in an
 * object.
 */
#include "engine/base/DumpWriter.h"

#include <cmath>
#include <cstdio>

#include "engine/base/Trace.h"

namespace eng {

DumpWriter::DumpWriter(bool pretty) : m_pretty(pretty) {}

void DumpWriter::NewLine() {
    if (!m_pretty) return;
    m_out += '\n';
    m_out.append(size_t(m_depth) * 2, ' ');
}

// After a key, the comma and line break are already written, so only the flag is cleared. At depth
// 0 nothing goes before the value.
void DumpWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth > 0) {
        if (!m_first) m_out += ',';
        NewLine();
    }
    m_first = false;
}

void DumpWriter::Key(const char* key) {
    if (!m_first) m_out += ',';
    NewLine();
    m_first = false;
    m_out += JsonQuote(key);
    m_out += m_pretty ? ": " : ":";
    m_afterKey = true;
}

void DumpWriter::BeginObject() {
    BeforeValue();
    m_out += '{';
    ++m_depth;
    m_first = true;
}

void DumpWriter::EndObject() {
    --m_depth;
    // An empty object stays {} even in pretty mode.
    if (!m_first) NewLine();
    m_out += '}';
    // The closed object is itself an element of its parent, so what follows it there needs a
    // comma.
    m_first = false;
}

void DumpWriter::BeginArray() {
    BeforeValue();
    m_out += '[';
    ++m_depth;
    m_first = true;
}

void DumpWriter::EndArray() {
    --m_depth;
    if (!m_first) NewLine();
    m_out += ']';
    m_first = false;
}

void DumpWriter::Null() {
    BeforeValue();
    m_out += "null";
}

void DumpWriter::Value(bool v) {
    BeforeValue();
    m_out += v ? "true" : "false";
}

void DumpWriter::Value(int v) {
    Value(static_cast<long long>(v));
}

void DumpWriter::Value(long long v) {
    BeforeValue();
    m_out += std::to_string(v);
}

void DumpWriter::Value(double v) {
    BeforeValue();
    if (!std::isfinite(v)) {
        m_out += "null";
        return;
    }
    if (v == 0) v = 0;  // no "-0"
    char buf[32];
    // Six significant digits hide float noise: 0.1f widens to about 0.10000000149 and prints as
    // 0.1, while 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    m_out += buf;
}

void DumpWriter::Value(const std::string& v) {
    BeforeValue();
    m_out += JsonQuote(v);
}

void DumpWriter::Value(const char* v) {
    if (!v) {
        Null();
        return;
    }
    // The explicit string selects the std::string overload; passing v itself would call this
    // method again.
    Value(std::string(v));
}

// Small arrays stay on one line even in pretty mode.
namespace {
void Numbers(std::string& out, std::initializer_list<double> values) {
    out += '[';
    bool first = true;
    for (double v : values) {
        if (!first) out += ',';
        first = false;
        if (!std::isfinite(v)) {
            out += "null";
            continue;
        }
        if (v == 0) v = 0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        out += buf;
    }
    out += ']';
}
}  // namespace

void DumpWriter::Value(const Point& p) {
    BeforeValue();
    Numbers(m_out, {p.x, p.y});
}

void DumpWriter::Value(const Size& s) {
    BeforeValue();
    Numbers(m_out, {s.width, s.height});
}

void DumpWriter::Value(const Rect& r) {
    BeforeValue();
    Numbers(m_out, {r.origin.x, r.origin.y, r.size.width, r.size.height});
}

void DumpWriter::Value(const Color3B& c) {
    BeforeValue();
    // Inside braces, uint8_t to double is a narrowing conversion, hence the casts.
    Numbers(m_out, {double(c.r), double(c.g), double(c.b)});
}

void DumpWriter::Value(const Color4B& c) {
    BeforeValue();
    Numbers(m_out, {double(c.r), double(c.g), double(c.b), double(c.a)});
}

}  // namespace eng
