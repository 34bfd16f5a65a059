// Shared fixture of the how-to and options screen tests: a fresh director on the null renderer, the
// save store in a private temporary folder, a recording host, the shared settings with music and
// sound on, a plain scene below (standing in for the title scene) with the screen pushed over it,
// and frames of 1/60 s driven by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/platform/FakeHost.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"

class ScreenTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60;

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-options"));
        m_dir = m_sandbox.dir;
        CSettings* s = CSettings::sharedSettings();
        s->m_settingMusic = true;
        s->m_settingSound = true;
        m_host.Has("PlayEffectAsync");
        srand48(3);
    }
    void TearDown() override { m_sandbox.Close(); }

    // Runs a plain scene, pushes screen over it and lets the push take effect.
    void Open(eng::Scene* screen) {
        m_below = eng::Scene::create();
        eng::Director::Get().RunWithScene(m_below);
        ASSERT_NE(screen, nullptr);
        m_screen = screen;
        eng::Director::Get().PushScene(screen);
        Frames(1);
        ASSERT_EQ(eng::Director::Get().GetRunningScene(), screen);
    }
    // The screen's layer, the pushed scene's only child.
    template <class T>
    T* Layer() const {
        if (!m_screen || m_screen->GetChildrenCount() != 1) return nullptr;
        return dynamic_cast<T*>(m_screen->GetChildren().front().Get());
    }
    bool BelowIsRunning() const {
        return eng::Director::Get().GetRunningScene() == m_below && !eng::Director::Get().IsEnded();
    }

    static void Frames(int n) { TestDriver::Frames(n); }
    static eng::TouchInput At(const eng::Point& ui, int id = 0) { return TestDriver::At(ui.x, ui.y, id); }
    static void Down(const eng::Point& ui, int id = 0) { TestDriver::Down(ui.x, ui.y, id); }
    static void Up(const eng::Point& ui, int id = 0) { TestDriver::Up(ui.x, ui.y, id); }
    // Down, a frame, up somewhere (the same point unless given), as the runner's tap does.
    static void Press(const eng::Point& down, const eng::Point& up) {
        Down(down);
        Frames(1);
        Up(up);
    }
    static void Tap(const eng::Point& ui) { Press(ui, ui); }

    // The host calls since the last ForgetCalls that contain needle.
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
    size_t Clicks() { return HostCallsWith("se00").size(); }
    size_t Saves() { return HostCallsWith("CopySaveDataToSDCard").size(); }

    FakeHost m_host;
    std::vector<std::string> m_calls;
    ScreenSandbox m_sandbox;
    std::string m_dir;
    eng::RefPtr<eng::Scene> m_below;
    eng::RefPtr<eng::Scene> m_screen;
};
