#include "persistence/CSaveDataBase.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/Numbers.h"
#include "engine/services/UserDefault.h"
#include "hash/CGetMD5.h"

namespace {

const std::string kCheckSuffix = "Check";

std::string DecimalText(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return text;
}

// H(text) of texts hidden before. Every save hides the same few hundred keys, check keys and
// check texts again; a digest is a pure function of its text, so a remembered one is the same
// bytes. Bounded: past kMaxRemembered texts the memory starts over. Saves may run on the socket
// worker while the main thread reads, hence the lock.
class HiddenForms {
public:
    static HiddenForms& Get() {
        static HiddenForms forms;
        return forms;
    }
    bool Find(std::string_view text, std::string& out) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_forms.find(text);
        if (it == m_forms.end()) return false;
        out = it->second;
        return true;
    }
    void Remember(std::string_view text, const std::string& hidden) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_forms.size() >= kMaxRemembered) {
            m_forms.clear();
            m_texts.clear();
        }
        if (m_forms.count(text)) return;
        m_texts.emplace_front(text);
        m_forms.emplace(std::string_view(m_texts.front()), hidden);
    }

private:
    static constexpr size_t kMaxRemembered = 8192;
    std::mutex m_lock;
    // The texts themselves; the map's keys view them, so a lookup allocates nothing.
    std::forward_list<std::string> m_texts;
    std::unordered_map<std::string_view, std::string> m_forms;
};

}  // namespace

CSaveDataBase::CSaveDataBase() : m_keyCode(0), m_userDefault(nullptr), m_encryptData(nullptr) {}

CSaveDataBase::~CSaveDataBase() = default;

void CSaveDataBase::GetMD5String(const char* text, std::string& out) {
    const std::string_view view(text);
    if (HiddenForms::Get().Find(view, out)) return;
    CGetMD5 md5;
    md5.Update(text, view.size());
    char digits[33];
    md5.GetStr(digits);
    out = "_";
    out += digits;
    out += "_";
    HiddenForms::Get().Remember(view, out);
}

std::string CSaveDataBase::HiddenKey(const std::string& text) {
    std::string hidden;
    GetMD5String(text.c_str(), hidden);
    return hidden;
}

unsigned char CSaveDataBase::MaskByte() {
    if (!m_encryptData) m_encryptData = GetEncryptDataArray();
    // The settings refuse a store whose index lies outside the table; this guard only keeps a
    // record used on its own from reading past the table.
    return m_encryptData[static_cast<unsigned>(m_keyCode) & 0xFFu];
}

void CSaveDataBase::EncryptData(unsigned char* bytes, int length) {
    if (length <= 0) return;
    unsigned char mask = MaskByte();
    for (int i = 0; i < length; ++i) bytes[i] ^= mask;
}

const CSaveDataBase::KeyForms& CSaveDataBase::FormsOf(const std::string& key) {
    auto it = m_keyForms.find(key);
    if (it != m_keyForms.end()) return it->second;
    // The logical keys are the program's own; the bound only guards against a runaway list.
    if (m_keyForms.size() >= 4096) m_keyForms.clear();
    KeyForms forms{HiddenKey(key), HiddenKey(key + kCheckSuffix)};
    return m_keyForms.emplace(key, std::move(forms)).first->second;
}

void CSaveDataBase::WriteDataInt(int value, const std::string& key) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    EncryptData(bytes, 4);
    int masked;
    std::memcpy(&masked, bytes, 4);
    const KeyForms& forms = FormsOf(key);
    m_userDefault->SetIntegerForKey(forms.value, masked);
    char decimal[16];  // as "%d" writes it
    *std::to_chars(decimal, decimal + sizeof(decimal) - 1, value).ptr = '\0';
    GetMD5String(decimal, m_scratch);
    m_userDefault->SetStringForKey(forms.check, m_scratch);
}

bool CSaveDataBase::ReadDataInt(int* out, const std::string& key) {
    int masked = m_userDefault->GetIntegerForKey(HiddenKey(key), 0);
    unsigned char bytes[4];
    std::memcpy(bytes, &masked, 4);
    EncryptData(bytes, 4);
    int value;
    std::memcpy(&value, bytes, 4);
    std::string stored = m_userDefault->GetStringForKey(HiddenKey(key + kCheckSuffix), "");
    if (stored != HiddenKey(DecimalText(value))) return false;
    *out = value;
    return true;
}

void CSaveDataBase::WriteDataFloat(float value, const std::string& key) {
    // Scaled in float, as saves have always been made (0.0001f gives 1, not 0).
    float scaled = value * 10000.0f;
    // Out of range values are not meant to be stored; saturate rather than convert undefinedly.
    WriteDataInt(eng::TruncToInt(scaled), key);
}

bool CSaveDataBase::ReadDataFloat(float* out, const std::string& key) {
    int stored;
    if (!ReadDataInt(&stored, key)) return false;
    *out = static_cast<float>(stored) / 10000.0f;
    return true;
}

void CSaveDataBase::WriteDataString(const char* text, const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = std::strlen(text);
    std::string digits(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        EncryptData(&byte, 1);
        digits[i * 2] = kHex[byte >> 4];
        digits[i * 2 + 1] = kHex[byte & 15];
    }
    const KeyForms& forms = FormsOf(key);
    m_userDefault->SetStringForKey(forms.value, digits);
    GetMD5String(text, m_scratch);
    m_userDefault->SetStringForKey(forms.check, m_scratch);
}

bool CSaveDataBase::ReadDataString(std::string& out, const std::string& key) {
    std::string digits = m_userDefault->GetStringForKey(HiddenKey(key), "");
    size_t m = digits.size();
    std::vector<char> text(m + 1, '\0');
    for (size_t i = 0; i < m / 2; ++i) {
        char pair[3] = {digits[i * 2], digits[i * 2 + 1], '\0'};
        unsigned char byte = static_cast<unsigned char>(std::strtol(pair, nullptr, 16));
        EncryptData(&byte, 1);
        text[i] = static_cast<char>(byte);
    }
    std::string check;
    GetMD5String(text.data(), check);
    if (m_userDefault->GetStringForKey(HiddenKey(key + kCheckSuffix), "") != check) return false;
    out = text.data();
    return true;
}

const char* CSaveDataBase::PathFindFileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : nullptr;
}
