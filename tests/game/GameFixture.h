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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "game/GameMainLayer.h"
#include "net/SocketManagerBase.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/platform/FakeHost.h"
#include "tests/support/NoGameServer.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"

class GameTest : public ::testing::Test {
protected:
    static constexpr float kFrame = TestDriver::kFrame;

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-game"));
        m_dir = m_sandbox.dir;
        UseStore(m_dir + "store/");
        ResetSettings();
        m_host.Has("IsInternetConnection", HostValue::Bool(true));
        m_host.Has("PlayEffectAsync");
        NoGameServer::Use();  // score posts are refused at once
        srand48(1);
    }
    void TearDown() override { m_sandbox.Close(); }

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
        s->m_avatarInfo->m_challengerInfo.clear();
        s->m_avatarInfo->m_historyInfo.clear();
    }

    static void Frames(int n, float dt = kFrame) { TestDriver::Frames(n, dt); }
    // Frames until done() holds (checked before each frame); false if it never did.
    static bool FramesUntil(const std::function<bool()>& done, int maxFrames) {
        return TestDriver::FramesUntil(done, maxFrames);
    }
    static eng::Scene* RunScene(eng::Node* layer) { return TestDriver::RunScene(layer); }
    static eng::TouchInput At(float x, float y, int id = 0) { return TestDriver::At(x, y, id); }
    static void Tap(float x, float y) { TestDriver::Tap(x, y); }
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

    // The host answers these localized texts by key, and has no text for any other key.
    void UseTexts(std::map<std::string, std::string> texts) {
        m_host.Answer(
            HostMethodId::LocalizedString,
            [texts = std::move(texts)](const std::vector<HostValue>& args) -> std::optional<HostValue> {
                auto it = args.empty() ? texts.end() : texts.find(args[0].text);
                if (it == texts.end()) return std::nullopt;
                return HostValue::String(it->second);
            });
    }

    FakeHost m_host;
    std::vector<std::string> m_calls;
    ScreenSandbox m_sandbox;
    std::string m_dir;
};

// The play layer with the score reachable, so a test can finish a game at any score.
class PlayLayer : public GameMainLayer {
public:
    static PlayLayer* create() {
        auto* layer = new PlayLayer();
        layer->Init();
        layer->Autorelease();
        return layer;
    }
    void SetScore(int score) { m_score = score; }
};

using State = GameMainLayerBase::State;

// A play scene under test: started (or put in place of the running scene) and stepped to states.
class PlaySceneTest : public GameTest {
protected:
    PlayLayer* Start() {
        m_layer = PlayLayer::create();
        if (eng::Director::Get().GetRunningScene()) {
            eng::Scene* scene = eng::Scene::create();
            scene->AddChild(m_layer);
            eng::Director::Get().ReplaceScene(scene);
            Frames(1);
        } else {
            RunScene(m_layer);
        }
        return m_layer;
    }
    // Frames until the layer is in state; the number of frames it took (-1: never).
    int FramesToState(int state, int maxFrames = 60 * 60) {
        for (int i = 0; i < maxFrames; ++i) {
            if (m_layer->GetState() == state) return i;
            Frames(1);
        }
        return m_layer->GetState() == state ? maxFrames : -1;
    }

    eng::RefPtr<PlayLayer> m_layer;
};
