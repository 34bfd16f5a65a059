// Files the game keeps itself: downloaded lists and icons in the caches folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "engine/services/FileUtils.h"
#include "hash/CGetMD5.h"
#include "platform/MyAPI.h"

namespace MyAPI {

bool IsFileExist(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool WriteFile(const std::string& directory, const std::string& fileName, const void* bytes, size_t length) {
    // An existing folder is fine; any other failure shows when the file does not open.
    ::mkdir(directory.c_str(), 0777);
    const std::string path = directory + "/" + fileName;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = length == 0 || std::fwrite(bytes, 1, length, f) == length;
    // A short write or a failing close (full disk) is a failed write, not a success.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void GetMD5String(const std::string& path, std::string& out) {
    if (!IsFileExist(path)) return;
    std::optional<std::string> data = eng::FileUtils::Get().ReadFile(path);
    if (!data) return;
    CGetMD5 md5;
    md5.Update(data->data(), data->size());
    char hex[33];
    md5.GetStr(hex);
    out = hex;
}

}  // namespace MyAPI
