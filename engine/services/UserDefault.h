// UserDefault: the app's persistent key-value store, integer and string entries kept in one XML
// file ("UserDefault.xml" in the writable folder). Changes live in memory until Flush, which
// replaces the file atomically; opening removes the temporary files of flushes that were cut
// short. Main thread; calls are serialised by a lock all the same.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pugi {
class xml_document;
}

namespace eng {

class UserDefault {
public:
    static constexpr const char* kFileName = "UserDefault.xml";

    // The shared store, opened (read from its file) on first use after start or Purge.
    static UserDefault& Get();
    // Discards the shared instance without flushing; the next Get() reads the file again.
    static void Purge();
    // The file the store uses from the next open on. Empty (the default) means
    // FileUtils' writable path + kFileName, taken at open time.
    static void SetFilePathOverride(const std::string& fullPath);

    int GetIntegerForKey(const std::string& key, int defaultValue = 0) const;
    void SetIntegerForKey(const std::string& key, int value);
    std::string GetStringForKey(const std::string& key, const std::string& defaultValue = "") const;
    void SetStringForKey(const std::string& key, const std::string& value);
    bool HasKey(const std::string& key) const;
    void DeleteValueForKey(const std::string& key);

    // Writes the whole document: a temporary file in the same folder, synced, renamed over the
    // store. False (and the old file untouched) when any step fails.
    bool Flush();
    const std::string& GetFilePath() const { return m_filePath; }

    ~UserDefault();
    UserDefault(const UserDefault&) = delete;
    UserDefault& operator=(const UserDefault&) = delete;

private:
    struct Entry {
        bool isString = false;
        int intValue = 0;
        std::string text;
    };

    explicit UserDefault(std::string filePath);
    // Reads the file, after removing the temporary files ("<store>.XXXXXX") of flushes that
    // never finished.
    void Load();
    void RemoveLeftoverTemporaries() const;
    // The document as text: straight from the entries when every key and text is plain
    // (false otherwise), or through the XML library's document for any text.
    bool SerialisePlain(std::string& out) const;
    pugi::xml_document BuildDocument() const;
    // The temporary file, synced and renamed over the store; false and the old file kept on failure.
    bool WriteFile(const std::string& text) const;

    mutable std::mutex m_lock;
    std::string m_filePath;
    std::map<std::string, Entry> m_entries;
};

}  // namespace eng
