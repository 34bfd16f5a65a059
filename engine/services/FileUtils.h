// FileUtils: the app's writable folder, the resource search paths and whole-file reads and writes.
// One shared instance; paths are UTF-8 byte strings, '/'-separated. The search paths and the
// writable folder are those of engine/core/ResourcePath.h (one lookup for the whole engine).
// Thread-safe.
#pragma once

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
    void AddSearchPath(const std::string& path, bool front = false);
    // Every folder searched, the bundled content folders last.
    std::vector<std::string> GetSearchPaths() const;
    // Forgets the added folders (the bundled content stays searched).
    void ClearSearchPaths();

    // An existing absolute path is returned as it is; a relative name is looked up in the
    // search paths and then in the bundled content. Empty when no such file exists.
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
    FileUtils() = default;
};

}  // namespace eng
