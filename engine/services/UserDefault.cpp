/*
 * Keeps integer and string settings in a sorted map and saves them as one XML file. Get creates
 * the shared store and has Load fill the map; getters and setters then touch memory alone. Flush
 * turns the map into text, through SerialisePlain when all of it is plain and through
 * BuildDocument and the XML library otherwise, and WriteFile swaps that text in for the old file.
 * One lock guards the shared instance and path override, another the entries.
 */
#include "engine/services/UserDefault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Numbers.h"
#include "engine/services/FileUtils.h"

namespace eng {

namespace {

std::mutex g_sharedLock;
std::unique_ptr<UserDefault> g_shared;
std::string g_pathOverride;

// Keeps the trailing slash, so "/a.xml" gives "/" and not an empty name; "a.xml" gives ".", the
// current folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The suffix mkstemp puts after "<store>." in Flush: six letters or digits.
constexpr size_t kTempSuffixLength = 6;

// The exact length matters. For "UserDefault.xml" a match has 15 + 1 + 6 = 22 characters, so the
// damaged copy Load sets aside as "UserDefault.xml.corrupt", with 23, is not taken for a temporary
// file and deleted.
bool IsTempNameOf(const std::string& name, const std::string& storeName) {
    if (name.size() != storeName.size() + 1 + kTempSuffixLength) return false;
    if (name.compare(0, storeName.size(), storeName) != 0 || name[storeName.size()] != '.') return false;
    for (size_t i = storeName.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

bool ParseInt(const char* text, int* out) {
    long long value = 0;
    // The eng:: prefix is needed: a plain ParseInt here would find this two-argument function and
    // hide the one with a range. On failure *out keeps its value.
    if (!eng::ParseInt(text, INT32_MIN, INT32_MAX, &value)) return false;
    *out = static_cast<int>(value);
    return true;
}

// Writes the serialised document straight to a file descriptor.
class FdWriter : public pugi::xml_writer {
public:
    // The descriptor is borrowed; WriteFile opens and closes it.
    explicit FdWriter(int fd) : m_fd(fd) {}
    void write(const void* data, size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        // One call to ::write may take only part of the data, so the loop moves on by what was
        // accepted. After a real error m_ok stays false and later calls write nothing.
        while (m_ok && size > 0) {
            ssize_t n = ::write(m_fd, bytes, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                m_ok = false;
                break;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
        }
    }
    bool ok() const { return m_ok; }

private:
    int m_fd;
    bool m_ok = true;
};

}  // namespace

// The lock is held through Load, so a second caller waits for a filled store. The returned
// reference is good until Purge destroys the instance.
UserDefault& UserDefault::Get() {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    if (!g_shared) {
        std::string path =
            g_pathOverride.empty() ? FileUtils::Get().GetWritablePath() + kFileName : g_pathOverride;
        g_shared.reset(new UserDefault(path));
        g_shared->Load();
    }
    return *g_shared;
}

void UserDefault::Purge() {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    g_shared.reset();
}

void UserDefault::SetFilePathOverride(const std::string& fullPath) {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    g_pathOverride = fullPath;
}

UserDefault::UserDefault(std::string filePath) : m_filePath(std::move(filePath)) {}

UserDefault::~UserDefault() = default;

void UserDefault::RemoveLeftoverTemporaries() const {
    const std::string folder = FolderOf(m_filePath);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string storeName = m_filePath.substr(m_filePath.rfind('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    // The folder may not exist before the first Flush; then there is nothing to remove.
    if (!dir) return;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTempNameOf(name, storeName)) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat info;
        // Only plain files: a folder or link of that name is not ours.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0) {
        Log("[userdefault] removed %d temporary file(s) an interrupted flush left beside %s", removed,
            m_filePath.c_str());
    }
}

// Called from Get before the instance is handed out, so the entries are filled without taking
// m_lock.
void UserDefault::Load() {
    // A flush killed before its rename leaves its temporary file behind; nothing reads it.
    RemoveLeftoverTemporaries();
    std::optional<std::string> data = FileUtils::Get().ReadFile(m_filePath);
    if (!data) return;  // no store yet: start empty

    pugi::xml_document doc;
    // Whitespace-only text is a value like any other (a nickname of one space), and a "\r" in
    // a value must come back as written, so line ends are not normalised.
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    pugi::xml_parse_result result = doc.load_buffer(data->data(), data->size(), options, pugi::encoding_utf8);
    pugi::xml_node root = doc.child("userDefaults");
    // The parser accepts several top-level elements, so they are counted here. Declarations and
    // comments are not elements and do not count.
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element) ++elements;
    }
    if (!result || !root || elements != 1) {
        // Keep the damaged file for inspection; the owner of the data decides what to do next.
        std::string aside = m_filePath + ".corrupt";
        std::rename(m_filePath.c_str(), aside.c_str());
        Log("[userdefault] %s is damaged (%s); moved to %s, starting empty", m_filePath.c_str(),
            result ? "no userDefaults root" : result.description(), aside.c_str());
        return;
    }
    // Elements skipped in this loop are not kept anywhere: the next Flush writes only m_entries,
    // so they vanish from the file.
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        pugi::xml_attribute key = node.attribute("key");
        if (!key) continue;
        Entry entry;
        if (std::strcmp(node.name(), "int") == 0) {
            if (!ParseInt(node.child_value(), &entry.intValue)) continue;
        } else if (std::strcmp(node.name(), "string") == 0) {
            entry.isString = true;
            entry.text = node.child_value();
        } else {
            continue;
        }
        // When a key occurs twice, the later element wins, even if its type differs.
        m_entries[key.value()] = std::move(entry);
    }
}

int UserDefault::GetIntegerForKey(const std::string& key, int defaultValue) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_entries.find(key);
    // An entry of the other type counts as absent and gives the default, although HasKey reports
    // true for it.
    return (it == m_entries.end() || it->second.isString) ? defaultValue : it->second.intValue;
}

