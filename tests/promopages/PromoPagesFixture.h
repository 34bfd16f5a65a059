// Fixture of the promotion page tests: the screen sandbox (a fresh director on the null renderer,
// the save store in a private temp folder, a quiet log) with the caches folder in it, a recording host that
// answers texts, the caches path, the connection and installed packages, the click reports caught, the seeded
// generator. The shared app catalogue is filled from list files and icons written into the cache, as the
// catalogue manager itself keeps them (so it never needs the network), and stepped to idle.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/services/HttpClient.h"
#include "engine/services/UserDefault.h"
#include "hash/CGetMD5.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/PromoWeb.h"
#include "tests/support/NoGameServer.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"
#include "tests/support/TestHost.h"

class PagesHost : public TestHost {
public:
    PagesHost() : TestHost(false) {
        Answer(HostMethodId::LocalizedString, [this](const std::vector<HostValue>& args) {
            auto it = strings.find(args.at(0).text);
            return it == strings.end() ? HostValue::NullString() : HostValue::String(it->second);
        });
        Answer(HostMethodId::GetCachesPath, [this](const auto&) { return HostValue::String(cachesPath); });
        Answer(HostMethodId::IsInternetConnection, [this](const auto&) { return HostValue::Bool(online); });
        Answer(HostMethodId::IsInstalledApp, [this](const std::vector<HostValue>& args) {
            return HostValue::Bool(installed.count(args.at(0).text) > 0);
        });
        Has("IsSoundPlayEnable", HostValue::Bool(true));
        Has("MakeIconAdView", HostValue::Int(7));
        Has("CopySaveDataFromSDCard", HostValue::Bool(false));
        SetFallback(HostValue::Void());
    }

    std::map<std::string, std::string> strings;
    std::string cachesPath;
    bool online = true;
    std::set<std::string> installed;  // whole package names
};

struct PagesApp {
    std::string index;
    int group = 0;  // -1: no "group_type" key
};

class PromoPagesTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60;
    static constexpr const char* kStoreFormat = "https://play.google.com/store/apps/details?id=%s";

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-promopages"));
        NoGameServer::Use();  // no request reaches a server on the built-in address
        m_dir = m_sandbox.dir.substr(0, m_sandbox.dir.size() - 1);
        m_host.cachesPath = m_dir + "/caches";
        std::filesystem::create_directories(m_host.cachesPath + "/app_info");
        m_host.strings = {{"AppURLFormatGoogle", kStoreFormat},
                          {"RecommendMsgFileName", "recommend_msg_en.png"},
                          {"adFileName1", "my_ad_1_en.png"},
                          {"AdMediationFileName", "ad_mediation.plist"},
                          {"langCode", "1"}};
        MyAPI::InstallHostBridge(&m_host);
        MyAPI::SetAppIconClickHook([this](int place, int app) { m_clicks.emplace_back(place, app); });
        // Nothing here may reach a real server: downloads would go to an empty folder.
        m_savedBase = PromoWeb::GetBaseURL();
        PromoWeb::SetBaseURL("file://" + m_dir + "/web");
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_enableIconAd = false;
        s->m_timeAdRefreshTime = 30;
        srand48(1);
    }
    void TearDown() override {
        m_scene = nullptr;
        eng::Director::Get().Reset();
        eng::MainThreadQueue::Get().Drain();
        eng::TextureCache::Get().RemoveAllTextures();
        // The shared catalogue of the next test starts from its own files.
        WriteLists({});
        RunCatalogue();
        PromoWeb::SetBaseURL(m_savedBase);
        MyAPI::SetAppIconClickHook(nullptr);
        MyAPI::InstallHostBridge(nullptr);
        m_sandbox.Close();
    }

    std::string AppInfoDir() const { return m_host.cachesPath + "/app_info"; }
    static std::string Package(const std::string& index) { return "jp.co.pellomarin.app" + index; }
    static std::string StoreURL(const std::string& index) {
        return "https://play.google.com/store/apps/details?id=" + Package(index);
    }

    // A real PNG of side x side whose pixels depend on seed, so every icon has its own digest.
    std::string IconBytes(int seed, int side = 60) const {
        eng::Image image;
        std::vector<uint8_t> pixels(size_t(side * side * 4), uint8_t(seed * 37 + 11));
        EXPECT_TRUE(image.InitWithRgba(side, side, pixels));
        const std::string tmp = m_dir + "/icon.png";
        EXPECT_TRUE(image.SaveToPng(tmp));
        std::ifstream in(tmp, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(tmp);
        return bytes;
    }
    static std::string MD5Text(const std::string& bytes) {
        CGetMD5 md5;
        md5.Update(bytes.data(), bytes.size());
        char hex[33];
        md5.GetStr(hex);
        return hex;
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    // The new list file holds these apps, each with its icon in the cache; the old list is empty.
    void WriteLists(const std::vector<PagesApp>& apps, bool withIcons = true) {
        std::string body = "<key>root</key><array>";
        int seed = 0;
        for (const PagesApp& app : apps) {
            const std::string icon = IconBytes(++seed);
            if (withIcons) WriteFile(AppInfoDir() + "/app_icon_" + app.index + ".png", icon);
            body += "<dict>";
            if (app.group >= 0)
                body += "<key>group_type</key><string>" + std::to_string(app.group) + "</string>";
            body += "<key>index</key><string>" + app.index + "</string><key>app_id_android</key><string>" +
                    Package(app.index) + "</string><key>md5_normal</key><string>" + MD5Text(icon) +
                    "</string></dict>";
        }
        body += "</array>";
        const std::string plist =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
            "</dict>\n</plist>\n";
        WriteFile(AppInfoDir() + "/app_info_list.txt", plist);
        WriteFile(
            AppInfoDir() + "/app_info_list_old.txt",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>root</key><array/></dict></plist>");
    }
    // Apps "001", "002", ... of one group.
    static std::vector<PagesApp> Apps(int n, int group = 0) {
        std::vector<PagesApp> apps;
        for (int i = 1; i <= n; ++i) {
            char index[16];
            std::snprintf(index, sizeof index, "%03d", i);
            apps.push_back({index, group});
        }
        return apps;
    }
    // Reads the cached lists into the shared catalogue, offline, and checks every icon.
    void RunCatalogue() {
        const bool online = m_host.online;
        m_host.online = false;
        CAppInfoDownloadManager* m = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
        m->Init();
        // A missing icon is asked for (from an empty file:// folder) and skipped after its
        // repeats; the deadline only keeps a broken build from hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m->IsStateIdle() && std::chrono::steady_clock::now() < deadline) {
            eng::Director::Get().MainLoop(kFrame);
            m->tick(kFrame);
            if (eng::HttpClient::Get().InFlight() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(m->IsStateIdle());
        m_host.online = online;
    }
    void Catalogue(const std::vector<PagesApp>& apps) {
        WriteLists(apps);
        RunCatalogue();
    }

    // A running scene that holds node, so its scheduled steps and actions run.
    // A scene of an earlier case leaves, as in a fresh process. Before the nodes of the next case
    // are made: a reset drops the scheduled steps and drains the release pool.
    void FreshDirector() {
        m_scene = nullptr;
        eng::Director::Get().Reset();
    }
    void Run(eng::Node* node) {
        m_scene = eng::Scene::create();
        m_scene->AddChild(node);
        eng::Director::Get().RunWithScene(m_scene);
    }
    static void Frames(int n) { TestDriver::Frames(n, kFrame); }
    static eng::Point GL(float uiX, float uiY) {
        return eng::Director::Get().ConvertToGL(eng::Point(uiX, uiY));
    }
    // A one-touch set at a UI point (as the scroller hands pages their touches).
    struct Touches {
        explicit Touches(float uiX, float uiY) : touch(new eng::Touch(0, eng::Point(uiX, uiY))) {
            touch->Release();
            set.Add(touch.Get());
        }
        eng::RefPtr<eng::Touch> touch;
        eng::TouchSet set;
    };
    static std::string TextureOf(eng::Sprite* sprite) {
        return sprite && sprite->GetTexture() ? sprite->GetTexture()->GetFullPath() : std::string();
    }
    static bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    PagesHost m_host;
    std::vector<std::pair<int, int>> m_clicks;  // (place, app number) of each click report
    ScreenSandbox m_sandbox;
    std::string m_dir;  // the sandbox's folder, without the final '/'
    std::string m_savedBase;
    eng::RefPtr<eng::Scene> m_scene;
};
