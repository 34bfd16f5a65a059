/*
 * Turns lines of key, tab and text into a lookup table. LoadFile reads the file and passes it to
 * LoadText, which replaces the whole table; Find then returns a copy of the text, or nothing for
 * an unknown key. A failed read leaves the table empty.
 */
#include "host/desktop/LocalizedStrings.h"

#include "engine/base/Log.h"
#include "engine/services/FileUtils.h"

namespace {

std::string Unescape(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool LocalizedStrings::LoadFile(const std::string& path) {
    m_entries.clear();
    std::optional<std::string> text = eng::FileUtils::Get().ReadFile(path);
    if (!text) {
        eng::Log("[host] cannot read the text table %s", path.c_str());
        return false;
    }
    LoadText(*text, path);
    return true;
}

void LocalizedStrings::LoadText(const std::string& text, const std::string& name) {
    m_entries.clear();
    size_t pos = 0;
    int lineNo = 0;
    // When the text ends in a newline, a last empty line is read at pos == size and skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            eng::Log("[host] %s:%d: no key<TAB>text, line skipped", name.c_str(), lineNo);
            continue;
        }
        // The first tab splits, so later tabs belong to the text. A repeated key keeps its last
        // text.
        m_entries[line.substr(0, tab)] = Unescape(line.substr(tab + 1));
    }
}

std::optional<std::string> LocalizedStrings::Find(const std::string& key) const {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}
