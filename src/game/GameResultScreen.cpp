#include "game/GameResultScreen.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "game/GameMainLayer.h"
#include "game/GameMainLayerBase.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/MyIconAdNode.h"
#include "title/MyAPILocal.h"

using L = GameMainLayerBase;

void GameResultScreen::tickStateInitGameOver(float /*dt*/) {
    // Without the host's icon-ad view our own icon row stands in its place, hidden until the
    // screen has faded in.
    if (!MyAPI::IsEnableIconAdView() && !m_layer.m_iconAdNode) {
        m_layer.m_iconAdNode = MyIconAdNode::create(eng::Point(0, 280), 3);
        m_layer.AddChild(m_layer.m_iconAdNode, 500);
        m_layer.m_iconAdNode->SetVisible(false);
    }
    CSettings* settings = CSettings::sharedSettings();
    settings->m_waitPopupAdViewCount -= 1;
    if (settings->m_waitPopupAdViewCount <= 0) settings->m_waitPopupAdViewCount = L::kPopupAdEveryGames;
    const int rank = m_layer.GetRank(m_layer.m_score);
    if (rank >= 0 && rank < CSettingsBase::kRankCount) settings->m_getRank[rank] += 1;
    settings->UpdateHighscore(m_layer.m_score);
    settings->m_playCount += 1;
    // The best score becomes the pending score first, so the save below keeps it until the
    // server has it. Saved before anything shows, so the game counts even if the player leaves now.
    MyAPILocal::SendHighscore(settings->GetHishScore(0));
    settings->Save();

    // A player who never dragged still has the drag hint on the field; it would show through
    // under the result screen's buttons.
    if (auto* field = dynamic_cast<GameMainLayer*>(&m_layer)) field->CleanupGuideSprite();
    BuildResultScreen();
    MyAPI::HideAdViewAnimate();
    m_layer.m_state = L::kStateGameOver;
}

void GameResultScreen::BuildResultScreen() {
    const bool online = MyAPI::IsInternetConnection();
    const bool japanese = MyAPI::IsLangJapanese();
    CSettings* settings = CSettings::sharedSettings();
    const int rank = m_layer.GetRank(m_layer.m_score);
    eng::SpriteBatch* uiBatch = m_layer.m_batchNodeC;

    eng::SpriteBatch* mainBatch = eng::SpriteBatch::create("main.png", 50);
    if (mainBatch) m_layer.AddChild(mainBatch, 300);

    if (eng::Sprite* dimmer = eng::Sprite::create("common_ui.png", eng::Rect(10, 100, 1, 1))) {
        dimmer->SetScaleX(320);
        dimmer->SetScaleY(480);
        dimmer->SetPosition(L::GL(160, 240));
        dimmer->SetOpacity(0);
        m_layer.AddChild(dimmer, 50);
        dimmer->RunAction(eng::FadeTo::create(0.3f, 127));
    }

    // Adds a hidden item that fades in after a wait (with a sound after the wait when sound >= 0).
    auto fadeIn = [&](eng::Node* item, float wait, uint8_t opacity, int sound) {
        if (!item) return;
        item->SetOpacity(0);
        std::vector<eng::FiniteTimeAction*> steps{eng::DelayTime::create(wait)};
        if (sound >= 0) steps.push_back(m_layer.PlaySoundAction(sound));
        steps.push_back(eng::FadeTo::create(0.2f, opacity));
        item->RunAction(eng::Sequence::create(steps));
        m_layer.m_resultItems.push_back(item);
    };
    auto mainSprite = [&](const eng::Rect& rect, float x, float y) -> eng::Sprite* {
        if (!mainBatch) return nullptr;
        eng::Sprite* sprite = eng::Sprite::createWithTexture(mainBatch->GetTexture(), rect);
        sprite->SetPosition(L::GL(x, y));
        mainBatch->AddChild(sprite);
        return sprite;
    };
    auto uiSprite = [&](const eng::Rect& rect, float x, float y, int z) -> eng::Sprite* {
        eng::Sprite* sprite = eng::Sprite::createWithTexture(uiBatch->GetTexture(), rect);
        sprite->SetPosition(L::GL(x, y));
        uiBatch->AddChild(sprite, z);
        return sprite;
    };

    // Group A: the rank plate, its name and the medal.
    // Pictures with words have a Japanese variant elsewhere on their sheet.
    fadeIn(mainSprite(japanese ? eng::Rect(660, 340, 226, 44) : eng::Rect(750, 6, 226, 44), 207, 68), 0.5f, 255,
           -1);
    std::string rankName;
    MyAPI::GetString(L::IndexedTextKey("RankName%d", rank), rankName, -1);
    eng::Label* rankLabel = eng::Label::create(rankName, "Arial", 16, eng::Size(216, 24),
                                               eng::TextHAlignment::Right, eng::TextVAlignment::Center);
    rankLabel->SetPosition(L::GL(204, 64));
    rankLabel->SetColor(eng::Color3B(255, 255, 255));
    m_layer.AddChild(rankLabel, 300);
    fadeIn(rankLabel, 0.5f, 255, -1);
    // The shine stands in the screen's corner, so it is drawn smaller than on the bonus screen
    // (its rays end 44 points from the medal's centre, inside the screen) and under the "main.png"
    // batch, so the rank plate and the share button cover its rays instead of the other way round.
    if (eng::Sprite* shine = eng::Sprite::create("common_ui.png", eng::Rect(400, 240, 112, 112))) {
        shine->SetPosition(L::GL(44, 62));
        shine->SetScale(kResultShineScale);
        m_layer.AddChild(shine, 299);
        shine->RunAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::RotateTo::create(1, 30), eng::RotateTo::create(0, 0)})));
        fadeIn(shine, 0.5f, 255, 2);
    }
    fadeIn(uiSprite(eng::Rect(272 + 80.0f * (rank % 3), 80.0f * (rank / 3), 80, 80), 44, 62, 100), 0.5f, 255,
           -1);

    // The share button; dimmed (and so dead) without a connection.
    m_layer.m_button2 = mainSprite(eng::Rect(328, japanese ? 488 : 544, 304, 56), 160, 124);
    fadeIn(m_layer.m_button2, 0.6f, online ? 255 : L::kDimmedOpacity, 2);

    // Group B: the panel with the three best scores.
    fadeIn(mainSprite(japanese ? eng::Rect(660, 392, 308, 58) : eng::Rect(662, 94, 308, 58), 160, 179), 0.75f,
           255, 2);
    for (int i = 0; i < CSettings::kHighScoreCount; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", settings->GetHishScore(i));
        eng::Label* label = eng::Label::create(text, "Arial", 14, eng::Size(80, 16),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
        label->SetPosition(L::GL(56 + 104.0f * i, 188));
        label->SetColor(eng::Color3B(0, 0, 0));
        m_layer.AddChild(label, 300);
        fadeIn(label, 0.75f, 255, -1);
    }

    m_layer.RunAction(eng::Sequence::create(
        {eng::DelayTime::create(1.4f), eng::CallFunc::create([this] { StateInitGameOverEnd(); })}));

    m_layer.m_button3 = uiSprite(eng::Rect(japanese ? 0 : 136, 204, 136, 40), 80, 400, 100);
    fadeIn(m_layer.m_button3, 0.75f, online ? 255 : L::kDimmedOpacity, -1);
    const eng::Rect nextRect = m_layer.m_challenger ? eng::Rect(136, 244, 136, 40)
                               : japanese              ? eng::Rect(0, 512, 136, 40)
                                                       : eng::Rect(0, 244, 136, 40);
    m_layer.m_button1 = uiSprite(nextRect, 240, 400, 0);
    fadeIn(m_layer.m_button1, 0.75f, 255, -1);
}

