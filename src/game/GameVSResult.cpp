#include "game/GameVSResult.h"

#include "engine/actions/Actions.h"
#include "engine/scene/Sprite.h"
#include "game/GameMainLayerBase.h"
#include "game/VSModeWindow.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "persistence/ChallengerInfo.h"
#include "persistence/HistoryInfo.h"
#include "platform/MyAPI.h"
#include "promo/MyIconAdNode.h"

using L = GameMainLayerBase;

void GameVSResult::tickStateInitVSModeResult(float /*dt*/) {
    if (!m_layer.m_challenger) {
        // Not reachable from the result screen without a challenger; leave as after a normal game.
        m_layer.m_state = L::GetPlayCountType() >= 0 ? L::kStateInitGetCountBonus : L::kStateInitFadeToTitle;
        return;
    }
    // The icon row belongs to the result screen, which slides away under the VS panel: it goes
    // with it instead of standing under the panel.
    if (MyAPI::IsEnableIconAdView())
        MyAPI::ShowHideIconAdView(m_layer.m_iconAdViewId, false);
    else if (m_layer.m_iconAdNode)
        m_layer.m_iconAdNode->SetVisible(false);
    CSettings* settings = CSettings::sharedSettings();
    const int s = m_layer.m_score;
    const int c = m_layer.m_challenger->score;
    int winner;
    if (s < c) {
        settings->m_wins = 0;
        settings->m_loseCount += 1;
        winner = L::kVSLost;
    } else if (s == c) {
        settings->m_wins = 0;
        settings->m_drawCount += 1;
        winner = L::kVSDraw;
    } else {
        settings->m_winCount += 1;
        settings->m_wins += 1;
        winner = L::kVSWon;
    }
    CAvatarInfo* avatar = settings->m_avatarInfo.get();
    HistoryInfo entry;
    entry.avatarType = m_layer.m_challenger->avatarType;
    entry.result = winner;
    entry.score = c;
    entry.nickName = m_layer.m_challenger->nickName;
    avatar->AddHistoryInfo(entry);
    if (avatar->GetHistoryInfoCount() > L::kHistoryMax) avatar->DeleteHistoryInfo(0);
    settings->Save();

    VSModeWindow* window = m_layer.CreateVSModeWindow();
    m_layer.m_vsModeWindow = window;
    // The winner index doubles as the title type: 0 won, 1 lost, 2 draw.
    window->SetWinnerIndex(winner);
    window->SetTitleType(winner);
    window->SetScore(0, s);
    window->SetScore(1, c);
    m_layer.AddChild(window, 500);
    // In from the right, ending where the opening's fade-in left its panel.
    window->MoveBy(0, eng::Point(320, 36));
    window->MoveBy(0.35f, eng::Point(-320, 0));

    if (m_layer.m_button1) m_layer.m_button1->SetOpacity(0);
    for (eng::Node* item : m_layer.m_resultItems)
        item->RunAction(eng::EaseOut::create(eng::MoveBy::create(0.35f, eng::Point(-320, 0)), 2));

    m_layer.RunAction(eng::Sequence::create(
        {eng::DelayTime::create(0.35f), eng::CallFunc::create([this] { InitVSModeResultEnd(); })}));
    m_layer.m_state = L::kStateWaitVSModeResult;
}

void GameVSResult::InitVSModeResultEnd() {
    if (eng::Sprite* button = m_layer.m_button1) {
        // Straight back to the title: the plain next picture; a bonus follows: the VS one stays.
        if (L::GetPlayCountType() < 0)
            button->SetTextureRect(eng::Rect(0, MyAPI::IsLangJapanese() ? 512 : 244, 136, 40));
        button->StopAllActions();
        button->SetPosition(L::GL(160, 400));
        button->RunAction(eng::FadeTo::create(0.2f, 255));
    }
    m_layer.m_state = L::kStateWaitPushTapResult;
}

// Needs the full opacity of 255, so unlike the opening's button this one does not react until its
// 0.2 s fade-in is over.
void GameVSResult::TouchesBeganStateWaitPushTapResult(const eng::TouchSet& touches) {
    eng::Touch* touch = m_layer.GetTouch(touches, true);
    eng::Sprite* button = m_layer.m_button1;
    if (touch && button && button->GetOpacity() == 255 &&
        m_layer.IsHitButton(L::kButton1, touch->GetLocation())) {
        button->SetColor(L::kPressedTint);
        m_layer.m_pressedButton = L::kButton1;
    }
}

void GameVSResult::TouchesEndedStateWaitPushTapResult(const eng::TouchSet& touches) {
    eng::Touch* touch = m_layer.GetTouch(touches, true);
    const bool onButton = touch && m_layer.m_pressedButton == L::kButton1 &&
                          m_layer.IsHitButton(L::kButton1, touch->GetLocation());
    m_layer.ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    // The same choice as for a game without a challenger: a negative type goes to the title, 0 or
    // more to the bonus.
    m_layer.m_state = L::GetPlayCountType() < 0 ? L::kStateInitFadeToTitle : L::kStateInitGetCountBonus;
}
