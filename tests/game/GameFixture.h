// Shared fixture of the play-scene tests: a fresh director on the null renderer, the save store in
// a private temporary folder, a recording host (online unless a test says otherwise), the shared
// settings back at a first launch's values, a seeded generator, the game server pointed at a port
// that refuses connections, and frames of 1/60 s driven by hand.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "net/SocketManagerBase.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/platform/FakeHost.h"

class GameTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60;

    void SetUp() override {
        eng::SetLogToStderr(false);
        eng::Director::Get().Reset();
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-game-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl + "/";
        UseStore(m_dir + "store/");
        ResetSettings();
        m_host.Has("IsInternetConnection", HostValue::Bool(true));
        m_host.Has("PlayEffectAsync");
        SocketManagerBase::SetServerAddress("127.0.0.1", RefusingPort());
        srand48(1);
    }
    void TearDown() override {
        eng::Director::Get().Reset();
        eng::MainThreadQueue::Get().Drain();
        eng::TextureCache::Get().RemoveAllTextures();
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        eng::SetLogToStderr(true);
    }

    // The save store as a fresh file in folder.
    static void UseStore(const std::string& folder) {
        std::filesystem::create_directories(folder);
        eng::UserDefault::SetFilePathOverride(folder + eng::UserDefault::kFileName);
        eng::UserDefault::Purge();
    }
    static std::string StorePath() { return eng::UserDefault::Get().GetFilePath(); }

    // The values of a first launch for everything the play scene reads or books.
    static void ResetSettings() {
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_settingMusic = true;
        s->m_enableIconAd = false;
        s->m_enablePopupAd = false;
        s->m_challengeModeEnable = false;
        s->m_playCount = 0;
        for (int& v : s->m_highScoreTop3) v = 0;
        for (int& v : s->m_getRank) v = 0;
        s->m_waitPopupAdViewCount = 6;
        s->m_wins = s->m_winCount = s->m_loseCount = s->m_drawCount = 0;
    }

    // A loopback port with nobody listening: score posts are refused at once.
    static int RefusingPort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }

    static void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) eng::Director::Get().MainLoop(dt);
    }
    // Frames until done() holds (checked before each frame); false if it never did.
    static bool FramesUntil(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            eng::Director::Get().MainLoop(kFrame);
        }
        return done();
    }
    static eng::Scene* RunScene(eng::Node* layer) {
        eng::Scene* scene = eng::Scene::create();
        scene->AddChild(layer);
        eng::Director::Get().RunWithScene(scene);
        return scene;
    }
    static eng::TouchInput At(float x, float y, int id = 0) {
        eng::TouchInput in;
        in.id = id;
        in.view = eng::Point(x, y);
        return in;
    }
    static void Tap(float x, float y) {
        eng::Director::Get().HandleTouchesBegin({At(x, y)});
        Frames(1);
        eng::Director::Get().HandleTouchesEnd({At(x, y)});
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The host calls that contain needle and were not taken yet; takes them.
    std::vector<std::string> HostCallsWith(const std::string& needle) {
        for (std::string& c : m_host.TakeCalls()) m_calls.push_back(c);
        std::vector<std::string> out, rest;
        for (const std::string& c : m_calls) (c.find(needle) != std::string::npos ? out : rest).push_back(c);
        m_calls.swap(rest);
        return out;
    }

    FakeHost m_host;
    std::vector<std::string> m_calls;
    std::string m_dir;
};
