// DumpWriter: a small streaming JSON writer for scene dumps (the runner's `dump` command).
// Nodes write their fields through it; game classes add theirs in Node::DumpExtra:
//   w.Field("state", m_state);
#pragma once

#include <string>

#include "engine/base/Color.h"
#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/Size.h"

namespace eng {

class DumpWriter {
public:
    // pretty: two-space indentation and one field per line; otherwise one line.
    explicit DumpWriter(bool pretty = false);

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next value inside an object.
    void Key(const char* key);

    void Null();
    void Value(bool v);
    void Value(int v);
    void Value(long long v);
    void Value(unsigned v) { Value(static_cast<long long>(v)); }
    void Value(double v);  // shortest of %.6g; non-finite becomes null
    void Value(float v) { Value(static_cast<double>(v)); }
    void Value(const std::string& v);
    void Value(const char* v);     // null pointer writes null
    void Value(const Point& p);    // [x, y]
    void Value(const Size& s);     // [width, height]
    void Value(const Rect& r);     // [x, y, width, height]
    void Value(const Color3B& c);  // [r, g, b]
    void Value(const Color4B& c);  // [r, g, b, a]

    template <class T>
    void Field(const char* key, const T& v) {
        Key(key);
        Value(v);
    }

    const std::string& Str() const { return m_out; }

private:
    void BeforeValue();
    void NewLine();

    std::string m_out;
    bool m_pretty;
    int m_depth = 0;
    bool m_first = true;      // no element written yet at this level
    bool m_afterKey = false;  // a key was written, its value comes next
};

}  // namespace eng
