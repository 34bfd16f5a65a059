/*
 * Builds the offline notice window against a fake host and checks its sprites, its touch handling
 * and what it reports. The fixture fixes a 320 x 480 layout and the notice's file name before a
 * window is created, since creation reads both. Touches are passed straight to the window, and
 * their effect is read from the highlight sprite, the recorder's counter and the host's list of
 * calls.
 */
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/services/FileUtils.h"
#include "persistence/CSettings.h"
#include "platform/OfflineMessageWindow.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"

using eng::Point;

namespace {

class OKRecorder : public OfflineMessageWindowDelegate {
public:
    int oks = 0;
    void OfflineMessageWindowDelegateOnOK() override { ++oks; }
};

class OfflineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        eng::FileUtils::Get().SetWritablePath(m_dir.path());
        eng::Director::Get().SetDesignResolution(320, 480);
        CSettings::sharedSettings()->m_settingSound = true;
        m_host.Has("PlayEffectAsync");
        m_host.Has("LocalizedString", HostValue::String("offline_message_en.png"));
    }
    void Touch(OfflineMessageWindow* w, bool began, Point ui) {
        auto touch = eng::RefPtr<eng::Touch>::Adopt(new eng::Touch(0, ui));
        eng::TouchSet set;
        set.Add(touch);
        if (began)
            w->TouchBegan(set);
        else
            w->TouchEnded(set);
    }

    testing_support::TempDir m_dir;
    testing_support::TraceCapture m_quiet;
    FakeHost m_host;
    OKRecorder m_delegate;
};

}  // namespace

TEST_F(OfflineWindow, BuildsDimNoticeAndHiddenOKArea) {
    eng::RefPtr<OfflineMessageWindow> w(OfflineMessageWindow::create(&m_delegate));
    EXPECT_EQ(m_host.TakeCalls(), std::vector<std::string>{"LocalizedString(\"OfflineMessageFileName\",-1)"});
    ASSERT_NE(w->m_noticeSprite, nullptr);
    EXPECT_NE(w->m_noticeSprite->GetTexture()->GetFileName().find("offline_message_en.png"),
              std::string::npos);
    EXPECT_EQ(w->m_noticeSprite->GetPosition(), Point(160, 240));
    // A single texel is stretched by the scale to cover the whole layout, so scale and size in
    // points are the same number here; opacity 127 of 255 is about half.
    EXPECT_EQ(w->m_dimSprite->GetTextureRect(), eng::Rect(208, 8, 1, 1));
    EXPECT_EQ(w->m_dimSprite->GetScaleX(), 320);
    EXPECT_EQ(w->m_dimSprite->GetScaleY(), 480);
    EXPECT_EQ(w->m_dimSprite->GetPosition(), Point(160, 240));
    EXPECT_EQ(w->m_dimSprite->GetOpacity(), 127);
    EXPECT_TRUE(w->m_dimSprite->IsVisible());
    EXPECT_EQ(w->m_okSprite->GetTextureRect(), eng::Rect(208, 8, 1, 1));
    EXPECT_EQ(w->m_okSprite->GetOpacity(), 127);
    EXPECT_EQ(w->m_okSprite->GetScaleX(), 77);
    EXPECT_EQ(w->m_okSprite->GetScaleY(), 24);
    // Sprites count y from the bottom and touches from the top, so the area centred on touch y 267
    // sits at sprite y 213.
    EXPECT_EQ(w->m_okSprite->GetPosition(), Point(160, 480 - 267));
    EXPECT_FALSE(w->m_okSprite->IsVisible());
}

TEST_F(OfflineWindow, OKPressedAndReleasedReportsWithTheSound) {
    eng::RefPtr<OfflineMessageWindow> w(OfflineMessageWindow::create(&m_delegate));
    // Drops the LocalizedString call made during creation, so the lists compared below hold touch
    // results only.
    m_host.TakeCalls();
    Touch(w, true, Point(160, 267));
    EXPECT_TRUE(w->m_okSprite->IsVisible());
    EXPECT_EQ(m_delegate.oks, 0);  // acts at touch-up only
    EXPECT_EQ(m_host.TakeCalls(), std::vector<std::string>{});
    // The area is 24 high around 267 and so ends at 279. A release at 290 is 11 below that and
    // counts, while 292 in the next test is 13 below and does not.
    Touch(w, false, Point(190, 290));  // 12 points below the area still counts (UI 279 + 11)
    EXPECT_EQ(m_delegate.oks, 1);
    EXPECT_EQ(m_host.TakeCalls(),
              (std::vector<std::string>{"IsSoundPlayEnable()", "PlayEffectAsync(0,\"se00.ogg\")"}));
}

TEST_F(OfflineWindow, APressThatSlidesOffHidesTheHighlightAndReportsNothing) {
    eng::RefPtr<OfflineMessageWindow> w(OfflineMessageWindow::create(&m_delegate));
    Touch(w, true, Point(160, 267));
    Touch(w, false, Point(160, 292));  // 13 points below the area
    EXPECT_EQ(m_delegate.oks, 0);
    EXPECT_FALSE(w->m_okSprite->IsVisible());
    EXPECT_FALSE(w->m_pressed);
    // A touch that begins outside never arms the button.
    Touch(w, true, Point(100, 267));
    // The area is 77 wide and starts at x 121.5. The press at 100 missed it by more than the 12
    // point margin, so this release in the centre has no press to complete.
    Touch(w, false, Point(160, 267));
    EXPECT_EQ(m_delegate.oks, 0);
}

TEST_F(OfflineWindow, WithoutAHostTextTheOKAreaStillWorks) {
    // Replaces the answer given in SetUp; it must come before create, which asks for the file
    // name.
    m_host.Has("LocalizedString", HostValue::NullString());
    eng::RefPtr<OfflineMessageWindow> w(OfflineMessageWindow::create(&m_delegate));
    EXPECT_EQ(w->m_noticeSprite, nullptr);
    Touch(w, true, Point(160, 267));
    Touch(w, false, Point(160, 267));
    EXPECT_EQ(m_delegate.oks, 1);
}
