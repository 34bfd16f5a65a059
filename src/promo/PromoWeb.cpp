/*
 * Keeps one base URL for the whole program, screens file names that come from downloads, swaps
 * finished files into a cache folder and reads integers from property lists. The URL string is the
 * only state held here. ReplaceFile applies the name check itself before it builds a path, so its
 * callers need not.
 */
#include "promo/PromoWeb.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/base/Numbers.h"
#include "engine/services/FileUtils.h"
#include "platform/MyAPI.h"

#ifndef DH_WEB_BASE_URL
#define DH_WEB_BASE_URL ""
#endif

namespace PromoWeb {
namespace {

std::string Trimmed(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed string.
std::string& BaseURL() {
    static std::string url = Trimmed(DH_WEB_BASE_URL);
    return url;
}

}  // namespace

void SetBaseURL(const std::string& url) {
    BaseURL() = Trimmed(url);
}

std::string GetBaseURL() {
    return BaseURL();
}

bool IsSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as negative chars they
    // would fall below 0x20 and be refused.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool ReplaceFile(const std::string& directory, const std::string& fileName, const std::string& bytes) {
    if (directory.empty() || !IsSafeFileName(fileName)) return false;
    eng::FileUtils::Get().CreateDirectory(directory);
    const std::string part = fileName + ".part";
    if (!MyAPI::WriteFile(directory, part, bytes.data(), bytes.size())) {
        eng::Log("[promo] cannot write %s/%s", directory.c_str(), part.c_str());
        std::remove((directory + "/" + part).c_str());
        return false;
    }
    // Both names lie in one folder, so the rename stays within one file system. If it fails, the
    // old file remains and only the part file is removed.
    if (std::rename((directory + "/" + part).c_str(), (directory + "/" + fileName).c_str()) != 0) {
        eng::Log("[promo] cannot replace %s/%s", directory.c_str(), fileName.c_str());
        std::remove((directory + "/" + part).c_str());
        return false;
    }
    return true;
}

bool ReadInt(const eng::PlistValue& dict, const std::string& key, int* out) {
    const eng::PlistValue* value = dict.Find(key);
    if (!value) return false;
    long long number = 0;
    if (value->Is(eng::PlistValue::Type::kInteger)) {
        number = value->AsInteger();
    } else if (value->Is(eng::PlistValue::Type::kString)) {
        const std::string& text = value->AsString();
        // The digits alone: a plist string with blanks around its number is no integer.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
            std::isspace(static_cast<unsigned char>(text.back())) ||
            !eng::ParseInt(text, INT_MIN, INT_MAX, &number))
            return false;
    } else {
        return false;
    }
    // Matters for the property-list integer, which may be wider than int: 2147483648 gives false.
    // Text was already limited by ParseInt.
    if (number < INT_MIN || number > INT_MAX) return false;
    *out = static_cast<int>(number);
    return true;
}

}  // namespace PromoWeb
