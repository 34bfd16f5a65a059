/*
 * Exercises FileUtils on real files inside a temporary folder that each test gets afresh. The
 * object behind FileUtils::Get() is shared by the whole process, so its writable path and search
 * list outlive a single test. The fixture clears the search list after every test, while the test
 * that changes the writable path puts the old value back itself. Files are written through the
 * same class that reads them, so the read checks also depend on WriteFile.
 */
#include <gtest/gtest.h>

#include "engine/services/FileUtils.h"
#include "services/TempDir.h"

using eng::FileUtils;
using testing_support::TempDir;

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so search paths into a temporary folder do not
    // reach the next test.
    void TearDown() override { FileUtils::Get().ClearSearchPaths(); }
    TempDir m_dir;
};

TEST_F(FileUtilsTest, WritablePathAlwaysEndsInSlash) {
    FileUtils& files = FileUtils::Get();
    const std::string before = files.GetWritablePath();
    EXPECT_EQ(before.back(), '/');
    files.SetWritablePath(m_dir.path() + "data");
    EXPECT_EQ(files.GetWritablePath(), m_dir.path() + "data/");
    files.SetWritablePath(m_dir.path() + "data/");
    EXPECT_EQ(files.GetWritablePath(), m_dir.path() + "data/");
    // TearDown resets only the search paths, so the saved value has to go back here.
    files.SetWritablePath(before);
}

TEST_F(FileUtilsTest, ReadTellsMissingFromEmptyAndKeepsBinaryBytes) {
    FileUtils& files = FileUtils::Get();
    EXPECT_FALSE(files.ReadFile(m_dir / "missing.bin").has_value());
    EXPECT_FALSE(files.ReadFile(m_dir.path()).has_value()) << "a folder is not a readable file";

    ASSERT_TRUE(files.WriteFile(m_dir / "empty.bin", ""));
    auto empty = files.ReadFile(m_dir / "empty.bin");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // The explicit length 6 keeps the bytes after the embedded NUL; built from the literal alone,
    // the string would stop at "a". With the 200000 bytes added next, the file holds 200006.
    std::string bytes("a\0b\xff\r\n", 6);
    bytes += std::string(200000, 'x');  // more than one read buffer
    ASSERT_TRUE(files.WriteFile(m_dir / "data.bin", bytes));
    auto back = files.ReadFile(m_dir / "data.bin");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);

    ASSERT_TRUE(files.WriteFile(m_dir / "data.bin", "short"));
    EXPECT_EQ(files.ReadFile(m_dir / "data.bin").value_or(""), "short") << "write replaces, not appends";
}

TEST_F(FileUtilsTest, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(FileUtils::Get().WriteFile(m_dir / "no/such/folder/file.txt", "x"));
}

TEST_F(FileUtilsTest, SearchPathsAreTriedInOrder) {
    FileUtils& files = FileUtils::Get();
    ASSERT_TRUE(files.CreateDirectory(m_dir / "first"));
    ASSERT_TRUE(files.CreateDirectory(m_dir / "second/sub"));
    ASSERT_TRUE(files.WriteFile(m_dir / "first/both.txt", "first"));
    ASSERT_TRUE(files.WriteFile(m_dir / "second/both.txt", "second"));
    ASSERT_TRUE(files.WriteFile(m_dir / "second/sub/only.txt", "only"));
    files.ClearSearchPaths();
    files.AddSearchPath(m_dir / "first");  // without the trailing slash
    files.AddSearchPath(m_dir / "second/");
    // ASSERT rather than EXPECT, because indexing an empty list on the next line would be
    // undefined.
    ASSERT_GE(files.GetSearchPaths().size(), 2u);
    EXPECT_EQ(files.GetSearchPaths()[0], m_dir / "first/");

    EXPECT_EQ(files.FullPathForFilename("both.txt"), m_dir / "first/both.txt");
    EXPECT_EQ(files.FullPathForFilename("sub/only.txt"), m_dir / "second/sub/only.txt");
    EXPECT_EQ(files.ReadFile("both.txt").value_or(""), "first");
    EXPECT_TRUE(files.IsFileExist("sub/only.txt"));
    EXPECT_FALSE(files.IsFileExist("nowhere.txt"));
    EXPECT_EQ(files.FullPathForFilename("nowhere.txt"), "");
    EXPECT_EQ(files.FullPathForFilename("sub"), "") << "a folder is not a file";
    // An absolute path is not searched.
    EXPECT_EQ(files.FullPathForFilename(m_dir / "second/both.txt"), m_dir / "second/both.txt");
    EXPECT_EQ(files.FullPathForFilename(m_dir / "nowhere.txt"), "");

    // Both folders hold both.txt, so its content shows which one is searched first: "second" here
    // would mean that the front flag had moved an existing entry. The path also lacks its slash,
    // so it must match the stored "second/".
    files.AddSearchPath(m_dir / "second", /*front=*/true);
    EXPECT_EQ(files.ReadFile("both.txt").value_or(""), "first") << "already listed: keeps its place";
    files.ClearSearchPaths();
    EXPECT_FALSE(files.IsFileExist("sub/only.txt"));
}

TEST_F(FileUtilsTest, CreateDirectoryMakesParentsAndRefusesAFileInTheWay) {
    FileUtils& files = FileUtils::Get();
    EXPECT_TRUE(files.CreateDirectory(m_dir / "a/b/c/"));
    EXPECT_TRUE(files.IsDirectoryExist(m_dir / "a/b/c"));
    EXPECT_TRUE(files.CreateDirectory(m_dir / "a/b")) << "an existing folder is fine";

    ASSERT_TRUE(files.WriteFile(m_dir / "plain", "x"));
    EXPECT_FALSE(files.CreateDirectory(m_dir / "plain"));
    // Here the plain file stands where a parent folder is needed, not at the end of the path.
    EXPECT_FALSE(files.CreateDirectory(m_dir / "plain/below"));
    EXPECT_FALSE(files.CreateDirectory(""));
}

}  // namespace
