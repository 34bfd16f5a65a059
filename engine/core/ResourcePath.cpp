/*
 * Resolves content file names against an ordered list of folders and stores the writable folder.
 * g_lock guards both g_added and g_writable; the built-in folders are appended afresh on each
 * request.
 */
#include "engine/core/ResourcePath.h"

#include <sys/stat.h>

#include <mutex>

namespace eng {

namespace {

std::mutex g_lock;
std::vector<std::string> g_added;
std::string g_writable;

const char* const kContentSubfolders[] = {"images", "sounds", "strings", "fonts", "web"};

// stat follows symbolic links, and a folder does not count as a file.
bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithSlash(std::string path) {
    // An empty path stays empty; adding a slash would turn it into the root folder.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// The caller must hold g_lock, which is not recursive.
std::vector<std::string> AllPathsLocked() {
    std::vector<std::string> paths = g_added;
    std::string assets = WithSlash(DH_ASSETS_DIR);
    paths.push_back(assets);
    for (const char* sub : kContentSubfolders) paths.push_back(assets + sub + "/");
    return paths;
}

}  // namespace

std::string GetAssetsDir() { return DH_ASSETS_DIR; }

std::string FullPathForFilename(const std::string& fileName) {
    if (fileName.empty()) return std::string();
    // An absolute path is only checked, not searched for.
    if (fileName[0] == '/') return IsFile(fileName) ? fileName : std::string();
    std::vector<std::string> paths;
    {
        // The lock covers just the copy, so the file checks below do not block other threads.
        std::lock_guard<std::mutex> lock(g_lock);
        paths = AllPathsLocked();
    }
    for (const std::string& dir : paths) {
        std::string candidate = dir + fileName;
        // The first match wins, so a file in an added folder hides a built-in one of the same
        // name.
        if (IsFile(candidate)) return candidate;
    }
    return std::string();
}

void AddSearchPath(const std::string& path, bool front) {
    if (path.empty()) return;
    std::lock_guard<std::mutex> lock(g_lock);
    std::string p = WithSlash(path);
    for (const std::string& existing : g_added) {
        // A known path keeps its position, even when front is set.
        if (existing == p) return;
    }
    if (front) {
        g_added.insert(g_added.begin(), p);
    } else {
        g_added.push_back(p);
    }
}

std::vector<std::string> GetSearchPaths() {
    std::lock_guard<std::mutex> lock(g_lock);
    return AllPathsLocked();
}

void ResetSearchPaths() {
    std::lock_guard<std::mutex> lock(g_lock);
    // The writable folder is left as it is.
    g_added.clear();
}

void SetWritablePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_writable = WithSlash(path);
}

std::string GetWritablePath() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_writable;
}

}  // namespace eng
