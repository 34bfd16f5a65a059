// Shared fixture of the title scene tests: a fresh director on the null renderer, the save store in
// a private temporary folder, a recording host, the shared settings reset to a new player who has
// seen the hand icon prompt nowhere yet, the seeded generator, and frames of 1/60 s driven by hand.
// Touches go through the director as the runner's do.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/platform/FakeHost.h"
#include "tests/support/NoGameServer.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"
#include "title/TitleLayer.h"
#include "title/TitleNodePageCollection.h"
#include "title/TitleNodeTitle.h"
#include "title/TitleScrollLayer.h"

class TitleTest : public ::testing::Test {
protected:
    static constexpr float kFrame = TestDriver::kFrame;

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-title"));
        NoGameServer::Use();  // no request reaches a server on the built-in address
        m_dir = m_sandbox.dir;
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_worldRank = 0;
        s->m_worldRankBack = 0;
        s->m_isTouchedTitleHandIcon = false;
        s->m_avatarPromptPending = true;
        s->m_avatarInfo->m_nickname = "player";
        s->m_avatarInfo->m_friendID.clear();
        m_host.Has("PlayEffectAsync");
        srand48(1);
        eng::SetTraceSink([this](const std::string& body) { m_trace.push_back(body); });
    }
    void TearDown() override {
        m_sandbox.Close();
        eng::SetTraceSink(nullptr);
    }

    // Runs a new title scene and steps one frame.
    void OpenTitle() {
        // A scene of an earlier case leaves first, as in a fresh process.
        if (eng::Director::Get().GetRunningScene()) {
            m_scene = nullptr;
            eng::Director::Get().Reset();
        }
        m_scene = TitleLayer::scene();
        eng::Director::Get().RunWithScene(m_scene);
        Frames(1);
        ASSERT_NE(Scroller(), nullptr);
    }
    // Past the title page's first half second (avatar check, first banner).
    void OpenTitleIdle() {
        OpenTitle();
        Frames(40);
        ASSERT_EQ(Title()->GetState(), TitleNodeTitleBase::kStateIdle);
    }
    TitleLayer* Layer() const {
        if (!m_scene || m_scene->GetChildrenCount() != 1) return nullptr;
        return dynamic_cast<TitleLayer*>(m_scene->GetChildren().front().Get());
    }
    TitleScrollLayer* Scroller() const { return Layer() ? Layer()->GetScrollLayer() : nullptr; }
    TitleNodeTitle* Title() const {
        return dynamic_cast<TitleNodeTitle*>(Scroller()->GetPageNodes()[0]->node);
    }
    TitleNodePageCollection* Collection() const {
        return dynamic_cast<TitleNodePageCollection*>(Scroller()->GetPageNodes()[1]->node);
    }
    TitleNodeBase* Current() const { return Scroller()->GetCurrentPageNode()->node; }

    static void Frames(int n) { TestDriver::Frames(n); }
    static eng::TouchInput At(float x, float y, int id = 0) { return TestDriver::At(x, y, id); }
    static void Down(float x, float y, int id = 0) { TestDriver::Down(x, y, id); }
    static void Move(float x, float y, int id = 0) { TestDriver::Move(x, y, id); }
    static void Up(float x, float y, int id = 0) { TestDriver::Up(x, y, id); }
    static void Tap(float x, float y) { TestDriver::Tap(x, y); }
    // Down at x1, one move a frame in steps of 4 points to x2, up there; then the animation ends.
    static void Swipe(float x1, float x2, float y = 240) {
        Down(x1, y);
        const float step = x2 > x1 ? 4.0f : -4.0f;
        for (float x = x1 + step; (step > 0) ? x < x2 : x > x2; x += step) {
            Frames(1);
            Move(x, y);
        }
        Frames(1);
        Move(x2, y);
        Up(x2, y);
        Frames(30);
    }

    std::vector<std::string> HostCallsWith(const std::string& needle) {
        for (std::string& c : m_host.TakeCalls()) m_calls.push_back(std::move(c));
        std::vector<std::string> out;
        for (const std::string& c : m_calls) {
            if (c.find(needle) != std::string::npos) out.push_back(c);
        }
        return out;
    }
    void ForgetCalls() {
        m_host.TakeCalls();
        m_calls.clear();
    }
    std::vector<std::string> TraceWith(const std::string& needle) const {
        std::vector<std::string> out;
        for (const std::string& line : m_trace) {
            if (line.find(needle) != std::string::npos) out.push_back(line);
        }
        return out;
    }

    FakeHost m_host;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_trace;
    ScreenSandbox m_sandbox;
    std::string m_dir;
    eng::RefPtr<eng::Scene> m_scene;
};
