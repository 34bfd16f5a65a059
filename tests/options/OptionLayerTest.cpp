// The options screen: its layout, the switches (pressed at touch-down, acting at touch-up on the
// same switch), the close corner in view space, saving only what changed, and nothing acting once
// it has started closing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "options/ScreenFixture.h"
#include "persistence/CSettings.h"
#include "title/OptionLayer.h"

namespace {

const eng::Point kMusic(88, 124);  // UI points: the switch centres
const eng::Point kSound(232, 124);
const eng::Point kClose(20, 20);
const eng::Point kNowhere(160, 300);
const eng::Rect kOn(146, 42, 48, 48);
const eng::Rect kOff(198, 42, 48, 48);

class OptionLayerTest : public ScreenTest {
protected:
    void OpenOptions(bool music = true, bool sound = true) {
        CSettings::sharedSettings()->m_settingMusic = music;
        CSettings::sharedSettings()->m_settingSound = sound;
        Open(OptionLayer::scene());
        m_layer = Layer<OptionLayer>();
        ASSERT_NE(m_layer, nullptr);
        ASSERT_NE(m_layer->GetMusicSwitch(), nullptr);
        ASSERT_NE(m_layer->GetSoundSwitch(), nullptr);
        ForgetCalls();
    }
    static bool Music() { return CSettings::sharedSettings()->m_settingMusic; }
    static bool Sound() { return CSettings::sharedSettings()->m_settingSound; }
    // What a fresh settings object reads back from the store file.
    static std::unique_ptr<CSettings> Reloaded() {
        auto settings = std::make_unique<CSettings>();
        settings->Load();
        return settings;
    }

    OptionLayer* m_layer = nullptr;
};

TEST_F(OptionLayerTest, LayoutShowsEachSwitchAfterItsSetting) {
    struct Case {
        bool music, sound;
    };
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "music " << c.music << " sound " << c.sound);
        OpenOptions(c.music, c.sound);
        // Background first, then the batch with the two switches; nothing else.
        const auto& children = m_layer->GetChildren();
        ASSERT_EQ(children.size(), 2u);
        auto* back = dynamic_cast<eng::Sprite*>(children[0].Get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTexture()->GetFileName(), "screen_option.png");
        EXPECT_EQ(back->GetPosition(), eng::Point(160, 240));
        auto* batch = dynamic_cast<eng::SpriteBatch*>(children[1].Get());
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->GetTexture()->GetFileName(), "common_ui.png");
        EXPECT_EQ(batch->GetCapacity(), 10u);
        ASSERT_EQ(batch->GetChildrenCount(), 2u);

        eng::Sprite* music = m_layer->GetMusicSwitch();
        eng::Sprite* sound = m_layer->GetSoundSwitch();
        EXPECT_EQ(music->GetParent(), batch);
        EXPECT_EQ(music->GetPosition(), eng::Point(88, 480 - 124));  // GL
        EXPECT_EQ(sound->GetPosition(), eng::Point(232, 480 - 124));
        EXPECT_EQ(music->GetTextureRect(), c.music ? kOn : kOff);
        EXPECT_EQ(sound->GetTextureRect(), c.sound ? kOn : kOff);
        EXPECT_TRUE(m_layer->IsActive());
        EXPECT_EQ(m_layer->GetPressed(), 0);
        EXPECT_FALSE(m_layer->IsTickScheduled());
        eng::Director::Get().Reset();
    }
}

