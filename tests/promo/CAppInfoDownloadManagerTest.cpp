/*
 * Checks how the app catalogue is built from two cached list files and what it answers about its
 * entries. A test writes the lists and icons, sets what the host reports as installed, and then
 * calls Init and runs the manager, either to idle or for just the ticks that read the lists.
 * Entries from the old list come before those from the new one, and their position is the number
 * that the queries take. A finished pass that has entries also stores its date in the settings.
 */
#include "promo/CatalogueFixture.h"

// Offline: the catalogue comes from the cached list files and every icon there verifies, so the
// pass needs no transfer at all.
class CatalogueOffline : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        m_host.online = false;
    }
    // The seed must be the one given to Entry for the same index, because the icon's bytes are
    // checked against the digest in the list. With another seed the icon would not verify and the
    // pass would want a download.
    void CacheIcon(const std::string& index, int seed) {
        WriteFile(AppInfoDir() + "/app_icon_" + index + ".png", IconBytes(seed));
    }
    // An empty text means the file isn't written; it doesn't remove one that is already there.
    void CacheLists(const std::string& oldList, const std::string& newList) {
        if (!oldList.empty()) WriteFile(AppInfoDir() + "/app_info_list_old.txt", oldList);
        if (!newList.empty()) WriteFile(AppInfoDir() + "/app_info_list.txt", newList);
    }
    // Collects the index texts in catalogue order, so one comparison covers which entries were
    // kept, how many, and the order of the lists.
    std::vector<std::string> Indexes(const CAppInfoDownloadManager& m) {
        std::vector<std::string> out;
        for (int i = 0; i < m.GetAppInfoCount(); ++i) {
            std::string index, appID;
            m.GetAppInfo(i, index, appID);
            out.push_back(index);
        }
        return out;
    }
};

TEST_F(CatalogueOffline, CachedListsMakeTheCatalogueOldListFirst) {
    CacheLists(CatalogueList({Entry("01", 1, "1"), Entry("02", 2)}),
               CatalogueList({Entry("03", 3, "2"), Entry("04", 4, "1")}));
    for (int i = 1; i <= 4; ++i) CacheIcon("0" + std::to_string(i), i);
    CAppInfoDownloadManager m;
    m.Init();
    EXPECT_EQ(m.GetState(), CAppInfoDownloadManager::kStateInit);
    // Taken before the run, so the stored date can be bounded from both sides without knowing the
    // exact second in which the pass ends.
    const int before = static_cast<int>(std::time(nullptr));
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(Indexes(m), (std::vector<std::string>{"01", "02", "03", "04"}));
    EXPECT_EQ(m.GetEntry(1)->m_groupType, 0) << "no group_type";
    EXPECT_EQ(m.GetEntry(2)->m_groupType, 2);
    EXPECT_EQ(m.GetEntry(3)->m_package, "jp.co.pellomarin.app04");
    EXPECT_EQ(eng::HttpClient::Get().InFlight(), 0u);
    EXPECT_TRUE(TraceWith("\"event\":\"http\"").empty()) << "every icon verified: nothing requested";

    // The finished pass is dated and saved.
    EXPECT_GE(CSettings::sharedSettings()->m_timeAppInfoDownload, before);
    EXPECT_LE(CSettings::sharedSettings()->m_timeAppInfoDownload, static_cast<int>(std::time(nullptr)));
    CSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.m_timeAppInfoDownload, CSettings::sharedSettings()->m_timeAppInfoDownload);
}

