/*
 * Runs the ad rotation manager frame by frame against cached settings files and a fake host. A
 * manager goes from Init through the settings fetch and the load to a selection, which shows up as
 * a SelectViewAd call on the host. With the host offline the cached file is what gets loaded, so a
 * test writes that file first, then starts a manager and reads its list, state, position and host
 * calls. Completed downloads are tested by handing the manager a response directly. Settings land
 * in the shared CSettings object and its store file.
 */
#include "promo/AdMediationManager.h"
#include "promo/PromoFixture.h"

namespace {

// Builds one entry of the root array. The enable argument becomes an element name, so it has to be
// "true" or "false"; null leaves the key out, which the manager treats as enabled. The func text
// goes in unescaped, so it must not contain XML characters.
std::string Network(int index, const std::string& func, const char* enable = nullptr) {
    std::string d = "<dict>";
    if (enable) d += std::string("<key>enable</key><") + enable + "/>";
    return d + "<key>index</key><integer>" + std::to_string(index) + "</integer><key>func</key><string>" +
           func + "</string></dict>";
}

}  // namespace

class AdMediation : public PromoTest {
protected:
    void SetUp() override {
        PromoTest::SetUp();
        m_host.online = false;  // the cached file is used; downloads are in the HTTP tests
    }
    std::string CachedPath() const { return m_caches + "/ad_mediation.plist"; }
    // Runs the engine's frame before the manager's, both with the same 1/60 s step, so a count of
    // frames converts directly to seconds: 60 frames are one second.
    void Tick(AdMediationManager& m, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            eng::Director::Get().MainLoop(1 / 60.f);
            m.tick(1 / 60.f);
        }
    }
    // Init and the frames up to the first selection: 1 -> 3 (offline) -> 4 -> 0.
    void Start(AdMediationManager& m) {
        m.Init();
        Tick(m, 3);
    }
    // Takes the recorded calls away as it returns them, so a second call reports only the
    // selections made since the first.
    std::vector<std::string> Selected() { return m_host.TakeCalls("SelectViewAd"); }
};

TEST_F(AdMediation, RotationListIsOrderedByIndexFromTheEnabledEntries) {
    struct Case {
        const char* what;
        std::string root;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> kDefault = {AdMediationManager::kDefaultAdFunc};
    const Case kCases[] = {
        {"disabled entry left out, order by index",
         Network(2, "B") + Network(1, "A") + Network(3, "C", "false"),
         {"A", "B"}},
        {"first entry of an index wins", Network(1, "A") + Network(1, "A2") + Network(0, "Z"), {"Z", "A"}},
        {"enable true kept", Network(5, "E", "true"), {"E"}},
        {"entries without func or index skipped",
         "<dict><key>index</key><integer>1</integer></dict><dict><key>func</key><string>F</string></dict>" +
             Network(4, "D"),
         {"D"}},
        {"index as decimal text",
         "<dict><key>index</key><string>2</string><key>func</key><string>T</string></dict>" + Network(1, "S"),
         {"S", "T"}},
        {"index that is no number skipped",
         "<dict><key>index</key><string>two</string><key>func</key><string>T</string></dict>" +
             Network(1, "S"),
         {"S"}},
        {"func that is no plain name skipped",
         Network(1, "a.b()") + Network(2, "") + Network(3, "ok_2"),
         {"ok_2"}},
        {"empty root keeps the list", "", kDefault},
    };
    for (const Case& c : kCases) {
        WriteFile(CachedPath(), Plist("<key>root</key><array>" + c.root + "</array>"));
        // A new manager for each case starts from the default list. With a reused one, the empty
        // root case would keep the names of the case before it.
        AdMediationManager m;
        Start(m);
        EXPECT_EQ(m.GetRotationList(), c.expected) << c.what;
        EXPECT_EQ(m.GetState(), AdMediationManager::kStateSelected) << c.what;
        // The first name is the one with the lowest index, not the first in the file: for A, A2
        // and Z the selection is Z, whose index is 0.
        EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"" + c.expected.front() + "\")"})
            << c.what;
    }
}

