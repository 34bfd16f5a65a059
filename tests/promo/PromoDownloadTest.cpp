// The managers against real peers: the committed web content served by python3 -m http.server,
// and hostile web folders served the same way or read through file://.
#include <cctype>

#include "promo/AdMediationManager.h"
#include "promo/CatalogueFixture.h"
#include "services/LocalHttpServer.h"
#include "tests/support/TestPaths.h"

using testing_support::LocalHttpServer;

namespace {

// Root of the local server and also the expected side of the byte comparisons, so those follow the
// committed files when their content changes.
const std::string kBundledWeb = std::string(DH_SOURCE_DIR) + "/assets/web";

}  // namespace

class PromoDownload : public CatalogueTest {
protected:
    // A web folder of the test's own: <m_dir>/web/trevanil/...
    std::string WebDir() const { return m_dir + "/web"; }
    std::string WebAppInfo() const { return WebDir() + "/trevanil/app_info"; }
    void UseFileWeb() { PromoWeb::SetBaseURL("file://" + WebDir()); }
    // Matches on a prefix, as the pattern has no closing quote: "app_icon_" counts the requests
    // for all icons, "app_info_list" those for both lists. The pattern starts with the current
    // base URL, so requests made under an earlier one are not counted.
    std::vector<std::string> Requests(const std::string& name) {
        return TraceWith("\"phase\":\"request\",\"url\":\"" + PromoWeb::GetBaseURL() + "/trevanil/app_info/" +
                         name);
    }
};

TEST_F(PromoDownload, BundledCatalogueIsDownloadedVerifiedAndNotFetchedTwice) {
    LocalHttpServer server(kBundledWeb);
    ASSERT_NE(server.Port(), 0) << "python3 -m http.server did not start";
    PromoWeb::SetBaseURL(server.Url(""));
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));

    // Both lists as served, old list first; every icon cached and verified against its digest.
    const std::string served = kBundledWeb + "/trevanil/app_info/";
    EXPECT_EQ(ReadFile(AppInfoDir() + "/app_info_list_old.txt"), ReadFile(served + "app_info_list_old.txt"));
    EXPECT_EQ(ReadFile(AppInfoDir() + "/app_info_list.txt"), ReadFile(served + "app_info_list.txt"));
    ASSERT_GE(m.GetAppInfoCount(), 4);
    std::string index, appID;
    m.GetAppInfo(0, index, appID);
    EXPECT_EQ(index, "001");
    for (int i = 0; i < m.GetAppInfoCount(); ++i) {
        const AppDownloadInfo* info = m.GetEntry(i);
        const std::string icon = AppInfoDir() + "/app_icon_" + info->m_index + ".png";
        EXPECT_EQ(ReadFile(icon), ReadFile(served + "app_icon_" + info->m_index + ".png")) << info->m_index;
        EXPECT_EQ(MD5Text(ReadFile(icon)), info->m_md5) << info->m_index;
        EXPECT_EQ(Requests("app_icon_" + info->m_index + ".png").size(), 1u) << info->m_index;
    }
    std::vector<int> enabled;
    m.GetEnableAppInfoIndex(enabled);
    // An entry is enabled once its icon is in place, so after a full pass the two counts agree.
    EXPECT_EQ(static_cast<int>(enabled.size()), m.GetAppInfoCount());
    // ResetSettings put 0 here in SetUp, so a positive value was written during this pass.
    EXPECT_GT(CSettings::sharedSettings()->m_timeAppInfoDownload, 0);

    // The return to the foreground: lists again, icons already right are not fetched again.
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(Requests("app_info_list.txt").size(), 2u);
    EXPECT_EQ(Requests("app_icon_001.png").size(), 1u);
    // The total covers both passes: with four entries it must be 4, not 8.
    EXPECT_EQ(Requests("app_icon_").size(), static_cast<size_t>(m.GetAppInfoCount()));
}

