/*
 * Finds, reads and writes files for the engine on POSIX calls. Search paths and the writable path
 * are kept by the engine's free functions, to which this class forwards. ReadFile and IsFileExist
 * take a path with a leading slash as it is and look up others through the search paths. The
 * directory check, writing, creating and removing use the path exactly as given.
 */
#include "engine/services/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Log.h"
#include "engine/core/ResourcePath.h"

namespace eng {

namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

std::string DefaultWritablePath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. HOME comes next, and with neither set the data goes
    // under the working directory.
    if (xdg && *xdg == '/') return WithSlash(xdg) + "doubleheader/";
    const char* home = std::getenv("HOME");
    if (home && *home) return WithSlash(home) + ".local/share/doubleheader/";
    return "./data/";
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

FileUtils& FileUtils::Get() {
    static FileUtils instance;
    return instance;
}

void FileUtils::SetWritablePath(const std::string& path) {
    eng::SetWritablePath(WithSlash(path));
}

std::string FileUtils::GetWritablePath() const {
    std::string path = eng::GetWritablePath();
    // The default is worked out on each call for as long as no path has been set.
    return path.empty() ? DefaultWritablePath() : path;
}

void FileUtils::AddSearchPath(const std::string& path, bool front) {
    eng::AddSearchPath(path, front);
}

std::vector<std::string> FileUtils::GetSearchPaths() const {
    return eng::GetSearchPaths();
}

void FileUtils::ClearSearchPaths() {
    eng::ResetSearchPaths();
}

std::string FileUtils::FullPathForFilename(const std::string& name) const {
    return eng::FullPathForFilename(name);
}

std::optional<std::string> FileUtils::ReadFile(const std::string& path) const {
    std::string full = (!path.empty() && path.front() == '/') ? path : FullPathForFilename(path);
    if (full.empty()) return std::nullopt;
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // Opening a directory for reading can succeed, so the type is checked on the open descriptor,
    // which is the very file read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[64 * 1024];
    // The size above only reserves memory: the loop reads until end of file and retries a read
    // interrupted by a signal. Another error discards what was read.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

bool FileUtils::IsFileExist(const std::string& path) const {
    if (!path.empty() && path.front() == '/') return IsRegularFile(path);
    return !FullPathForFilename(path).empty();
}

bool FileUtils::IsDirectoryExist(const std::string& path) const {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::WriteFile(const std::string& path, const std::string& data) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Log("[files] cannot open %s for writing", path.c_str());
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Closing flushes buffered data and can fail even when fwrite succeeded. It stands first in
    // the condition so the file is closed either way.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) Log("[files] writing %s failed", path.c_str());
    return ok;
}

bool FileUtils::CreateDirectory(const std::string& path) const {
    if (path.empty()) return false;
    // Walk the components so every missing parent is made in turn.
    for (size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) break;
    }
    // An existing name passes the loop even if it is a plain file, so the result is checked here.
    return IsDirectoryExist(path);
}

// Does not remove directories, and a missing file gives false.
bool FileUtils::RemoveFile(const std::string& path) const {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace eng