TEST_F(AdMediation, BrokenOrMissingSettingsChangeNothing) {
    struct Case {
        const char* what;
        bool present;
        std::string bytes;
    };
    // Both the names and enableIconAd differ from the defaults, so a truncated copy that was
    // applied in part would show up in the list or in the setting.
    const std::string good = Plist("<key>root</key><array>" + Network(1, "A") + Network(2, "B") +
                                   "</array><key>enableIconAd</key><false/>");
    const Case kCases[] = {
        {"no cached file", false, ""},
        {"truncated", true, good.substr(0, good.size() / 2)},
        {"not a property list", true, "\x89PNG\r\n\x1a\n garbage"},
        {"top level is an array", true,
         "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>"},
        {"empty file", true, ""},
    };
    for (const Case& c : kCases) {
        // Needed for the case without a file, and it keeps a case from seeing the bytes of the one
        // before.
        std::filesystem::remove(CachedPath());
        if (c.present) WriteFile(CachedPath(), c.bytes);
        AdMediationManager m;
        Start(m);
        EXPECT_EQ(m.GetRotationList(), std::vector<std::string>{AdMediationManager::kDefaultAdFunc})
            << c.what;
        EXPECT_TRUE(CSettings::sharedSettings()->m_enableIconAd) << c.what;
        EXPECT_FALSE(Exists(m_storePath)) << c.what << ": nothing changed, nothing saved";
        EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"performEventAdMob\")"}) << c.what;
    }
}

TEST_F(AdMediation, SettingsAreStoredAndSavedOnlyWhenTheyChange) {
    // The values are chosen so that the load has something to change; a load that changes nothing
    // writes no store file, as the test above checks.
    WriteFile(CachedPath(),
              Plist("<key>root</key><array>" + Network(1, "A") +
                    "</array><key>enableGameFeat</key><false/><key>enableIconAd</key><false/>"
                    "<key>enablePopupAd</key><true/><key>timeAdRefreshTime</key><integer>45</integer>"));
    {
        AdMediationManager m;
        Start(m);
    }
    CSettings* s = CSettings::sharedSettings();
    EXPECT_FALSE(s->m_enableGameFeat);
    EXPECT_FALSE(s->m_enableIconAd);
    EXPECT_TRUE(s->m_enablePopupAd);
    EXPECT_EQ(s->m_timeAdRefreshTime, 45);
    ASSERT_TRUE(Exists(m_storePath)) << "changed settings are saved";
    {
        // What was saved is what a fresh load reads.
        CSettings fresh;
        // Reads through a second object, because the shared one would show the new values even if
        // they had never reached the store.
        fresh.Load();
        EXPECT_FALSE(fresh.m_enableIconAd);
        EXPECT_TRUE(fresh.m_enablePopupAd);
        EXPECT_EQ(fresh.m_timeAdRefreshTime, 45);
    }

    // The same file again: equal values, no save (every save rewrites the store with a new mask).
    const std::string before = ReadFile(m_storePath);
    {
        AdMediationManager m;
        Start(m);
    }
    EXPECT_EQ(ReadFile(m_storePath), before);

    // Values of the wrong kind are not taken: a boolean must be a boolean.
    WriteFile(CachedPath(), Plist("<key>enableIconAd</key><string>true</string><key>timeAdRefreshTime</key>"
                                  "<string>60</string>"));
    {
        AdMediationManager m;
        // The text "true" would turn enableIconAd back on if it were accepted. It stays false from
        // the first load, while the text "60" does replace 45.
        Start(m);
    }
    EXPECT_FALSE(s->m_enableIconAd);
    EXPECT_EQ(s->m_timeAdRefreshTime, 60) << "an integer may come as its decimal text";
}

TEST_F(AdMediation, RotationWalksTheListAndWrapsAround) {
    WriteFile(CachedPath(), Plist("<key>root</key><array>" + Network(1, "A") + Network(2, "B") + "</array>"));
    AdMediationManager m;
    Start(m);
    EXPECT_TRUE(m.IsEnableRotateAd());
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"A\")"});

    // Only moves the position and the state. The host hears of the new name in the next tick, so a
    // test has to tick before it looks for the selection.
    m.RotateAd();
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateSelectAd);
    Tick(m);
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"B\")"});

    // Past the end: one frame finds no name and goes back to the first, the next selects it.
    m.RotateAd();
    // The position is now 2 in a list of two names, so this frame only resets it to 0.
    Tick(m);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(m.GetPosition(), 0);
    EXPECT_EQ(m.GetWait(), 0.0f) << "two names: no pause";
    Tick(m);
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"A\")"});
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateSelected);
}

TEST_F(AdMediation, ASingleNetworkIsSelectedAgainAfterFiveSeconds) {
    AdMediationManager m;  // no cached file: the list is the default name alone
    Start(m);
    // Rotation counts as enabled with two names in the list, as in the test above, but not with
    // one.
    EXPECT_FALSE(m.IsEnableRotateAd());
    EXPECT_EQ(Selected().size(), 1u);

    m.RotateAd();
    Tick(m);  // past the end: the pause starts
    EXPECT_FLOAT_EQ(m.GetWait(), AdMediationManager::kSingleNetworkWait);
    // The wait is 5 s, or 300 frames. The checks at 290 and 305 frames stay clear of that edge, so
    // float rounding of the summed steps can't decide the result.
    Tick(m, 290);  // 4.83 s
    EXPECT_TRUE(Selected().empty());
    Tick(m, 15);  // 5.08 s
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"performEventAdMob\")"});
}