// One press and its release: where they land decides what happens.
TEST_F(OptionLayerTest, SwitchActsOnlyWhenPressedAndReleasedOnIt) {
    struct Case {
        const char* name;
        bool musicBefore, soundBefore;
        eng::Point down, up;
        bool musicAfter, soundAfter;
        size_t clicks;
    };
    const Case cases[] = {
        {"music on to off", true, true, kMusic, kMusic, false, true, 1},
        {"music off to on", false, true, kMusic, kMusic, true, true, 1},
        {"music, released at the switch's edge", true, true, kMusic, {88 + 24, 124 - 24}, false, true, 1},
        // The click comes after the flip: silent when sound was just turned off.
        {"sound on to off", true, true, kSound, kSound, true, false, 0},
        {"sound off to on", true, false, kSound, kSound, true, true, 1},
        {"music, released outside", true, true, kMusic, kNowhere, true, true, 0},
        {"music, released on sound", true, true, kMusic, kSound, true, true, 0},
        {"sound, released on music", true, true, kSound, kMusic, true, true, 0},
        {"pressed outside, released on music", true, true, kNowhere, kMusic, true, true, 0},
        {"pressed just outside music", true, true, {88 + 25, 124}, kMusic, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOptions(c.musicBefore, c.soundBefore);
        Press(c.down, c.up);
        Frames(1);
        EXPECT_EQ(Music(), c.musicAfter);
        EXPECT_EQ(Sound(), c.soundAfter);
        EXPECT_EQ(m_layer->GetMusicSwitch()->GetTextureRect(), c.musicAfter ? kOn : kOff);
        EXPECT_EQ(m_layer->GetSoundSwitch()->GetTextureRect(), c.soundAfter ? kOn : kOff);
        EXPECT_EQ(Clicks(), c.clicks);
        EXPECT_EQ(Saves(), 0u);  // switches alone never save
        EXPECT_EQ(m_layer->GetPressed(), 0);
        EXPECT_EQ(eng::Director::Get().GetRunningScene(), m_screen.Get());
        eng::Director::Get().Reset();
    }
}

TEST_F(OptionLayerTest, OnePressActsOnce) {
    OpenOptions();
    // Two fingers go down on the music switch; the first release flips it, the second does not
    // flip it back.
    eng::Director::Get().HandleTouchesBegin({At(kMusic, 1)});
    eng::Director::Get().HandleTouchesBegin({At(kMusic, 2)});
    Frames(1);
    eng::Director::Get().HandleTouchesEnd({At(kMusic, 1)});
    eng::Director::Get().HandleTouchesEnd({At(kMusic, 2)});
    EXPECT_FALSE(Music());
    EXPECT_EQ(Clicks(), 1u);
    // A later press elsewhere released on the switch finds nothing armed.
    Press(kNowhere, kMusic);
    EXPECT_FALSE(Music());
}

TEST_F(OptionLayerTest, LaterHitWinsWhenPressedTogether) {
    struct Case {
        const char* name;
        std::vector<eng::Point> down;
        int pressed;
    };
    const Case cases[] = {
        {"music then sound", {kMusic, kSound}, 2}, {"sound then music", {kSound, kMusic}, 2},
        {"close then sound", {kClose, kSound}, 3}, {"music then close", {kMusic, kClose}, 3},
        {"nothing keeps music", {kMusic}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOptions();
        std::vector<eng::TouchInput> set;
        for (size_t i = 0; i < c.down.size(); ++i) set.push_back(At(c.down[i], int(i)));
        eng::Director::Get().HandleTouchesBegin(set);
        EXPECT_EQ(m_layer->GetPressed(), c.pressed);
        eng::Director::Get().Reset();
    }
    // Both switches pressed in one event: only the sound switch acts on release.
    OpenOptions();
    eng::Director::Get().HandleTouchesBegin({At(kMusic, 0), At(kSound, 1)});
    Frames(1);
    eng::Director::Get().HandleTouchesEnd({At(kMusic, 0), At(kSound, 1)});
    EXPECT_TRUE(Music());
    EXPECT_FALSE(Sound());
}

// The corner is tested in view space (origin top left), edges included.
TEST_F(OptionLayerTest, CloseCornerInViewSpace) {
    struct Case {
        eng::Point down;
        bool closes;
    };
    const Case cases[] = {
        {{8, 8}, true},       {{40, 40}, true}, {{24, 24}, true},   {{7.5f, 20}, false},
        {{20, 40.5f}, false}, {{41, 8}, false}, {{20, 460}, false},  // (20, 20) in GL space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.down.x << "," << c.down.y);
        OpenOptions();
        Press(c.down, kNowhere);  // where the finger is lifted does not matter
        Frames(1);
        EXPECT_EQ(BelowIsRunning(), c.closes);
        EXPECT_EQ(m_layer->IsActive(), !c.closes);
        EXPECT_EQ(Clicks(), c.closes ? 1u : 0u);
        eng::Director::Get().Reset();
    }
}

TEST_F(OptionLayerTest, SavesOnCloseOnlyWhatChanged) {
    struct Case {
        const char* name;
        std::vector<eng::Point> taps;
        bool saved;
    };
    const Case cases[] = {
        {"nothing touched", {}, false},
        {"music flipped twice", {kMusic, kMusic}, false},
        {"sound flipped twice", {kSound, kSound}, false},
        {"a miss", {kNowhere}, false},
        {"music off", {kMusic}, true},
        {"sound off", {kSound}, true},
        {"both off", {kMusic, kSound}, true},
        {"music twice, sound once", {kMusic, kSound, kMusic}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOptions();
        for (const eng::Point& p : c.taps) {
            Tap(p);
            Frames(1);
        }
        const bool music = Music(), sound = Sound();
        EXPECT_EQ(Saves(), 0u);
        Tap(kClose);
        EXPECT_EQ(Saves(), c.saved ? 1u : 0u);
        Frames(1);
        EXPECT_TRUE(BelowIsRunning());
        if (c.saved) {
            auto reloaded = Reloaded();
            EXPECT_EQ(reloaded->m_settingMusic, music);
            EXPECT_EQ(reloaded->m_settingSound, sound);
        }
        eng::Director::Get().Reset();
    }
}

TEST_F(OptionLayerTest, TouchesIgnoredOnceClosing) {
    OpenOptions();
    Tap(kMusic);
    EXPECT_FALSE(Music());
    Tap(kClose);  // saves and asks for the pop; the scene changes at the next frame
    EXPECT_FALSE(m_layer->IsActive());
    ASSERT_EQ(Saves(), 1u);
    // Touches that still reach the layer before the change do nothing: no flip, no second save,
    // no second pop (which would leave the scene below too).
    Tap(kMusic);
    Tap(kSound);
    Tap(kClose);
    EXPECT_FALSE(Music());
    EXPECT_TRUE(Sound());
    EXPECT_EQ(Saves(), 1u);
    EXPECT_EQ(Clicks(), 2u);
    Frames(1);
    EXPECT_TRUE(BelowIsRunning());
    EXPECT_EQ(eng::Director::Get().GetSceneStackSize(), 1u);
}

}  // namespace
