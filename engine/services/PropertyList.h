// PropertyList: reads XML property lists (downloaded catalogue and ad settings) into a value tree.
// A document that is not a whole, well-formed property list gives an invalid result with an
// error text and no tree at all. Pure functions and values; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace eng {

// What a typed lookup found: the key with a value of the asked type, no such key, or a value
// of another type under that key.
enum class PlistLookup { kFound, kMissing, kWrongType };

class PlistValue {
public:
    enum class Type { kString, kInteger, kReal, kBoolean, kData, kDate, kArray, kDict };
    using Array = std::vector<PlistValue>;
    using Dict = std::vector<std::pair<std::string, PlistValue>>;  // in document order, keys unique

    PlistValue() = default;  // an empty string
    static PlistValue String(std::string text);
    static PlistValue Integer(long long value);
    static PlistValue Real(double value);
    static PlistValue Boolean(bool value);
    static PlistValue Data(std::string bytes);
    static PlistValue Date(std::string text);
    static PlistValue MakeArray(Array items = {});
    static PlistValue MakeDict(Dict entries = {});

    Type GetType() const { return m_type; }
    bool Is(Type type) const { return m_type == type; }

    // The value as its own type; the neutral value (empty, 0, false) for any other type.
    const std::string& AsString() const;  // string, and the text of a date
    long long AsInteger() const;
    double AsReal() const;
    bool AsBool() const;
    const std::string& AsData() const;  // decoded bytes
    const Array& AsArray() const;
    const Dict& AsDict() const;

    // Dictionary lookups. A value that is not a dictionary has no keys (kMissing).
    const PlistValue* Find(const std::string& key) const;
    PlistLookup GetString(const std::string& key, std::string* out) const;
    PlistLookup GetInteger(const std::string& key, long long* out) const;
    PlistLookup GetReal(const std::string& key, double* out) const;
    PlistLookup GetBool(const std::string& key, bool* out) const;
    PlistLookup GetData(const std::string& key, std::string* out) const;
    PlistLookup GetDate(const std::string& key, std::string* out) const;
    PlistLookup GetArray(const std::string& key, const Array** out) const;
    PlistLookup GetDict(const std::string& key, const PlistValue** out) const;

    // Inserts or replaces (keeping the first position) a dictionary entry.
    void Set(const std::string& key, PlistValue value);

    bool operator==(const PlistValue& other) const;
    bool operator!=(const PlistValue& other) const { return !(*this == other); }

private:
    PlistLookup Typed(const std::string& key, Type type, const PlistValue** out) const;

    Type m_type = Type::kString;
    bool m_bool = false;
    long long m_integer = 0;
    double m_real = 0.0;
    std::string m_text;  // string, data bytes or date text
    Array m_array;
    Dict m_dict;
};

class PropertyList {
public:
    // Deepest nesting of arrays and dictionaries accepted; deeper input is refused, not recursed.
    static constexpr int kMaxDepth = 256;

    static PropertyList Parse(const std::string& bytes);
    // Reads the file (a relative name through FileUtils' search paths) and parses it.
    static PropertyList ParseFile(const std::string& path);

    bool IsValid() const { return m_valid; }
    const std::string& GetError() const { return m_error; }
    // The top-level value; an empty dictionary when the document is not valid.
    const PlistValue& GetRoot() const { return m_root; }

private:
    bool m_valid = false;
    std::string m_error;
    PlistValue m_root = PlistValue::MakeDict();
};

}  // namespace eng