void GameResultScreen::StateInitGameOverEnd() {
    // The own icon row is created only when the host's view is off, so the pointer is tested
    // before it is shown.
    if (MyAPI::IsEnableIconAdView())
        MyAPI::ShowHideIconAdView(m_layer.m_iconAdViewId, true);
    else if (m_layer.m_iconAdNode)
        m_layer.m_iconAdNode->SetVisible(true);
    MyAPI::ShowAdView(true, 0.25f);
}

// Only marks and tints the button; nothing runs before the release. Because opacity must be
// exactly 255, the next button, with its 0.75 s wait and 0.2 s fade, cannot be pressed during the
// first 0.95 s.
void GameResultScreen::TouchesBeganStateGameOver(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return;
    const eng::Point p = touch->GetLocation();
    for (int b : {L::kButton1, L::kButton2, L::kButton3}) {
        eng::Sprite* sprite = m_layer.GetButton(b);
        // Only a button fully shown counts: the dimmed ones are dead.
        if (sprite && sprite->GetOpacity() == 255 && m_layer.IsHitButton(b, p)) {
            sprite->SetColor(L::kPressedTint);
            m_layer.m_pressedButton = b;
            return;
        }
    }
}

void GameResultScreen::TouchesEndedStateGameOver(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    // Copied before ResetButtonTint is called, so the action below does not depend on what that
    // call does to the layer's field.
    const int pressed = m_layer.m_pressedButton;
    const bool onButton =
        touch && pressed != L::kButtonNone && m_layer.IsHitButton(pressed, touch->GetLocation());
    m_layer.ResetButtonTint();
    // Sliding off the button before lifting the finger cancels the press: the tint is reset, but
    // no action runs.
    if (onButton) RunButtonAction(pressed);
}

void GameResultScreen::RunButtonAction(int button) {
    MyAPI::PlayEffectAsync("se00", false);
    switch (button) {
        case L::kButton3:
            m_layer.OpenMoreApps();
            break;
        // The one branch here that sets the next state itself. A VS game goes to the VS result
        // first; otherwise a play-count type of 0 or more leads to the bonus, and a negative one
        // straight to the title.
        case L::kButton1:
            if (m_layer.m_challenger)
                m_layer.m_state = L::kStateInitVSModeResult;
            else
                m_layer.m_state =
                    L::GetPlayCountType() >= 0 ? L::kStateInitGetCountBonus : L::kStateInitFadeToTitle;
            break;
        case L::kButton2: {
            std::string text;
            CSettings::sharedSettings()->GetTweetTextFormat(true, true, false, text);
            MyAPI::ShowSendTweetView(true, m_layer.GetTweetHandle(), text);
            break;
        }
        default:
            break;
    }
}