TEST_F(PromoDownload, BrokenListsKeepTheCachedCopy) {
    const std::string previous = CatalogueList({Entry("41", 1)});
    const std::string valid = CatalogueList({Entry("42", 2)});
    struct Case {
        const char* what;
        std::string served;  // empty: not on the server (404)
    };
    // The truncated case is the first half of a list that is otherwise good. The too large case is
    // well formed with an empty root array, so only its size can rule it out: the padding alone is
    // kMaxListBytes long and the markup around it goes over. Accepting it would leave 0 entries
    // instead of 1.
    const Case kCases[] = {
        {"missing on the server", ""},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"no root array", Plist("<key>root</key><dict/>")},
        {"not a property list", "<html><body>404</body></html>"},
        {"too large", Plist("<!--" + std::string(CAppInfoDownloadManager::kMaxListBytes, ' ') +
                            "--><key>root</key><array/>")},
    };
    // Only the web folder is emptied between cases. The icon of entry 41 stays in the cache after
    // the first case, so the later ones start with it in place.
    for (const Case& c : kCases) {
        std::filesystem::remove_all(WebDir());
        WriteFile(WebAppInfo() + "/app_icon_41.png", IconBytes(1));
        // app_info_list.txt is served in none of the cases, so the single entry expected below can
        // only come from the old list.
        if (!c.served.empty()) WriteFile(WebAppInfo() + "/app_info_list_old.txt", c.served);
        WriteFile(AppInfoDir() + "/app_info_list_old.txt", previous);
        LocalHttpServer server(WebDir());
        ASSERT_NE(server.Port(), 0);
        PromoWeb::SetBaseURL(server.Url(""));
        CAppInfoDownloadManager m;
        m.Init();
        ASSERT_TRUE(RunToIdle(m)) << c.what;
        EXPECT_EQ(ReadFile(AppInfoDir() + "/app_info_list_old.txt"), previous) << c.what;
        ASSERT_EQ(m.GetAppInfoCount(), 1) << c.what;
        EXPECT_EQ(m.GetEntry(0)->m_index, "41") << c.what;
        EXPECT_TRUE(Exists(AppInfoDir() + "/app_icon_41.png")) << c.what;
    }
}

TEST_F(PromoDownload, IconsThatDoNotVerifyAreNeverCachedAndTheirRepeatsAreBounded) {
    const std::string png = IconBytes(5);
    std::string notPng = "GIF89a" + std::string(40, '\0');
    std::string hugePng = png;
    // A valid PNG header that announces 100000 x 100000 pixels.
    hugePng[16] = 0, hugePng[17] = 1, hugePng[18] = char(0x86), hugePng[19] = char(0xA0);
    // Bytes 16 to 19 of a PNG hold the width and 20 to 23 the height, high byte first: 00 01 86 A0
    // is 65536 + 34304 + 160 = 100000.
    hugePng[20] = 0, hugePng[21] = 1, hugePng[22] = char(0x86), hugePng[23] = char(0xA0);
    struct Case {
        const char* what;
        std::string served;  // empty: missing (the request fails)
    };
    // The list below names the digest of the seed 5 icon in every case, so each served variant
    // differs from it, the huge one too, because its header bytes were changed.
    const Case kCases[] = {
        {"missing", ""},
        {"not a PNG", notPng},
        {"another PNG than the digest names", IconBytes(6)},
        {"truncated", png.substr(0, png.size() - 10)},
        {"huge picture", hugePng},
    };
    for (const Case& c : kCases) {
        std::filesystem::remove_all(WebDir());
        // The cache goes too, unlike in the list test: a file left from an earlier case would hide
        // whether this one stored anything.
        std::filesystem::remove_all(AppInfoDir());
        // Entry 51's icon is the bad one; entry 52 follows with a good icon, so the pass must get
        // past 51 and still finish.
        WriteFile(WebAppInfo() + "/app_info_list.txt", CatalogueList({Entry("51", 5), Entry("52", 7)}));
        if (!c.served.empty()) WriteFile(WebAppInfo() + "/app_icon_51.png", c.served);
        WriteFile(WebAppInfo() + "/app_icon_52.png", IconBytes(7));
        UseFileWeb();
        CAppInfoDownloadManager m;
        m.Init();
        ASSERT_TRUE(RunToIdle(m)) << c.what;
        EXPECT_FALSE(Exists(AppInfoDir() + "/app_icon_51.png")) << c.what;
        // A failed attempt is repeated up to kMaxIconRequests in total, whether the request itself
        // failed or the bytes did not verify. After that the pass moves on to entry 52.
        EXPECT_EQ(Requests("app_icon_51.png").size(), size_t(CAppInfoDownloadManager::kMaxIconRequests))
            << c.what;
        EXPECT_EQ(ReadFile(AppInfoDir() + "/app_icon_52.png"), IconBytes(7)) << c.what;
        std::vector<int> enabled;
        m.GetEnableAppInfoIndex(enabled);
        // The vector holds positions in the catalogue counted from 0, so {1} is entry 52; entry 51
        // stays listed but is not enabled.
        EXPECT_EQ(enabled, std::vector<int>{1}) << c.what;
        m_trace.clear();
    }
}

