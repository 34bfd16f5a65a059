/*
 * Writes integers, floats and strings through a record class and checks both the raw store entries
 * and the values that read back. A write leaves two entries: the masked value, and a check made
 * from the plain value. A read unmasks the value and fails, leaving the output as it was, when the
 * check does not match. The test record's mask byte equals its key index, so expected store
 * contents can be worked out by hand. Several tests then edit the shared store directly to see
 * reads refused; the last one covers path splitting.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "persistence/CSaveDataBase.h"
#include "persistence/SaveStoreFixture.h"

namespace {

// A record whose key table maps every index to itself, so the mask byte is the key index.
class IdentityRecord : public CSaveDataBase {
public:
    // Sets the key index and the store pointer itself, so a record can read and write with no save
    // or load around it. The table has entries for indices 0 to 255.
    explicit IdentityRecord(int keyCode) {
        for (int i = 0; i < 256; ++i) m_table[i] = static_cast<unsigned char>(i);
        m_keyCode = keyCode;
        m_userDefault = &eng::UserDefault::Get();
    }
    const unsigned char* GetEncryptDataArray() override { return m_table; }

private:
    unsigned char m_table[256];
};

// Gives the text an integer's check entry is made from. The longest, "-2147483648", needs 12 bytes
// with its terminator, so 16 are enough.
std::string Decimal(int v) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", v);
    return text;
}

class SaveDataBaseTest : public SaveStoreTest {};

}  // namespace

TEST_F(SaveDataBaseTest, HiddenKeyIsTheUpperCaseDigestBetweenUnderscores) {
    std::string hidden;
    CSaveDataBase::GetMD5String("abc", hidden);
    EXPECT_EQ(hidden, "_900150983CD24FB0D6963F7D28E17F72_");
    // An empty text has a digest of its own, which lets a stored empty string be told from a
    // missing entry.
    CSaveDataBase::GetMD5String("", hidden);
    EXPECT_EQ(hidden, "_D41D8CD98F00B204E9800998ECF8427E_");
}

TEST_F(SaveDataBaseTest, IntegersAreStoredMaskedWithADecimalCheck) {
    struct Case {
        int keyCode;
        int value;
    };
    const Case kCases[] = {{0x5A, 0},       {0x5A, -1},      {0xA7, 1}, {0x01, 12345},
                           {0xFF, INT_MIN}, {0x80, INT_MAX}, {0, -5}};
    for (const Case& c : kCases) {
        IdentityRecord record(c.keyCode);
        record.WriteDataInt(c.value, "m_value");
        // The multiplication copies the mask byte into all four bytes: 0x5A becomes 0x5A5A5A5A, so
        // -1 is stored as 0xA5A5A5A5. It is done unsigned because 0xFF gives 0xFFFFFFFF, which
        // does not fit an int.
        const unsigned mask = static_cast<unsigned>(c.keyCode) * 0x01010101u;
        EXPECT_EQ(static_cast<unsigned>(Store().GetIntegerForKey(H("m_value"), 7)),
                  static_cast<unsigned>(c.value) ^ mask)
            << c.value;
        // The check comes from the unmasked decimal text, so it does not depend on the key index.
        EXPECT_EQ(Store().GetStringForKey(Check("m_value")), H(Decimal(c.value)));
        int back = 99;
        EXPECT_TRUE(record.ReadDataInt(&back, "m_value"));
        EXPECT_EQ(back, c.value);
    }
    // Zero under mask byte b is the integer whose four bytes are all b.
    IdentityRecord record(0x5A);
    record.WriteDataInt(0, "m_zero");
    EXPECT_EQ(static_cast<unsigned>(Store().GetIntegerForKey(H("m_zero"))), 0x5A5A5A5Au);
    EXPECT_EQ(Store().GetStringForKey(Check("m_zero")), H("0"));
}

TEST_F(SaveDataBaseTest, FloatsKeepFourDecimalsTruncatedTowardsZero) {
    struct Case {
        float value;
        int stored;
        float readBack;
    };
    // A float is stored as an integer count of ten-thousandths with the rest cut off: 1.23456
    // becomes 12345, and -0.00009, which is -0.9 of a unit, becomes 0 and not -1.
    const Case kCases[] = {
        {1.23456f, 12345, 1.2345f}, {-0.00009f, 0, 0.0f}, {-2.5f, -25000, -2.5f}, {0.0001f, 1, 0.0001f}};
    for (const Case& c : kCases) {
        IdentityRecord record(0x33);
        record.WriteDataFloat(c.value, "m_float");
        int stored = 0;
        ASSERT_TRUE(record.ReadDataInt(&stored, "m_float"));
        EXPECT_EQ(stored, c.stored) << c.value;
        float back = 42.0f;
        ASSERT_TRUE(record.ReadDataFloat(&back, "m_float"));
        EXPECT_FLOAT_EQ(back, c.readBack);
    }
}

TEST_F(SaveDataBaseTest, StringsAreMaskedHexWithTheDigestOfThePlainText) {
    struct Case {
        int keyCode;
        const char* text;
        const char* hex;
    };
    const Case kCases[] = {
        {0, "AB", "4142"},
        {0x20, "ab", "4142"},              // 'a' ^ 0x20 = 'A'
        {0x41, "A", "00"},                 // a byte equal to the mask is stored as 00 and comes back
        {0xFF, "\xE3\x81\x82", "1C7E7D"},  // UTF-8 nickname bytes
        {0x10, "", ""},
    };
    for (const Case& c : kCases) {
        IdentityRecord record(c.keyCode);
        record.WriteDataString(c.text, "m_text");
        // The default "?" keeps a missing entry from passing for the stored empty text.
        EXPECT_EQ(Store().GetStringForKey(H("m_text"), "?"), c.hex) << c.text;
        EXPECT_EQ(Store().GetStringForKey(Check("m_text")), H(c.text));
        std::string back = "unchanged";
        EXPECT_TRUE(record.ReadDataString(back, "m_text"));
        EXPECT_EQ(back, c.text);
    }
}

TEST_F(SaveDataBaseTest, MissingOrEditedEntriesFailAndLeaveTheOutputAlone) {
    IdentityRecord record(0x6C);
    record.WriteDataInt(250, "m_int");
    record.WriteDataString("friend", "m_text");
    record.WriteDataInt(3, "m_other");

    int i = -7;
    std::string s = "keep";
    EXPECT_FALSE(record.ReadDataInt(&i, "m_neverWritten"));
    EXPECT_FALSE(record.ReadDataString(s, "m_neverWritten"));
    EXPECT_EQ(i, -7);
    EXPECT_EQ(s, "keep");

    // A value edited by hand, keeping its check entry.
    Store().SetIntegerForKey(H("m_int"), Store().GetIntegerForKey(H("m_int")) ^ 1);
    EXPECT_FALSE(record.ReadDataInt(&i, "m_int"));
    EXPECT_EQ(i, -7);
    // A string with one digit changed, and one with a digit cut off.
    std::string hex = Store().GetStringForKey(H("m_text"));
    Store().SetStringForKey(H("m_text"), hex.substr(0, hex.size() - 1));
    EXPECT_FALSE(record.ReadDataString(s, "m_text"));
    // The copy in hex still has all 12 digits. Changing one leaves valid hex of the right length,
    // so the digest is what gives this edit away.
    hex[0] = hex[0] == '0' ? '1' : '0';
    Store().SetStringForKey(H("m_text"), hex);
    EXPECT_FALSE(record.ReadDataString(s, "m_text"));
    EXPECT_EQ(s, "keep");
    // A value stored as the wrong kind of entry.
    Store().SetStringForKey(H("m_int"), "250");
    EXPECT_FALSE(record.ReadDataInt(&i, "m_int"));
    // The untouched entry still reads.
    EXPECT_TRUE(record.ReadDataInt(&i, "m_other"));
    EXPECT_EQ(i, 3);
    // A deleted check entry fails even with an intact value.
    Store().DeleteValueForKey(Check("m_other"));
    // The successful read above left 3 here; the reset lets the next check show that a failed read
    // writes nothing.
    i = -7;
    EXPECT_FALSE(record.ReadDataInt(&i, "m_other"));
    EXPECT_EQ(i, -7);
}

TEST_F(SaveDataBaseTest, AnotherKeyIndexMakesEveryReadFail) {
    IdentityRecord writer(0x21);
    writer.WriteDataInt(77, "m_int");
    writer.WriteDataInt(0, "m_zero");
    writer.WriteDataString("text", "m_text");
    // Index 0x20 differs from the writer's 0x21 in one bit, yet the stored zero then unmasks to
    // 0x01010101, or 16843009, whose digest is not that of "0".
    for (int keyCode : {0x20, 0x22, 0x00, 0xA1}) {
        IdentityRecord reader(keyCode);
        int i = 5;
        std::string s = "keep";
        EXPECT_FALSE(reader.ReadDataInt(&i, "m_int")) << keyCode;
        EXPECT_FALSE(reader.ReadDataInt(&i, "m_zero")) << keyCode;
        EXPECT_FALSE(reader.ReadDataString(s, "m_text")) << keyCode;
        EXPECT_EQ(i, 5);
        EXPECT_EQ(s, "keep");
    }
}

TEST_F(SaveDataBaseTest, EncryptDataIsItsOwnInverseAndIgnoresEmptyLengths) {
    IdentityRecord record(0x3C);
    unsigned char bytes[3] = {0x00, 0x3C, 0xFF};
    record.EncryptData(bytes, 3);
    EXPECT_EQ(bytes[0], 0x3C);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xC3);
    record.EncryptData(bytes, 0);
    record.EncryptData(bytes, -4);
    EXPECT_EQ(bytes[0], 0x3C);
    record.EncryptData(bytes, 3);
    EXPECT_EQ(bytes[2], 0xFF);
}

TEST(PathFindFileName, ReturnsTheTextAfterTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;  // null: no slash
    };
    const Case kCases[] = {{"/data/data/app/files/UserDefault.xml", "UserDefault.xml"},
                           {"UserDefault.xml", nullptr},
                           {"/data/files/", ""},
                           {"/", ""},
                           {"", nullptr}};
    // A path ending in a slash gives an empty name, while one with no slash gives null, so callers
    // have two cases to tell apart.
    for (const Case& c : kCases) {
        const char* name = CSaveDataBase::PathFindFileName(c.path);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << c.path;
        } else {
            ASSERT_NE(name, nullptr) << c.path;
            EXPECT_STREQ(name, c.name);
        }
    }
}