TEST_F(CatalogueOffline, AnswersAboutEntries) {
    CacheLists("", CatalogueList({Entry("11", 1, "1"), Entry("12", 2)}));
    CacheIcon("11", 1);
    CacheIcon("12", 2);
    m_host.installed = {"jp.co.pellomarin.app12"};
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    ASSERT_EQ(m.GetAppInfoCount(), 2);

    std::string index, appID, url, scheme, icon;
    m.GetAppInfo(0, index, appID);
    EXPECT_EQ(index, "11");
    EXPECT_EQ(appID, "jp.co.pellomarin.app11");
    m.GetAppURL(0, url);
    EXPECT_EQ(url, "https://play.google.com/store/apps/details?id=jp.co.pellomarin.app11");
    m.GetURLScheme(1, scheme);
    EXPECT_EQ(scheme, "jp.co.pellomarin.app12");
    m.GetAppIconFileName(0, icon);
    EXPECT_EQ(icon, AppInfoDir() + "/app_icon_11.png");

    // The host is asked about the whole package name once, not with the maker's prefix twice.
    m_host.TakeCalls("");
    EXPECT_TRUE(m.IsInstalledApp(1));
    EXPECT_FALSE(m.IsInstalledApp(0));
    EXPECT_EQ(m_host.TakeCalls("IsInstalledApp"),
              (std::vector<std::string>{"IsInstalledApp(\"jp.co.pellomarin.app12\")",
                                        "IsInstalledApp(\"jp.co.pellomarin.app11\")"}));

    // Numbers out of range leave the outputs as they were.
    std::string untouched = "keep";
    // With two entries, 2 is the first number past the end; -1 covers the other side.
    m.GetAppInfo(2, untouched, untouched);
    m.GetAppURL(-1, untouched);
    m.GetURLScheme(7, untouched);
    EXPECT_EQ(untouched, "keep");
    EXPECT_FALSE(m.IsInstalledApp(2));
    // Unlike the getters above, this one empties its output for a number out of range, so "keep"
    // is gone.
    m.GetAppIconFileName(2, untouched);
    EXPECT_EQ(untouched, "");
}

TEST_F(CatalogueOffline, AppsAreOfferedOnlyWithTheirIconByGroupAndInstallState) {
    // 21: group 1, icon; 22: no group, icon, installed; 23: group 1, no icon; 24: group 2, icon.
    CacheLists(CatalogueList({Entry("21", 1, "1"), Entry("22", 2), Entry("23", 3, "1"), Entry("24", 4, "2")}),
               "");
    CacheIcon("21", 1);
    CacheIcon("22", 2);
    CacheIcon("24", 4);
    m_host.installed = {"jp.co.pellomarin.app22"};
    CAppInfoDownloadManager m;
    // Only the lists are read here; the pass itself would try to fetch the missing icon.
    m.Init();
    // The first tick leaves the download state and the second reads the lists. Stopping here keeps
    // entry 23 without an icon.
    m.tick(0);  // offline: to reading
    m.tick(0);  // read
    ASSERT_EQ(m.GetAppInfoCount(), 4);

    struct Case {
        bool excludeInstalled;
        int group;
        std::vector<int> expected;
    };
    // Position 2 is missing from all the results because app 23 has no icon. Group -1 accepts any
    // group, while 0 matches only entries without one: that is position 1, which drops out when
    // installed apps are excluded.
    const Case kCases[] = {
        {false, -1, {0, 1, 3}}, {true, -1, {0, 3}}, {false, 0, {1}}, {true, 0, {}},
        {false, 1, {0}},        {false, 2, {3}},    {false, 5, {}},
    };
    for (const Case& c : kCases) {
        // The 99 shows that the output is replaced, not appended to; it must be gone even where no
        // app matches.
        std::vector<int> out = {99};
        m.GetAppInfoIndex(out, c.excludeInstalled, c.group);
        EXPECT_EQ(out, c.expected) << "exclude " << c.excludeInstalled << " group " << c.group;
    }
    std::vector<int> enabled;
    m.GetEnableAppInfoIndex(enabled);
    // The same result as excluding installed apps with group -1: 22 is installed and 23 has no
    // icon.
    EXPECT_EQ(enabled, (std::vector<int>{0, 3}));
}

