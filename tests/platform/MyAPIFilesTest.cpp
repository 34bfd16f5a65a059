/*
 * Runs the file helpers of MyAPI on real files in a temporary folder that each test creates for
 * itself: writing, the existence check and the MD5 text. The failure cases matter as much as the
 * results, since they fix what a caller sees when a path cannot be opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/MyAPI.h"
#include "services/TempDir.h"

namespace {
// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// the same as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(MyAPIFiles, WriteFileCreatesTheFolderOrUsesAnExistingOne) {
    testing_support::TempDir dir;
    const std::string folder = dir / "app_info";
    // sizeof counts 12 bytes, including the inner and the closing NUL; a writer that used the
    // string length would stop after 4.
    const char body[] = "root\0binary";
    ASSERT_TRUE(MyAPI::WriteFile(folder, "list.plist", body, sizeof(body)));
    EXPECT_EQ(ReadAll(folder + "/list.plist"), std::string(body, sizeof(body)));

    // Again into the folder that now exists: the file is replaced, not appended to.
    ASSERT_TRUE(MyAPI::WriteFile(folder, "list.plist", "new", 3));
    EXPECT_EQ(ReadAll(folder + "/list.plist"), "new");
    // A null body is allowed with length 0 and still creates the file.
    ASSERT_TRUE(MyAPI::WriteFile(folder, "empty", nullptr, 0));
    EXPECT_TRUE(MyAPI::IsFileExist(folder + "/empty"));
}

TEST(MyAPIFiles, WriteFileFailsWhenTheFileCannotBeOpened) {
    testing_support::TempDir dir;
    // The parent of the folder is missing: mkdir makes only the last level.
    EXPECT_FALSE(MyAPI::WriteFile(dir / "no/such", "f", "x", 1));
    // The folder name is taken by a file.
    ASSERT_TRUE(MyAPI::WriteFile(dir.path(), "plain", "x", 1));
    EXPECT_FALSE(MyAPI::WriteFile(dir / "plain", "f", "x", 1));
}

TEST(MyAPIFiles, IsFileExistOpensForReading) {
    testing_support::TempDir dir;
    EXPECT_FALSE(MyAPI::IsFileExist(dir / "missing"));
    ASSERT_TRUE(MyAPI::WriteFile(dir.path(), "there", "1", 1));
    EXPECT_TRUE(MyAPI::IsFileExist(dir / "there"));
}

TEST(MyAPIFiles, MD5OfMissingEmptyAndKnownFiles) {
    testing_support::TempDir dir;
    std::string out = "untouched";
    // A missing file leaves the output string alone, so a caller has to start from a value it can
    // recognise.
    MyAPI::GetMD5String(dir / "missing.png", out);
    EXPECT_EQ(out, "untouched");

    ASSERT_TRUE(MyAPI::WriteFile(dir.path(), "empty.png", nullptr, 0));
    MyAPI::GetMD5String(dir / "empty.png", out);
    // The MD5 of zero bytes, in upper-case hex: an empty file is hashed, not treated as missing.
    EXPECT_EQ(out, "D41D8CD98F00B204E9800998ECF8427E");

    ASSERT_TRUE(MyAPI::WriteFile(dir.path(), "abc", "abc", 3));
    MyAPI::GetMD5String(dir / "abc", out);
    EXPECT_EQ(out, "900150983CD24FB0D6963F7D28E17F72");
}
