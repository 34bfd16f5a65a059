// Shared fixture of the avatar screen tests: a fresh director on the null renderer, the save store
// in a private temporary folder, a host that answers the English texts of assets/strings, the
// connection state and sound, and records every call; the shared settings reset to a player with
// no account; a scene that holds the avatar page alone. Touches are handed to the page as the page
// collection hands them; frames of 1/60 s are driven by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "avatar/TitleNodeAvatar.h"
#include "avatar/TitleNodeAvatarIdle.h"
#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Touch.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/services/EditBox.h"
#include "engine/services/UserDefault.h"
#include "host/desktop/LocalizedStrings.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/support/NoGameServer.h"
#include "tests/support/ScreenSandbox.h"
#include "tests/support/TestDriver.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestPaths.h"

// Answers texts, the connection state and sound permission; records "method(args)". The shared
// test host with these rules, installed while it lives.
class AvatarHost : public TestHost {
public:
    AvatarHost() : TestHost(true) {
        m_strings.LoadFile(std::string(DH_SOURCE_DIR) + "/assets/strings/en.txt");
        Answer(HostMethodId::LocalizedString,
               [this](const std::vector<HostValue>& args) -> std::optional<HostValue> {
                   if (auto text = m_strings.Find(args.empty() ? "" : args[0].text))
                       return HostValue::String(*text);
                   return std::nullopt;
               });
        Answer(HostMethodId::IsInternetConnection, [this](const auto&) { return HostValue::Bool(online); });
        Has("IsSoundPlayEnable", HostValue::Bool(true));
        Has("PlayEffectAsync");
    }
    // Effects played since the last take of calls, by name ("se00" for "se00.ogg"); forgets all calls.
    std::vector<std::string> TakeEffects() {
        std::vector<std::string> out;
        for (const std::string& c : TakeCalls("PlayEffectAsync")) {
            const size_t q = c.find('"');
            std::string name = c.substr(q + 1, c.find('"', q + 1) - q - 1);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0)
                name.resize(name.size() - 4);
            out.push_back(name);
        }
        return out;
    }
    std::string Text(const std::string& key) const { return m_strings.Find(key).value_or(""); }

    bool online = true;

private:
    LocalizedStrings m_strings;
};

class AvatarTest : public ::testing::Test {
protected:
    static constexpr float kFrame = TestDriver::kFrame;

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.Open("dh-avatar"));
        NoGameServer::Use();  // no request reaches a server on the built-in address
        m_dir = m_sandbox.dir;
        CSettings* s = CSettings::sharedSettings();
        s->m_settingSound = true;
        s->m_reserveSendAvatarInfoFirst = false;
        CAvatarInfo* a = s->m_avatarInfo.get();
        a->m_type = 0;
        a->m_accountID.clear();
        a->m_friendID.clear();
        a->m_nickname.clear();
        a->m_rankingFriendID.clear();
        a->m_avatarInfoCache.clear();
        srand48(1);
        eng::SetTraceSink([this](const std::string& body) { m_trace.push_back(body); });
    }
    void TearDown() override {
        m_page = nullptr;
        m_sandbox.Close();
        eng::SetTraceSink(nullptr);
    }

    CAvatarInfo* Avatar() const { return CSettings::sharedSettings()->m_avatarInfo.get(); }
    // A player whose account exists already (no account request is made).
    void GivePlayer(const std::string& nickname, const std::string& friendID = "SXAB") {
        Avatar()->m_accountID = "0123456789abcdef0123456789abcdef";
        Avatar()->m_friendID = friendID;
        Avatar()->m_nickname = nickname;
    }
    // The avatar page alone in a running scene, as the page collection creates it; one frame.
    void OpenPage(const char* titleImage = "main.png") {
        eng::Scene* scene = eng::Scene::create();
        m_page = TitleNodeAvatar::create(nullptr, eng::Rect(328, 206, 320, 38), titleImage);
        scene->AddChild(m_page);
        eng::Director::Get().RunWithScene(scene);
        Frames(1);
    }
    TitleNodeAvatarIdle* Idle() const { return m_page->GetIdle(); }

    static void Frames(int n) { TestDriver::Frames(n); }
    // Touch handlers of the page, with one finger at a UI point.
    bool Down(float x, float y) {
        m_touch = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, eng::Point(x, y)));
        return m_page->ToucheBegan(Set());
    }
    bool Move(float x, float y) {
        m_touch->MoveTo(eng::Point(x, y));
        return m_page->ToucheMoved(Set());
    }
    bool Up(float x, float y) {
        m_touch->MoveTo(eng::Point(x, y));
        return m_page->ToucheEnded(Set());
    }
    // Down, a frame, up at the same point, a frame.
    void Tap(float x, float y) {
        Down(x, y);
        Frames(1);
        Up(x, y);
        Frames(1);
    }
    eng::TouchSet Set() const {
        eng::TouchSet set;
        set.Add(m_touch.Get());
        return set;
    }
    // The keyboard: text for the open edit box, then the return key, then the frame that handles it.
    static void TypeAndEnter(const std::string& text) {
        if (!text.empty()) {
            ASSERT_TRUE(eng::EditBox::InsertText(text));
        }
        ASSERT_TRUE(eng::EditBox::PressReturn());
        Frames(2);
    }
    // UI point of a node's position (GL).
    static eng::Point UI(const eng::Node* node) {
        return eng::Director::Get().ConvertToUI(node->GetPosition());
    }

    size_t Connects() const {
        size_t n = 0;
        for (const std::string& line : m_trace) n += line.find("\"event\":\"connect\"") != std::string::npos;
        return n;
    }
    // True when the saved file on disk holds the avatar store's current nickname.
    bool SavedNicknameIs(const std::string& nickname) {
        CSettings fresh;
        fresh.Load();
        return fresh.m_avatarInfo->m_nickname == nickname;
    }

    AvatarHost m_host;
    std::vector<std::string> m_trace;
    ScreenSandbox m_sandbox;
    std::string m_dir;
    eng::RefPtr<TitleNodeAvatar> m_page;
    eng::RefPtr<eng::Touch> m_touch;
};
