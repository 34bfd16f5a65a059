// LocalizedStrings: one language's text table, read from a file of assets/strings.
// File format (UTF-8): one entry a line, key<TAB>text. The text runs to the end of the line and
// keeps its spaces; in it "\n" is a line break, "\t" a tab and "\\" a backslash. Empty lines and
// lines starting with '#' are skipped; a line without a tab is reported and skipped; a key given
// twice keeps its last text. Not thread-safe; the desktop host guards it.
#pragma once

#include <map>
#include <optional>
#include <string>

class LocalizedStrings {
public:
    // Replaces the table with the file's entries. False (table emptied) when it cannot be read.
    bool LoadFile(const std::string& path);
    // Parses text in the format above; name is used in the log lines of bad entries.
    void LoadText(const std::string& text, const std::string& name);

    std::optional<std::string> Find(const std::string& key) const;
    const std::map<std::string, std::string>& Entries() const { return m_entries; }

private:
    std::map<std::string, std::string> m_entries;
};