TEST_F(CatalogueOffline, UnusableEntriesAndListsAreLeftOut) {
    const CatalogueEntry good = Entry("31", 1);
    // Each entry but the last breaks one rule: an index with path parts, no app id, an app id with
    // characters that would add a URL parameter, a text that is no digest, an index that is an
    // integer, and an item that is no dictionary. The last is kept, as only its group is unusable.
    // The digest is a good one wherever it isn't the point, so it can't be the reason for a
    // refusal.
    std::string hostile = Plist(
        "<key>root</key><array>"
        "<dict><key>index</key><string>../../evil</string><key>app_id_android</key><string>jp.co.x</string>"
        "<key>md5_normal</key><string>" +
        good.md5 +
        "</string></dict>"
        "<dict><key>index</key><string>32</string><key>md5_normal</key><string>" +
        good.md5 +
        "</string></dict>"
        "<dict><key>index</key><string>33</string><key>app_id_android</key><string>x&amp;referrer=y</string>"
        "<key>md5_normal</key><string>" +
        good.md5 +
        "</string></dict>"
        "<dict><key>index</key><string>34</string><key>app_id_android</key><string>jp.co.y</string>"
        "<key>md5_normal</key><string>not-a-digest</string></dict>"
        "<dict><key>index</key><integer>35</integer><key>app_id_android</key><string>jp.co.z</string>"
        "<key>md5_normal</key><string>" +
        good.md5 +
        "</string></dict>"
        "<string>not a dictionary</string>"
        "<dict><key>group_type</key><string>x</string><key>index</key><string>31</string>"
        "<key>app_id_android</key><string>" +
        good.appID + "</string><key>md5_normal</key><string>" + good.md5 +
        "</string></dict>"
        "</array>");
    // Serves as the new list in each case, so 36 in the result shows that a bad old list doesn't
    // stop the other from being read.
    const std::string valid = CatalogueList({Entry("36", 6)});
    struct Case {
        const char* what;
        std::string oldList;
        std::vector<std::string> expected;
        size_t logLines;
    };
    const Case kCases[] = {
        {"hostile entries", hostile, {"31", "36"}, 1},
        {"truncated list", valid.substr(0, valid.size() - 30), {"36"}, 1},
        {"no root", Plist("<key>list</key><array/>"), {"36"}, 1},
        {"root not an array", Plist("<key>root</key><string>x</string>"), {"36"}, 1},
        {"not XML at all", "\x89PNG\r\n", {"36"}, 1},
        {"empty root", Plist("<key>root</key><array/>"), {"36"}, 0},
    };
    for (const Case& c : kCases) {
        CacheLists(c.oldList, valid);
        // Both icons are cached in each case, so the pass can reach idle offline whichever entries
        // are kept.
        CacheIcon("31", 1);
        CacheIcon("36", 6);
        CAppInfoDownloadManager m;
        m.Init();
        const size_t logsBefore = LogLines().size();
        ASSERT_TRUE(RunToIdle(m)) << c.what;
        EXPECT_EQ(Indexes(m), c.expected) << c.what;
        // Counted per list, not per entry: the first case drops six items and still logs one line.
        // An empty root is a valid list and logs nothing.
        EXPECT_EQ(LogLines().size() - logsBefore, c.logLines) << c.what;
        if (!c.expected.empty() && c.expected.front() == "31") {
            EXPECT_EQ(m.GetEntry(0)->m_groupType, 0) << c.what << ": a group that is no number counts as 0";
        }
    }
    EXPECT_FALSE(Exists(m_dir + "/evil"));
}

TEST_F(CatalogueOffline, NoCatalogueMeansNoPassDate) {
    // No list files are written, so the pass ends with no entries; the date stays 0 and the store
    // isn't created.
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(m.GetAppInfoCount(), 0);
    EXPECT_EQ(CSettings::sharedSettings()->m_timeAppInfoDownload, 0);
    EXPECT_FALSE(Exists(m_storePath));
}

TEST_F(CatalogueOffline, WithoutACachesFolderNothingIsReadOrWritten) {
    m_host.cachesPath = "";
    // Online on purpose: the lack of requests below must come from the missing folder, not from
    // the host being offline.
    m_host.online = true;
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(m.GetAppInfoCount(), 0);
    EXPECT_TRUE(TraceWith("\"phase\":\"request\"").empty());
    // An empty base joined with "/app_info" would name a folder at the root of the file system.
    EXPECT_FALSE(Exists("/app_info"));
}