void UserDefault::SetIntegerForKey(const std::string& key, int value) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Creates the entry or reuses the present one; a string under this key becomes an integer, and
    // its old text is dropped.
    Entry& entry = m_entries[key];
    entry.isString = false;
    entry.intValue = value;
    entry.text.clear();
}

// Returns a copy, so the result stays good after the lock is released and the entry changes.
std::string UserDefault::GetStringForKey(const std::string& key, const std::string& defaultValue) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_entries.find(key);
    return (it == m_entries.end() || !it->second.isString) ? defaultValue : it->second.text;
}

void UserDefault::SetStringForKey(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_lock);
    Entry& entry = m_entries[key];
    entry.isString = true;
    entry.intValue = 0;
    entry.text = value;
}

bool UserDefault::HasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.count(key) != 0;
}

void UserDefault::DeleteValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.erase(key);
}

namespace {

// Text the XML library writes unchanged in both attribute values and element text: printable
// ASCII without the characters it escapes. A table and no early exit: the whole store is
// looked at on every flush.
struct PlainBytes {
    bool plain[256] = {};
    // Runs at compile time. Control characters, line breaks and bytes from 0x7F up stay false, so
    // UTF-8 text beyond ASCII goes through the XML library.
    constexpr PlainBytes() {
        for (int c = 0x20; c <= 0x7E; ++c)
            plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    }
};
constexpr PlainBytes kPlainBytes;

bool IsPlainText(const std::string& text) {
    unsigned plain = 1;
    // The cast is needed where char is signed: a byte such as 0xC3 would otherwise be a negative
    // index. Empty text counts as plain.
    for (const char c : text) plain &= unsigned(kPlainBytes.plain[static_cast<unsigned char>(c)]);
    return plain != 0;
}

// Copies without a bounds check and returns the position after the copy; SerialisePlain must have
// reserved enough room.
inline char* Put(char* p, const char* text, size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}

}  // namespace

