// CSaveDataBase: base of every record kept in the protected save store. Values go into the
// engine's user defaults under hidden keys ("_" + MD5 of the key in hex + "_"), masked with one
// byte of the record's key table, each with a check entry; a read that does not verify leaves the
// caller's value untouched. Writes never flush: the owner of the save flushes once. Main thread.
#pragma once

#include <string>
#include <unordered_map>

namespace eng {
class UserDefault;
}

class CSaveDataBase {
public:
    CSaveDataBase();
    virtual ~CSaveDataBase();

    // The record family's 256-byte key table.
    virtual const unsigned char* GetEncryptDataArray() = 0;

    void WriteDataInt(int value, const std::string& key);
    bool ReadDataInt(int* out, const std::string& key);
    // Kept as trunc(value * 10000): four decimal places survive.
    void WriteDataFloat(float value, const std::string& key);
    bool ReadDataFloat(float* out, const std::string& key);
    // text ends at its first zero byte.
    void WriteDataString(const char* text, const std::string& key);
    bool ReadDataString(std::string& out, const std::string& key);

    // out = "_" + MD5(text) as 32 upper-case hex digits + "_".
    static void GetMD5String(const char* text, std::string& out);
    static std::string HiddenKey(const std::string& text);
    // XORs the first length bytes with the mask byte (table[m_keyCode]).
    void EncryptData(unsigned char* bytes, int length);
    // The part after the last '/', or null when the path has none.
    static const char* PathFindFileName(const char* path);

    int m_keyCode;
    eng::UserDefault* m_userDefault;
    const unsigned char* m_encryptData;

protected:
    unsigned char MaskByte();

private:
    // H(K) and H(K + "Check") of a logical key, remembered: every save writes the same keys.
    struct KeyForms {
        std::string value;
        std::string check;
    };
    const KeyForms& FormsOf(const std::string& key);
    std::unordered_map<std::string, KeyForms> m_keyForms;
    std::string m_scratch;  // the check text being written, kept to reuse its buffer
};
