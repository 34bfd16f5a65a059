// Resource search: where content files are looked up by name. The search paths are, in order,
// those added at run time, then the content folder (DH_ASSETS_DIR) and its sub-folders "images",
// "sounds", "strings", "fonts", "web". Also the app's writable folder (user defaults, caches).
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace eng {

// Full path of the first existing file of that name along the search paths; an absolute or
// existing path is returned as it is; "" when nothing is found.
std::string FullPathForFilename(const std::string& fileName);
// front: searched before the others.
void AddSearchPath(const std::string& path, bool front = false);
std::vector<std::string> GetSearchPaths();
// Back to the built-in list.
void ResetSearchPaths();
// The content folder the build names (no trailing '/').
std::string GetAssetsDir();

// The app's writable folder, with a trailing '/', or "" when none was set.
void SetWritablePath(const std::string& path);
std::string GetWritablePath();

}  // namespace eng