bool UserDefault::SerialisePlain(std::string& out) const {
    // The library does not put a line break inside a root without children, so an empty store is
    // left to it.
    if (m_entries.empty()) return false;
    static constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaults>\n";
    static constexpr char kTail[] = "</userDefaults>\n";
    // "  <string key=\"" + "\">" + "</string>\n", and at most 11 characters of an integer.
    constexpr size_t kPerEntry = 15 + 2 + 10 + 11;
    // An upper bound, not the exact size. Key "lives" with value 3 reserves 5 + 38 = 43 bytes and
    // uses 12 + 5 + 2 + 1 + 7 = 27.
    size_t size = sizeof kHead + sizeof kTail;
    for (const auto& [key, entry] : m_entries) {
        if (!IsPlainText(key) || (entry.isString && !IsPlainText(entry.text))) return false;
        size += key.size() + entry.text.size() + kPerEntry;
    }
    out.resize(size);
    char* const start = out.data();
    char* p = Put(start, kHead, sizeof kHead - 1);
    for (const auto& [key, entry] : m_entries) {
        // The counts must match their literals, and kPerEntry must cover the longer string form.
        p = entry.isString ? Put(p, "  <string key=\"", 15) : Put(p, "  <int key=\"", 12);
        p = Put(p, key.data(), key.size());
        p = Put(p, "\">", 2);
        if (entry.isString) {
            p = Put(p, entry.text.data(), entry.text.size());
            p = Put(p, "</string>\n", 10);
        } else {
            // to_chars writes no terminator and ignores the locale. The longest value,
            // -2147483648, fills just the 11 characters reserved.
            p = std::to_chars(p, start + size, entry.intValue).ptr;
            p = Put(p, "</int>\n", 7);
        }
    }
    p = Put(p, kTail, sizeof kTail - 1);
    // Cuts off the reserve that was not used.
    out.resize(size_t(p - start));
    return true;
}

namespace {

// The document through the XML library: any text, escaped as the library does.
void SerialiseDocument(const pugi::xml_document& doc, std::string& out) {
    struct StringWriter : pugi::xml_writer {
        std::string* out;
        void write(const void* data, size_t size) override {
            out->append(static_cast<const char*>(data), size);
        }
    } writer;
    writer.out = &out;
    out.clear();
    // Two-space indent and "<string></string>" for empty text match what SerialisePlain writes, so
    // both routes give the same layout.
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
}

}  // namespace

bool UserDefault::Flush() {
    // Held until the file is written, so the entries cannot change halfway; setters on other
    // threads wait for the disk.
    std::lock_guard<std::mutex> lock(m_lock);

    // Saves of the game's records hold only plain keys and texts: written straight out, the same
    // bytes the XML library would make, without building its document first.
    std::string text;
    if (!SerialisePlain(text)) SerialiseDocument(BuildDocument(), text);
    return WriteFile(text);
}

// Element names, attribute order and declaration must stay in step with the literals in
// SerialisePlain. The map yields keys sorted, so equal contents give equal files.
pugi::xml_document UserDefault::BuildDocument() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("userDefaults");
    for (const auto& [key, entry] : m_entries) {
        pugi::xml_node node = root.append_child(entry.isString ? "string" : "int");
        node.append_attribute("key") = key.c_str();
        if (entry.isString) {
            node.text() = entry.text.c_str();
        } else {
            node.text() = entry.intValue;
        }
    }
    return doc;
}

bool UserDefault::WriteFile(const std::string& text) const {
    const std::string folder = FolderOf(m_filePath);
    // Usually there already: one look instead of a mkdir per path component at every save.
    if (!FileUtils::Get().IsDirectoryExist(folder)) FileUtils::Get().CreateDirectory(folder);
    // Placed beside the store because rename replaces a file atomically only within one file
    // system.
    std::string tmpl = m_filePath + ".XXXXXX";
    std::vector<char> tmpPath(tmpl.begin(), tmpl.end());
    tmpPath.push_back('\0');
    // mkstemp writes the chosen name over the X's, which is why it gets a writable, terminated
    // buffer. It creates the file for the owner alone; fchmod then opens it for reading by others.
    int fd = ::mkstemp(tmpPath.data());
    if (fd < 0) {
        Log("[userdefault] cannot create a temporary file beside %s: %s", m_filePath.c_str(),
            std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0644);
    FdWriter writer(fd);
    writer.write(text.data(), text.size());
    // The data must reach the disk before the rename; otherwise a power cut could leave the
    // store's name on an incomplete file.
    bool ok = writer.ok() && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write, and its own error counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(tmpPath.data(), m_filePath.c_str()) != 0) ok = false;
    if (!ok) {
        Log("[userdefault] writing %s failed: %s", m_filePath.c_str(), std::strerror(errno));
        ::unlink(tmpPath.data());
        return false;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so failing to open or sync the folder does not turn the
    // result into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace eng
