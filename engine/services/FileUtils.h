// FileUtils: the app's writable folder, the resource search paths and whole-file reads and writes.
// One shared instance; paths are UTF-8 byte strings, '/'-separated. Thread-safe: the HTTP
// transfer thread reads files too, so the path settings are guarded by a lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace eng {

class FileUtils {
public:
    static FileUtils& Get();

    // The folder the app may write to (user defaults, caches). Always ends in '/'.
    // Default: $XDG_DATA_HOME/doubleheader/ or ~/.local/share/doubleheader/.
    void SetWritablePath(const std::string& path);
    std::string GetWritablePath() const;

    // Folders searched, in the order added, before the bundled content folder.
    void AddSearchPath(const std::string& path);
    std::vector<std::string> GetSearchPaths() const;
    void ClearSearchPaths();

    // An absolute path is returned as it is; a relative name is looked up in the search paths
    // and then in the bundled content. Empty when no such file exists.
    std::string FullPathForFilename(const std::string& name) const;

    // The whole file; nullopt when it cannot be read (an empty file gives an empty string).
    // A relative name is resolved through FullPathForFilename.
    std::optional<std::string> ReadFile(const std::string& path) const;
    bool IsFileExist(const std::string& path) const;
    bool IsDirectoryExist(const std::string& path) const;
    // Replaces the file's contents (not atomic; see UserDefault::Flush for the atomic form).
    bool WriteFile(const std::string& path, const std::string& data) const;
    // Makes the folder and every missing parent; true if it exists afterwards.
    bool CreateDirectory(const std::string& path) const;
    bool RemoveFile(const std::string& path) const;

private:
    FileUtils();

    mutable std::mutex m_lock;
    std::string m_writablePath;
    std::vector<std::string> m_searchPaths;
};

}  // namespace eng
