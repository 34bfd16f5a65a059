// The application object starts the catalogue and ad mediation managers at launch and restarts
// them on the return to the foreground; every LayerBase's tick steps them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/services/HttpClient.h"
#include "hash/CGetMD5.h"
#include "platform/MyAPI.h"
#include "promo/AdMediationManager.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/PromoWeb.h"
#include "shell/GameApp.h"
#include "tests/promo/PromoHost.h"
#include "tests/shell/ShellFixture.h"

namespace {

class BackgroundManagers : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        m_savedBase = PromoWeb::GetBaseURL();
        m_host.cachesPath = m_dir + "caches";
        m_host.strings = {{"AdMediationFileName", "ads.plist"}};
        MyAPI::InstallHostBridge(&m_host);
        // One app with its icon, and one ad network, as file:// web content.
        const std::string web = m_dir + "web/trevanil/";
        std::filesystem::create_directories(web + "app_info");
        std::filesystem::create_directories(web + "ad_info");
        WritePng("web/trevanil/app_info/app_icon_7.png");
        const std::string icon = ReadFile(web + "app_info/app_icon_7.png");
        std::ofstream(web + "app_info/app_info_list.txt")
            << "<plist><dict><key>root</key><array><dict><key>index</key><string>7</string>"
               "<key>app_id_android</key><string>jp.co.pellomarin.seven</string><key>md5_normal</key><string>"
            << MD5(icon) << "</string></dict></array></dict></plist>";
        std::ofstream(web + "ad_info/ads.plist")
            << "<plist><dict><key>root</key><array><dict><key>index</key><integer>1</integer>"
               "<key>func</key><string>performEventTest</string></dict></array></dict></plist>";
        PromoWeb::SetBaseURL("file://" + m_dir + "web");
    }
    void TearDown() override {
        Drain();
        PromoWeb::SetBaseURL(m_savedBase);
        MyAPI::InstallHostBridge(nullptr);
        ShellTest::TearDown();
    }
    static std::string MD5(const std::string& bytes) {
        CGetMD5 md5;
        md5.Update(bytes.data(), bytes.size());
        char hex[33];
        md5.GetStr(hex);
        return hex;
    }
    // Frames until the condition holds; the deadline only keeps a broken build from hanging.
    static bool FramesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static void Drain() {
        FramesUntil([] { return eng::HttpClient::Get().InFlight() == 0; });
        Frames(1);
    }

    PromoHost m_host;
    std::string m_savedBase;
};

}  // namespace

TEST_F(BackgroundManagers, LaunchStartsBothAndTheRunningLayersStepThem) {
    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    AdMediationManager* ads = AdMediationManager::sharedAdMediationManager();
    GameApp app;
    ASSERT_TRUE(app.ApplicationDidFinishLaunching());
    EXPECT_EQ(catalogue->GetState(), CAppInfoDownloadManager::kStateInit);
    EXPECT_EQ(ads->GetState(), AdMediationManager::kStateInitSettingDownload);

    // Only the launch layer's tick moves them on.
    ASSERT_TRUE(FramesUntil(
        [&] { return catalogue->IsStateIdle() && ads->GetState() == AdMediationManager::kStateSelected; }));
    ASSERT_EQ(catalogue->GetAppInfoCount(), 1);
    std::vector<int> enabled;
    catalogue->GetEnableAppInfoIndex(enabled);
    EXPECT_EQ(enabled, std::vector<int>{0});
    EXPECT_TRUE(std::filesystem::exists(m_dir + "caches/app_info/app_icon_7.png"));
    EXPECT_EQ(m_host.TakeCalls("SelectViewAd"),
              std::vector<std::string>{"SelectViewAd(\"performEventTest\")"});

    // The host's rotation reaches the shared manager.
    EXPECT_TRUE(MyAPI::RotateAd());
    EXPECT_EQ(ads->GetPosition(), 1);

    // Back from the background: both cycles start over, the rotation from its first network.
    app.ApplicationDidEnterBackground();
    app.ApplicationWillEnterForeground();
    EXPECT_EQ(catalogue->GetState(), CAppInfoDownloadManager::kStateInit);
    EXPECT_EQ(ads->GetState(), AdMediationManager::kStateInitSettingDownload);
    EXPECT_EQ(ads->GetPosition(), 0);
    ASSERT_TRUE(FramesUntil(
        [&] { return catalogue->IsStateIdle() && ads->GetState() == AdMediationManager::kStateSelected; }));
    EXPECT_EQ(m_host.TakeCalls("SelectViewAd"),
              std::vector<std::string>{"SelectViewAd(\"performEventTest\")"});
}