TEST_F(PromoDownload, DamagedCachedIconIsReplacedByTheVerifiedOne) {
    WriteFile(WebAppInfo() + "/app_info_list.txt", CatalogueList({Entry("61", 1)}));
    WriteFile(WebAppInfo() + "/app_icon_61.png", IconBytes(1));
    // The cached file exists but holds only the first 20 bytes, so a check for existence alone
    // would keep it; the digest shows the damage.
    WriteFile(AppInfoDir() + "/app_icon_61.png", IconBytes(1).substr(0, 20));
    UseFileWeb();
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(ReadFile(AppInfoDir() + "/app_icon_61.png"), IconBytes(1));
    EXPECT_EQ(Requests("app_icon_61.png").size(), 1u);
}

TEST_F(PromoDownload, OfflineMissingIconsAreStillRequestedThenLeftForTheNextPass) {
    WriteFile(AppInfoDir() + "/app_info_list.txt", CatalogueList({Entry("71", 1), Entry("72", 2)}));
    WriteFile(AppInfoDir() + "/app_icon_72.png", IconBytes(2));
    // This is the answer to IsInternetConnection. It stops the list downloads, while a missing
    // icon is requested regardless of it.
    m_host.online = false;
    // No web content at all: every icon request fails.
    PromoWeb::SetBaseURL("file://" + m_dir + "/nothing");
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(m.GetAppInfoCount(), 2);
    EXPECT_EQ(Requests("app_info_list").size(), 0u) << "offline: no list download";
    EXPECT_EQ(Requests("app_icon_71.png").size(), size_t(CAppInfoDownloadManager::kMaxIconRequests));
    EXPECT_EQ(Requests("app_icon_72.png").size(), 0u);
}

TEST_F(PromoDownload, HdIconGoesToTheHdFolderUnderItsPlainName) {
    const std::string hd = IconBytes(9, 16);
    // The index keeps its -hd suffix in the requested name, app_icon_81-hd.png, but the copy is
    // stored as hd/app_icon_81.png. The two checks at the end make sure that neither name turns up
    // in the plain folder.
    WriteFile(WebAppInfo() + "/app_info_list.txt",
              CatalogueList({{"81-hd", "jp.co.pellomarin.hd", MD5Text(hd), ""}}));
    WriteFile(WebAppInfo() + "/app_icon_81-hd.png", hd);
    UseFileWeb();
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(ReadFile(AppInfoDir() + "/hd/app_icon_81.png"), hd);
    EXPECT_FALSE(Exists(AppInfoDir() + "/app_icon_81-hd.png"));
    EXPECT_FALSE(Exists(AppInfoDir() + "/app_icon_81.png"));
}