TEST_F(AdMediation, RotationDuringTheSettingsFetchOnlyMovesThePosition) {
    WriteFile(CachedPath(), Plist("<key>root</key><array>" + Network(1, "A") + Network(2, "B") +
                                  Network(3, "C") + "</array>"));
    AdMediationManager m;
    m.Init();
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateInitSettingDownload);
    // The list isn't loaded yet, so the position can only be counted up. Changing the state here
    // would skip the load and select from the default list.
    m.RotateAd();
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateInitSettingDownload);
    Tick(m);  // offline: to the load
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateLoadSetting);
    m.RotateAd();
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateLoadSetting);
    // One frame loads the list and the next selects. Two rotations moved the position from 0 to 2,
    // which is C in the list of three.
    Tick(m, 2);
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"C\")"}) << "started at position 2";

    // ResetRollover starts the whole cycle again from the first name.
    EXPECT_TRUE(m.ResetRollover());
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateInitSettingDownload);
    EXPECT_EQ(m.GetPosition(), 0);
    Tick(m, 3);
    EXPECT_EQ(Selected(), std::vector<std::string>{"SelectViewAd(\"A\")"});
}

TEST_F(AdMediation, CompletionCachesOnlyAWholeSettingsDictionary) {
    // The two dictionaries differ in the func name, so comparing the file's bytes tells which one
    // was kept.
    const std::string previous = Plist("<key>root</key><array>" + Network(1, "OLD") + "</array>");
    const std::string fresh = Plist("<key>root</key><array>" + Network(1, "NEW") + "</array>");
    struct Case {
        const char* what;
        bool succeeded;
        std::string body;
        std::string tag;
        std::string cachedAfter;
        bool logged;
    };
    // A failed transfer is kept out of the log, while a body or tag that is refused after a
    // successful transfer gives one line. The huge body is a well-formed dictionary padded by an
    // XML comment, so its size is the only ground for refusing it.
    const Case kCases[] = {
        {"good download replaces the copy", true, fresh, "ad_mediation.plist", fresh, false},
        {"failed download keeps it", false, fresh, "ad_mediation.plist", previous, false},
        {"truncated body keeps it", true, fresh.substr(0, fresh.size() - 20), "ad_mediation.plist", previous,
         true},
        {"body that is no dictionary keeps it", true, "<plist><string>x</string></plist>",
         "ad_mediation.plist", previous, true},
        {"huge body keeps it", true,
         Plist("<!--" + std::string(AdMediationManager::kMaxSettingBytes, 'x') + "-->"), "ad_mediation.plist",
         previous, true},
        {"tag that leaves the folder is refused", true, fresh, "../ad_mediation.plist", previous, true},
    };
    for (const Case& c : kCases) {
        // Restores the old copy, since the first case replaces it with the new one.
        WriteFile(CachedPath(), previous);
        AdMediationManager m;
        m.Init();
        const size_t logsBefore = LogLines().size();
        eng::HttpResponse response;
        response.succeeded = c.succeeded;
        response.body = c.body;
        response.tag = c.tag;
        // Handed over directly, with no transfer behind it, while the manager is still in the
        // download state that Init sets.
        m.onHttpRequestCompleted(response);
        // The next state is the load whatever came back, so a failed or refused download still
        // leads to the cached copy being read.
        EXPECT_EQ(m.GetState(), AdMediationManager::kStateLoadSetting) << c.what;
        EXPECT_EQ(ReadFile(CachedPath()), c.cachedAfter) << c.what;
        EXPECT_EQ(LogLines().size() - logsBefore, c.logged ? 1u : 0u) << c.what;
        EXPECT_FALSE(Exists(m_dir + "/ad_mediation.plist")) << c.what;
    }
}

TEST_F(AdMediation, SharedManagerIsWhatTheHostRotates) {
    m_host.online = true;
    AdMediationManager* shared = AdMediationManager::sharedAdMediationManager();
    // The shared manager outlives a single test, so its position is compared with the value found
    // here instead of with 0.
    const int before = shared->GetPosition();
    EXPECT_TRUE(MyAPI::RotateAd());
    EXPECT_EQ(shared->GetPosition(), before + 1);
    EXPECT_TRUE(MyAPI::ResetRollover());
    // The reset takes effect within the call: position and state are checked without a tick in
    // between.
    EXPECT_EQ(shared->GetPosition(), 0);
    EXPECT_EQ(shared->GetState(), AdMediationManager::kStateInitSettingDownload);

    // Offline the host's calls do not reach it.
    m_host.online = false;
    EXPECT_FALSE(MyAPI::RotateAd());
    EXPECT_EQ(shared->GetPosition(), 0);
}
