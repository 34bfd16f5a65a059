#include "persistence/CSaveDataBase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Numbers.h"
#include "engine/services/UserDefault.h"
#include "persistence/CGetMD5.h"

namespace {

const std::string kCheckSuffix = "Check";

std::string DecimalText(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return text;
}

}  // namespace

CSaveDataBase::CSaveDataBase() : m_keyCode(0), m_userDefault(nullptr), m_encryptData(nullptr) {}

CSaveDataBase::~CSaveDataBase() = default;

void CSaveDataBase::GetMD5String(const char* text, std::string& out) {
    CGetMD5 md5;
    md5.Update(text, std::strlen(text));
    char digits[33];
    md5.GetStr(digits);
    out = "_";
    out += digits;
    out += "_";
}

std::string CSaveDataBase::HiddenKey(const std::string& text) {
    std::string hidden;
    GetMD5String(text.c_str(), hidden);
    return hidden;
}

unsigned char CSaveDataBase::MaskByte() {
    if (!m_encryptData) m_encryptData = GetEncryptDataArray();
    // The index comes from the store; one outside the table can only be a damaged entry, and
    // such a save never verifies anyway, so any byte will do as long as nothing reads past the table.
    return m_encryptData[static_cast<unsigned>(m_keyCode) & 0xFFu];
}

void CSaveDataBase::EncryptData(unsigned char* bytes, int length) {
    if (length <= 0) return;
    unsigned char mask = MaskByte();
    for (int i = 0; i < length; ++i) bytes[i] ^= mask;
}

void CSaveDataBase::WriteDataInt(int value, const std::string& key) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    EncryptData(bytes, 4);
    int masked;
    std::memcpy(&masked, bytes, 4);
    m_userDefault->SetIntegerForKey(HiddenKey(key), masked);
    m_userDefault->SetStringForKey(HiddenKey(key + kCheckSuffix), HiddenKey(DecimalText(value)));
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
    m_userDefault->SetStringForKey(HiddenKey(key), digits);
    std::string check;
    GetMD5String(text, check);
    m_userDefault->SetStringForKey(HiddenKey(key + kCheckSuffix), check);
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
