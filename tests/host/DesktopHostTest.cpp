/*
 * Runs the game's MyAPI calls against a DesktopHost and checks the answers, the state the host
 * keeps and the files it writes. Each fixture test gets its own temporary folder and a newly
 * installed host; calls go in through MyAPI, and outcomes are read from m_host, the recorded
 * effects, the trace or the disk. Share results travel through the process-wide MainThreadQueue,
 * so a test must call Drain before it looks for them. The save tests go through CSettings and
 * UserDefault down to the store file and its external copy. The last test needs no fixture and
 * checks how locale variables choose a language.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/core/MainThreadQueue.h"
#include "engine/services/FileUtils.h"
#include "engine/services/UserDefault.h"
#include "host/desktop/DesktopHost.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"
#include "tests/support/TestPaths.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// also fails when the file is missing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& data) {
    // The temporary stream closes at the end of the statement, so the data is written out before
    // the caller reads it back. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << data;
}

class DesktopHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writable folder is a subfolder because the host puts its external folder beside it;
        // this way both stay inside m_dir.
        eng::FileUtils::Get().CreateDirectory(m_dir / "data");
        eng::FileUtils::Get().SetWritablePath(m_dir / "data");
        // These settings are shared by the whole process, so a test that turned the sound off
        // would otherwise silence the next one.
        CSettings::sharedSettings()->m_settingSound = true;
        m_host = &DesktopHost::Install(DesktopHostOptions());
        // The recorder captures this, so the host must be uninstalled while the fixture still
        // exists; TearDown does that.
        m_host->SetEffectPlayer([this](const std::string& f) { m_effects.push_back(f); });
    }
    void TearDown() override {
        DesktopHost::Uninstall();
        // The queue outlives the fixture. Callbacks still waiting in it would otherwise run in the
        // middle of a later test.
        eng::MainThreadQueue::Get().Drain();
    }
    std::string Text(const std::string& key) {
        // GetString leaves its output alone for an unknown key, so this marker tells a missing
        // text from an empty one.
        std::string out = "<missing>";
        MyAPI::GetString(key, out, -1);
        return out;
    }

    testing_support::TempDir m_dir;
    testing_support::TraceCapture m_trace;
    // Not owned; usable from Install in SetUp until Uninstall in TearDown.
    DesktopHost* m_host = nullptr;
    std::vector<std::string> m_effects;
};

}  // namespace

TEST_F(DesktopHostTest, TextsFollowTheLanguage) {
    EXPECT_EQ(Text("langCode"), "0");
    EXPECT_TRUE(MyAPI::IsLangJapanese());
    EXPECT_EQ(Text("screenHowto"), "screen_howto_ja.png");
    ASSERT_TRUE(m_host->SetLanguage("en"));
    EXPECT_EQ(Text("langCode"), "1");
    EXPECT_FALSE(MyAPI::IsLangJapanese());
    EXPECT_EQ(Text("OfflineMessageFileName"), "offline_message_en.png");
    // A language without texts is refused, and the refusal must leave the current one in place:
    // langCode stays "1".
    EXPECT_FALSE(m_host->SetLanguage("fr"));
    EXPECT_EQ(Text("langCode"), "1");
    EXPECT_EQ(Text("NoSuchKey"), "<missing>");  // an unknown key leaves the caller's text
}

// Every key the game asks for exists in both languages, and each text has exactly the
// conversions its caller fills; the pictures named by texts are the agreed files.
TEST_F(DesktopHostTest, EveryKeyHasATextWithTheExpectedConversionsInBothLanguages) {
    // The key list is read with the same parser as the texts. Its value column holds the
    // conversions the caller fills, or "-" for none.
    LocalizedStrings keys;
    std::string list = ReadAll(std::string(DH_SOURCE_DIR) + "/assets/strings/keys.txt");
    ASSERT_FALSE(list.empty());
    keys.LoadText(list, "keys.txt");
    // Guards the loop below, which would pass without checking anything if the list parsed to no
    // entries.
    ASSERT_GT(keys.Entries().size(), 40u);
    for (const char* lang : {"ja", "en"}) {
        LocalizedStrings table;
        ASSERT_TRUE(table.LoadFile(std::string(DH_SOURCE_DIR) + "/assets/strings/" + lang + ".txt"));
        for (const auto& [key, convs] : keys.Entries()) {
            std::optional<std::string> text = table.Find(key);
            ASSERT_TRUE(text.has_value()) << lang << ": no text for " << key;
            EXPECT_FALSE(text->empty()) << lang << ": " << key;
            // The marker "-" is turned into an empty string here, because that is what
            // FormatConversions gives for a text without conversions.
            EXPECT_EQ(MyAPI::FormatConversions(*text), convs == "-" ? "" : convs) << lang << ": " << key;
            if (convs == "-") {
                EXPECT_EQ(text->find('%'), std::string::npos) << lang << ": stray % in " << key;
            }
        }
        // The reverse direction: a text whose key is not in the list fails too, so the two files
        // cannot drift apart.
        for (const auto& entry : table.Entries())
            EXPECT_TRUE(keys.Find(entry.first).has_value())
                << lang << ": " << entry.first << " is not in keys.txt";
        const std::string l = lang;
        // Find returns an optional, and an empty optional is unequal to any string, so a missing
        // key fails these checks as well.
        EXPECT_EQ(table.Find("screenHowto"), "screen_howto_" + l + ".png");
        EXPECT_EQ(table.Find("avatar_014"), "avatar_title_friends_" + l + ".png");
        EXPECT_EQ(table.Find("OfflineMessageFileName"), "offline_message_" + l + ".png");
        EXPECT_EQ(table.Find("RecommendMsgFileName"), "recommend_msg_" + l + ".png");
        EXPECT_EQ(table.Find("adFileName1"), "my_ad_1_" + l + ".png");
        EXPECT_EQ(table.Find("AdMediationFileName"), "ad_mediation.plist");
        EXPECT_EQ(table.Find("langCode"), l == "ja" ? "0" : "1");
    }
}

TEST_F(DesktopHostTest, ConnectionAndSoundFromTheSettings) {
    EXPECT_TRUE(MyAPI::IsInternetConnection());
    m_host->SetOnline(false);
    EXPECT_FALSE(MyAPI::IsInternetConnection());
    // The same effect is requested before and after the sound is switched off. Only the first
    // request may reach the player, with ".ogg" added to its name, so one entry is expected.
    MyAPI::PlayEffectAsync("se03", false);
    m_host->SetSoundEnabled(false);
    MyAPI::PlayEffectAsync("se03", false);
    EXPECT_FALSE(MyAPI::IsSoundPlayEnable());
    EXPECT_EQ(m_effects, std::vector<std::string>{"se03.ogg"});
}

TEST_F(DesktopHostTest, EffectsPlayThroughTheEngineAudioByDefault) {
    m_host->SetEffectPlayer(nullptr);
    DesktopHost::Install(DesktopHostOptions());  // puts the engine's player back
    // Drops whatever setup traced, so that the count of one below belongs to this effect alone.
    m_trace.Clear();
    MyAPI::PlayEffectAsync("se80", false);
    auto sounds = m_trace.Named("sound");
    // Must stop the test on failure, since the next line indexes the first element.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NE(sounds[0].find("se80.ogg"), std::string::npos) << sounds[0];
}

TEST_F(DesktopHostTest, CachesFolderIsInsideTheWritableFolder) {
    std::string path;
    MyAPI::GetCachesPath(path);
    EXPECT_EQ(path, m_dir / "data/caches");
    // SetUp creates only the data folder itself, so this checks that the returned path is ready
    // for use, not just well formed.
    EXPECT_TRUE(eng::FileUtils::Get().IsDirectoryExist(path));
}

TEST_F(DesktopHostTest, ShareScreenReportsItsResultToTheLayerOnTheNextFrame) {
    std::vector<int> results;
    int handle = MyAPI::RegisterSendTweetTarget([&](int r) { results.push_back(r); });
    EXPECT_FALSE(m_host->ReportShareResult(1));  // nothing open
    MyAPI::ShowSendTweetView(true, handle, "I played!");
    ASSERT_TRUE(m_host->GetOpenShare().has_value());
    EXPECT_EQ(m_host->GetOpenShare()->handle, handle);
    EXPECT_EQ(m_host->GetOpenShare()->text, "I played!");
    // Closes the screen and posts the result. The callback has not run yet, which is why results
    // is still empty until Drain.
    EXPECT_TRUE(m_host->ReportShareResult(1));
    EXPECT_FALSE(m_host->GetOpenShare().has_value());
    EXPECT_TRUE(results.empty());
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});

    // The layer is gone before the screen closes: the result reaches nobody.
    MyAPI::ShowSendTweetView(true, handle, "again");
    MyAPI::UnregisterSendTweetTarget(handle);
    // Still true: a screen was open and is now closed, whether or not anyone listens to its
    // result.
    EXPECT_TRUE(m_host->ReportShareResult(0));
    eng::MainThreadQueue::Get().Drain();
    EXPECT_EQ(results, std::vector<int>{1});
}

TEST_F(DesktopHostTest, AdsAreKeptAsStateForThePlaceholders) {
    // Set explicitly because the shared settings may carry another value from an earlier test.
    CSettings::sharedSettings()->m_enableIconAd = true;
    MyAPI::SelectViewAd("performEventAdMob");
    MyAPI::ShowAdView(true, 1.0f);
    int a = MyAPI::MakeIconAdView(1, eng::Point(0, 320), -1, true);
    int b = MyAPI::MakeIconAdView(1, eng::Point(10, 20), 4, false);
    // Zero is the answer when no view could be made, so a real handle must differ from it.
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    MyAPI::ShowHideIconAdView(a, false);
    MyAPI::DestroyIconAdView(b);
    // A copy of the state at this moment. Hiding the banner later does not change it, so the last
    // check asks the host again.
    DesktopHost::AdState ads = m_host->GetAdState();
    EXPECT_TRUE(ads.bannerShown);
    EXPECT_EQ(ads.network, "performEventAdMob");
    // Two views were made and b was destroyed, so only a remains; it is hidden but still listed
    // under its handle.
    ASSERT_EQ(ads.icons.size(), 1u);
    EXPECT_EQ(ads.icons.at(a).y, 320);
    EXPECT_FALSE(ads.icons.at(a).visible);
    MyAPI::HideAdViewAnimate();
    EXPECT_FALSE(m_host->GetAdState().bannerShown);
}

TEST_F(DesktopHostTest, InstalledAppsAreTheConfiguredPackages) {
    // The configured entry is a full package name, while the game asks by the short name "other";
    // MyAPI puts the prefix in front.
    m_host->SetInstalledApps({"jp.co.pellomarin.other"});
    EXPECT_TRUE(MyAPI::IsInstalledApp("other"));
    EXPECT_FALSE(MyAPI::IsInstalledApp("unknown"));
    EXPECT_FALSE(MyAPI::IsInstalledApp(nullptr));
}

TEST_F(DesktopHostTest, SaveCopiesGoBesideTheWritableFolderAndComeBackOnlyWhenTheStoreIsMissing) {
    const std::string store = m_dir / "data/UserDefault.xml";
    WriteAll(store, "<save v=1/>");
    MyAPI::CopySaveDataToSDCard(store.c_str(), "UserDefault.xml");
    EXPECT_EQ(DesktopHost::ExternalFolder(), m_dir / "external/");
    EXPECT_EQ(ReadAll(m_dir / "external/UserDefault.xml"), "<save v=1/>");

    // The store moves on to v=2 while the copy stays at v=1, so the text read back later shows
    // which of the two files it came from.
    WriteAll(store, "<save v=2/>");
    EXPECT_FALSE(MyAPI::CopySaveDataFromSDCard(store.c_str(), "UserDefault.xml"));  // never over a store
    EXPECT_EQ(ReadAll(store), "<save v=2/>");

    std::remove(store.c_str());
    EXPECT_TRUE(MyAPI::CopySaveDataFromSDCard(store.c_str(), "UserDefault.xml"));
    EXPECT_EQ(ReadAll(store), "<save v=1/>");

    // Without a copy there is nothing to restore.
    std::remove(store.c_str());
    std::remove((m_dir / "external/UserDefault.xml").c_str());
    EXPECT_FALSE(MyAPI::CopySaveDataFromSDCard(store.c_str(), "UserDefault.xml"));
    EXPECT_FALSE(eng::FileUtils::Get().IsFileExist(store));
}

TEST_F(DesktopHostTest, SaveCopyNamesCannotLeaveTheExternalFolder) {
    const std::string store = m_dir / "data/UserDefault.xml";
    WriteAll(store, "x");
    // In turn: a file one level up, the parent folder itself, a file in a subfolder, and no name
    // at all. From the external folder the first would land at escape.xml directly in m_dir.
    for (const char* bad : {"../escape.xml", "..", "a/b.xml", ""})
        MyAPI::CopySaveDataToSDCard(store.c_str(), bad);
    EXPECT_FALSE(eng::FileUtils::Get().IsFileExist(m_dir / "escape.xml"));
    EXPECT_FALSE(eng::FileUtils::Get().IsDirectoryExist(m_dir / "external/a"));
    // A null name uses the store's own file name.
    MyAPI::CopySaveDataToSDCard(store.c_str(), nullptr);
    EXPECT_EQ(ReadAll(m_dir / "external/UserDefault.xml"), "x");
}

TEST_F(DesktopHostTest, AnUnusableStoreNeverOverwritesTheGoodExternalCopy) {
    const std::string store = m_dir / "data/UserDefault.xml";
    const std::string external = m_dir / "external/UserDefault.xml";
    struct Case {
        const char* what;
        // Turns the good store at the usual path into an unusable one; the external copy is left
        // alone.
        std::function<void()> spoil;
    };
    // The folder case must stay last. The loop wipes the data folder before each case, and the
    // check after the loop reads what this case left set aside there.
    const Case kCases[] = {
        {"no key index",
         [&] {
             WriteAll(store,
                      "<?xml version=\"1.0\"?>\n<userDefaults><int key=\"x\">1</int></userDefaults>\n");
         }},
        {"damaged", [&] { WriteAll(store, "<userDefaults><int key="); }},
        {"a folder",
         [&] {
             // The good store is a file at this path, and create_directories cannot make a folder
             // where a file stands.
             std::filesystem::remove(store);
             std::filesystem::create_directories(store);
             WriteAll(store + "/inside.txt", "kept");
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir / "data", ignored);
        std::filesystem::remove_all(m_dir / "external", ignored);
        std::filesystem::create_directories(m_dir / "data");
        // Without this, values held in memory from the previous case could stand in for the files
        // just deleted.
        eng::UserDefault::Purge();
        {
            CSettings good;
            // Values that differ from the defaults (a fresh play count is 0), so a load that fell
            // back to defaults cannot pass for a restored save.
            good.m_playCount = 42;
            good.m_worldRank = 7;
            good.Save();  // the store and, through the host, its external copy
        }
        const std::string goodCopy = ReadAll(external);
        ASSERT_NE(goodCopy.find("userDefaults"), std::string::npos);
        c.spoil();
        // Makes Load start from the spoiled file rather than from the values good.Save() left in
        // memory.
        eng::UserDefault::Purge();

        CSettings loaded;
        loaded.Load();
        EXPECT_EQ(loaded.m_playCount, 42) << "the external copy is the save that is read";
        EXPECT_EQ(loaded.m_worldRank, 7);
        EXPECT_TRUE(ReadAll(external) == goodCopy) << "the copy is not overwritten with defaults";
        // The next save is an ordinary one and carries the player's progress out again.
        loaded.Save();
        CSettings again;
        again.Load();
        EXPECT_EQ(again.m_playCount, 42);
        EXPECT_NE(ReadAll(external).find("userDefaults"), std::string::npos);
    }
    // Nothing was thrown away: the folder a user left at the store's path is set aside whole.
    EXPECT_EQ(ReadAll(store + ".unusable/inside.txt"), "kept");

    // Every name to set it aside under is taken: a first start, whose defaults stay local.
    const std::string goodCopy = ReadAll(external);
    // The folder case already took ".unusable"; this takes ".unusable1" to ".unusable9", so the
    // store cannot be moved out of the way. Load then gives defaults, 0 instead of 42, and leaves
    // the external copy untouched.
    for (int n = 1; n < 10; ++n) WriteAll(store + ".unusable" + std::to_string(n), "older");
    WriteAll(store, "<?xml version=\"1.0\"?>\n<userDefaults></userDefaults>\n");
    eng::UserDefault::Purge();
    CSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.m_playCount, 0);
    EXPECT_TRUE(ReadAll(external) == goodCopy);
    // A taken name must not be reused, or an older set-aside file would be lost.
    EXPECT_EQ(ReadAll(store + ".unusable9"), "older");
}

// The system's language: LC_ALL before LC_MESSAGES before LANG, an empty one counts as unset,
// Japanese only for "ja..." and English for everything else.
TEST(DesktopHostLanguage, ComesFromTheFirstLocaleVariableSet) {
    // A null pointer stands for an unset variable, as getenv would report it.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* want;
    };
    // For example, with "", "de_DE" and "ja_JP" the empty first value is skipped and "de_DE"
    // decides; it does not begin with "ja", so the answer is "en" although LANG is Japanese. "jp"
    // is a country code, not the language prefix, and also gives "en".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "ja_JP.UTF-8", "ja"},
        {nullptr, nullptr, "en_US.UTF-8", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", "ja"},
        {nullptr, "fr_FR", "ja_JP", "en"},
        {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", "en"},
        {"ja", nullptr, "en_US", "ja"},
        {"", "", "ja_JP.eucJP", "ja"},
        {"", "de_DE", "ja_JP", "en"},
        {nullptr, nullptr, "jp", "en"},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so unset values are shown as
        // "-".
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lcMessages ? c.lcMessages : "-") +
                     " / " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(DesktopHost::LanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.want);
    }

    // The same from the process's own environment.
    struct Saved {
        const char* name;
        // An empty optional means the variable was unset, which must be restored differently from
        // one set to an empty string.
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The value is copied before unsetenv, because the pointer from getenv may not survive a
        // change to the environment.
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        unsetenv(name);
    }
    // Set from the lowest priority to the highest, so each new variable has to overrule the one
    // before: ja, then en, then ja again.
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(DesktopHost::SystemLanguage(), "ja");
    setenv("LC_MESSAGES", "en_US.UTF-8", 1);
    EXPECT_EQ(DesktopHost::SystemLanguage(), "en");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(DesktopHost::SystemLanguage(), "ja");
    // Puts the environment back for the rest of the process. The checks above are EXPECTs, which
    // do not return early, so a failure still reaches this loop.
    for (const Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
}