TEST_F(PromoDownload, AdSettingsAreDownloadedCachedAndApplied) {
    LocalHttpServer server(kBundledWeb);
    ASSERT_NE(server.Port(), 0);
    PromoWeb::SetBaseURL(server.Url(""));
    CSettings::sharedSettings()->m_enablePopupAd = true;  // the bundled file switches it off
    AdMediationManager m;
    m.Init();
    ASSERT_TRUE(WaitUntil([&] {
        m.tick(1 / 60.f);
        return m.GetState() == AdMediationManager::kStateSelected;
    }));
    EXPECT_EQ(ReadFile(m_caches + "/ad_mediation.plist"),
              ReadFile(kBundledWeb + "/trevanil/ad_info/ad_mediation.plist"));
    EXPECT_EQ(m.GetRotationList(), (std::vector<std::string>{"performEventAdMob", "performEventAdFurikun"}));
    EXPECT_FALSE(CSettings::sharedSettings()->m_enablePopupAd);
    EXPECT_EQ(CSettings::sharedSettings()->m_timeAdRefreshTime, 30);
    EXPECT_EQ(m_host.TakeCalls("SelectViewAd"),
              std::vector<std::string>{"SelectViewAd(\"performEventAdMob\")"});
    EXPECT_EQ(TraceWith("\"url\":\"" + server.Url("trevanil/ad_info/ad_mediation.plist") + "\"").size(), 2u)
        << "one request, one completion";

    // The server gone: the next cycle falls back on the cached copy.
    PromoWeb::SetBaseURL("file://" + m_dir + "/nothing");
    m.ResetRollover();
    ASSERT_TRUE(WaitUntil([&] {
        m.tick(1 / 60.f);
        return m.GetState() == AdMediationManager::kStateSelected;
    }));
    // Same networks as before, now read from the cached file: the failed download neither emptied
    // the list nor removed the file.
    EXPECT_EQ(m.GetRotationList(), (std::vector<std::string>{"performEventAdMob", "performEventAdFurikun"}));
    EXPECT_TRUE(Exists(m_caches + "/ad_mediation.plist"));
}

TEST_F(PromoDownload, RestartDropsTheDownloadOfTheEarlierCycle) {
    // The first cycle's request is in flight when the cycle restarts; its completion must not be
    // taken for the new one (it would end the wait before the new file arrived).
    WriteFile(WebDir() + "/trevanil/ad_info/ad_mediation.plist",
              Plist("<key>root</key><array><dict><key>index</key><integer>1</integer><key>func</key>"
                    "<string>X</string></dict></array>"));
    UseFileWeb();
    AdMediationManager m;
    m.Init();
    m.tick(0);
    ASSERT_EQ(m.GetState(), AdMediationManager::kStateWaitDownload);
    m.ResetRollover();
    m.tick(0);
    ASSERT_EQ(m.GetState(), AdMediationManager::kStateWaitDownload);
    ASSERT_TRUE(WaitUntil([] { return eng::HttpClient::Get().InFlight() == 0; }));
    // WaitUntil runs no frame once the count is 0, so one more is run for a completion that is
    // still queued.
    eng::Director::Get().MainLoop(1 / 60.f);
    EXPECT_EQ(TraceWith("\"delivered\":false").size(), 1u) << "the first cycle's completion was dropped";
    // The test does not tick the manager after the second request starts, so the second completion
    // is what moved it out of kStateWaitDownload.
    EXPECT_EQ(m.GetState(), AdMediationManager::kStateLoadSetting);
}

TEST_F(PromoDownload, DigestsMatchWhicheverCaseTheCatalogueWritesThem) {
    CatalogueEntry lower = Entry("81", 1), upper = Entry("82", 2);
    for (char& c : lower.md5) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper.md5) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The digest of these icons has letters, so the two spellings really differ.
    ASSERT_NE(lower.md5.find_first_of("abcdef"), std::string::npos);
    ASSERT_NE(upper.md5.find_first_of("ABCDEF"), std::string::npos);
    WriteFile(WebAppInfo() + "/app_info_list.txt", CatalogueList({lower, upper}));
    WriteFile(WebAppInfo() + "/app_icon_81.png", IconBytes(1));
    WriteFile(WebAppInfo() + "/app_icon_82.png", IconBytes(2));
    UseFileWeb();
    CAppInfoDownloadManager m;
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    EXPECT_EQ(ReadFile(AppInfoDir() + "/app_icon_81.png"), IconBytes(1)) << "the download verifies";
    EXPECT_EQ(ReadFile(AppInfoDir() + "/app_icon_82.png"), IconBytes(2));
    std::vector<int> enabled;
    m.GetEnableAppInfoIndex(enabled);
    EXPECT_EQ(enabled, (std::vector<int>{0, 1})) << "both apps are shown";
    // The next pass finds both cached icons right and fetches neither again.
    m.Init();
    ASSERT_TRUE(RunToIdle(m));
    // Still 1 after two passes: the check of cached icons also ignores the case of the digest,
    // otherwise the second pass would fetch them again.
    EXPECT_EQ(Requests("app_icon_81.png").size(), 1u);
    EXPECT_EQ(Requests("app_icon_82.png").size(), 1u);
}
