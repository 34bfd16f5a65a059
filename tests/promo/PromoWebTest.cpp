#include "promo/PromoFixture.h"
#include "promo/PromoWeb.h"

TEST(PromoWeb, FileNamesThatCouldLeaveTheirFolderAreRefused) {
    struct Case {
        std::string name;
        bool safe;
    };
    // The explicit length 8 keeps the zero byte and what follows it; without it the literal would
    // shrink to the plain name "nul". The two long names mark the limit: 128 characters are
    // accepted, 129 are not.
    const Case kCases[] = {
        {"app_icon_001.png", true},
        {"ad_mediation.plist", true},
        {"app_icon_a-hd.png", true},
        {"", false},
        {"../app_info_list.txt", false},
        {"..", false},
        {"a..b", false},
        {"sub/file.png", false},
        {"/etc/passwd", false},
        {"sub\\file.png", false},
        {".hidden", false},
        {std::string("nul\0byte", 8), false},
        {"line\nbreak", false},
        {std::string(129, 'a'), false},
        {std::string(128, 'a'), true},
    };
    for (const Case& c : kCases) EXPECT_EQ(PromoWeb::IsSafeFileName(c.name), c.safe) << c.name;
}

TEST(PromoWeb, IntegersAreReadFromIntegersOrTheirDecimalText) {
    using eng::PlistValue;
    struct Case {
        PlistValue value;
        bool found;
        int expected;
    };
    const Case kCases[] = {
        {PlistValue::Integer(42), true, 42},
        {PlistValue::String("17"), true, 17},
        {PlistValue::String("-3"), true, -3},
        {PlistValue::String("+8"), true, 8},
        {PlistValue::String("4x"), false, 0},
        {PlistValue::String(""), false, 0},
        {PlistValue::String("-"), false, 0},
        {PlistValue::String(" 5"), false, 0},
        {PlistValue::String("5 "), false, 0},
        {PlistValue::String("2147483647"), true, 2147483647},
        {PlistValue::String("2147483648"), false, 0},
        {PlistValue::String("-2147483648"), true, -2147483647 - 1},
        {PlistValue::String("-2147483649"), false, 0},
        {PlistValue::String("99999999999"), false, 0},
        {PlistValue::Integer(5000000000LL), false, 0},
        {PlistValue::Real(2.0), false, 0},
        {PlistValue::Boolean(true), false, 0},
    };
    for (const Case& c : kCases) {
        PlistValue dict = PlistValue::MakeDict();
        dict.Set("n", c.value);
        int out = -99;
        EXPECT_EQ(PromoWeb::ReadInt(dict, "n", &out), c.found) << c.value.AsString();
        EXPECT_EQ(out, c.found ? c.expected : -99) << c.value.AsString();
    }
    int out = -99;
    EXPECT_FALSE(PromoWeb::ReadInt(PlistValue::MakeDict(), "n", &out));
    EXPECT_EQ(out, -99);
}

TEST(PromoWeb, BaseURLLosesItsTrailingSlashes) {
    const std::string saved = PromoWeb::GetBaseURL();
    PromoWeb::SetBaseURL("http://127.0.0.1:8000//");
    EXPECT_EQ(PromoWeb::GetBaseURL(), "http://127.0.0.1:8000");
    PromoWeb::SetBaseURL(saved);
}

TEST(PromoWeb, BuiltInBaseURLIsTheBuildSetting) {
    std::string expected = DH_EXPECTED_WEB_BASE_URL;
    while (!expected.empty() && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(PromoWeb::GetBaseURL(), expected);
}

class PromoWebFiles : public PromoTest {};

TEST_F(PromoWebFiles, ReplaceFileSwapsInTheWholeNewCopyOnly) {
    const std::string folder = m_caches + "/app_info";
    ASSERT_TRUE(PromoWeb::ReplaceFile(folder, "list.txt", "first"));
    EXPECT_EQ(ReadFile(folder + "/list.txt"), "first");
    ASSERT_TRUE(PromoWeb::ReplaceFile(folder, "list.txt", "second, longer"));
    EXPECT_EQ(ReadFile(folder + "/list.txt"), "second, longer");
    EXPECT_FALSE(Exists(folder + "/list.txt.part"));

    // The temporary copy cannot be written (a folder sits in its place): the good copy stays.
    std::filesystem::create_directories(folder + "/list.txt.part");
    EXPECT_FALSE(PromoWeb::ReplaceFile(folder, "list.txt", "third"));
    EXPECT_EQ(ReadFile(folder + "/list.txt"), "second, longer");

    // Joined to the folder, this name would point at m_caches/escape.txt, which is why the next
    // check looks there.
    EXPECT_FALSE(PromoWeb::ReplaceFile(folder, "../escape.txt", "x"));
    EXPECT_FALSE(Exists(m_caches + "/escape.txt"));
    EXPECT_FALSE(PromoWeb::ReplaceFile("", "list.txt", "x"));
}
