// GameMainLayerBase: the play scene's state machine, from the short wait after the scene shows,
// through the VS opening against a stored challenger, the start banner, the game, the finish and
// the result screen, the VS result and the play-count bonus, to the fade back to the title scene. Routes
// touches to the current state's handlers and to the dialogs over the scene, pauses while the offline notice
// is shown, restarts the music after a return to the foreground and hears the share screen's close. The four
// screens (GameVSOpening, GameResultScreen, GameVSResult, GameCountBonus) build and run their states on the
// layer's fields; the game itself (layout, balls, headers) is the subclass's, through the virtual steps
// below. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Rect.h"
#include "game/GameCountBonus.h"
#include "game/GameResultScreen.h"
#include "game/GameVSOpening.h"
#include "game/GameVSResult.h"
#include "net/SocketManagerDelegate.h"
#include "platform/MessageBoxView.h"
#include "platform/OfflineMessageWindow.h"
#include "shell/LayerBase.h"

namespace eng {
class FiniteTimeAction;
class Sprite;
class SpriteBatch;
}  // namespace eng
struct ChallengerInfo;
class MyIconAdNode;
class VSModeWindow;

class GameMainLayerBase : public LayerBase,
                          public SocketManagerDelegate,
                          public MessageBoxViewDelegate,
                          public OfflineMessageWindowDelegate {
public:
    enum State {
        kStateNone = 0,
        kStateInitWaitFadeIn = 1,
        kStateInitReqChallengerInfo = 2,
        kStateReqChallengerInfo = 3,
        kStateInitVSMode = 4,
        kStateWaitVSMode = 5,
        kStateInitEndVSMode = 6,
        kStateWaitEndVSMode = 7,
        kStateWaitPushTap = 8,
        kStateInitStart = 9,
        kStateStart = 10,
        kStateGame = 11,
        kStateInitFinish = 12,
        kStateFinish = 13,
        kStateInitGameOver = 14,
        kStateGameOver = 15,
        kStateInitFadeToTitle = 16,
        kStateFadeToTitle = 17,
        kStateInitVSModeResult = 18,
        kStateWaitVSModeResult = 19,
        kStateWaitPushTapResult = 20,
        kStateInitGetCountBonus = 21,
        kStateGetCountBonus = 22,
    };
    enum Button { kButtonNone = 0, kButton1 = 1, kButton2 = 2, kButton3 = 3 };

    static constexpr float kWaitFadeInTime = 0.25f;
    static constexpr float kFadeToTitleTime = 0.5f;
    static constexpr int kDimmedOpacity = 76;  // a button that cannot be pressed
    static constexpr float kReqChallengerTimeOut = 2;
    static constexpr int kHistoryMax = 14;        // VS games kept in the match history
    static constexpr int kPopupAdEveryGames = 6;  // the pop-up ad shows on leaving every 6th game
    static constexpr eng::Color3B kPressedTint{128, 128, 128};
    static constexpr eng::Color3B kNormalTint{255, 255, 255};
    enum VSResult { kVSWon = 0, kVSLost = 1, kVSDraw = 2 };

    GameMainLayerBase();
    ~GameMainLayerBase() override;

    // ---- listener and dialog callbacks ----
    void OnRecvGameResChallengerInfo() override;
    void OnClickButton(MessageBoxView* view, int id) override;
    void OfflineMessageWindowDelegateOnOK() override;

    // The common part of the scene; the subclass's Init calls it first.
    bool Init() override;

    // ---- what the subclass supplies ----
    virtual void TouchesBeganStateStart(const eng::TouchSet& /*touches*/) {}
    virtual void TouchesBeganStateGame(const eng::TouchSet& touches) = 0;
    virtual void TouchesMovedStateGame(const eng::TouchSet& touches) = 0;
    virtual void TouchesEndedStateGame(const eng::TouchSet& touches) = 0;
    // The start banner's end: "bgm1" looping, the game state, the timer zeroed.
    virtual void tickStateInitStartEnd();
    virtual void tickStateInitStart(float dt) = 0;
    virtual void tickStateStart(float /*dt*/) {}
    virtual void tickStateGame(float dt) = 0;
    virtual void tickStateInitFinish(float dt) = 0;
    virtual void tickStateFinish(float dt) = 0;
    virtual void tickStateGameOver(float /*dt*/) {}
    virtual int GetRank(int score) = 0;

    // ---- LayerBase ----
    void SendTweetEnd(int result) override;
    void OnEnterBackground() override;
    void OnEnterForeground() override;
    void tick(float dt) override;
    void TouchesBegan(const eng::TouchSet& touches) override;
    void TouchesMoved(const eng::TouchSet& touches) override;
    void TouchesEnded(const eng::TouchSet& touches) override;

    // 0 after the 1st, 10th and 100th finished game (the play-count bonus follows), else -1.
    static int GetPlayCountType();

    int GetState() const { return m_state; }
    int GetScore() const { return m_score; }
    float GetTimer() const { return m_timer; }
    int GetPressedButton() const { return m_pressedButton; }
    eng::SpriteBatch* GetBatchNodeA() const { return m_batchNodeA; }
    eng::SpriteBatch* GetBatchNodeB() const { return m_batchNodeB; }
    eng::SpriteBatch* GetBatchNodeC() const { return m_batchNodeC; }
    eng::Sprite* GetButton(int button) const;
    const std::vector<eng::Node*>& GetResultItems() const { return m_resultItems; }
    OfflineMessageWindow* GetOfflineWindow() const { return m_offlineWindow; }
    MessageBoxView* GetMessageBox() const { return m_messageBox; }
    VSModeWindow* GetVSModeWindow() const { return m_vsModeWindow; }
    MyIconAdNode* GetIconAdNode() const { return m_iconAdNode; }
    const ChallengerInfo* GetChallenger() const { return m_challenger.get(); }
    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    // The start banner of state 9 with the subclass's picture (a rectangle of batch B's sheet).
    void tickStateInitStartCore(float dt, const eng::Rect& bannerRect);
    // A call-function step of an action sequence that plays "se%02d" of number.
    eng::FiniteTimeAction* PlaySoundAction(int number);
    // Whether the touch (GL point) is on a button, with that button's margin.
    bool IsHitButton(int button, const eng::Point& point) const;
    void ResetButtonTint();
    void OpenOfflineWindow();
    void RemoveIconAdNode();
    // The "more apps" button of the result screen and of the bonus: the offer wall or our own
    // apps page, then the pop-up ad.
    void OpenMoreApps();
    // A panel with both players' avatars and names and the win record (VS opening and VS result).
    VSModeWindow* CreateVSModeWindow();
    static eng::Point GL(float x, float y);  // UI design point to GL
    // A localized text key with a number ("RankName%d", "playCountBonusName%d").
    static std::string IndexedTextKey(const char* format, int index);

    eng::SpriteBatch* m_batchNodeA = nullptr;      // "main_dot.png": characters, balls, birds, clouds
    eng::SpriteBatch* m_batchNodeB = nullptr;      // "main_dot.png": score digits and banners
    eng::SpriteBatch* m_batchNodeC = nullptr;      // "common_ui.png"
    eng::Sprite* m_button1 = nullptr;              // next
    eng::Sprite* m_button3 = nullptr;              // more apps
    eng::Sprite* m_button2 = nullptr;              // share
    std::vector<eng::Node*> m_resultItems;         // children of the layer for its whole life
    std::unique_ptr<ChallengerInfo> m_challenger;  // none: no VS game in this scene
    VSModeWindow* m_vsModeWindow = nullptr;        // child of the layer while shown
    MessageBoxView* m_messageBox = nullptr;
    OfflineMessageWindow* m_offlineWindow = nullptr;
    MyIconAdNode* m_iconAdNode = nullptr;  // the result screen's own icon row, child of the layer
    int m_state = kStateNone;
    int m_pressedButton = kButtonNone;
    int m_iconAdViewId = 0;
    int m_score = 0;
    bool m_resumeMusic = false;
    float m_timer = 0;

private:
    friend class GameVSOpening;
    friend class GameResultScreen;
    friend class GameVSResult;
    friend class GameCountBonus;

    void tickStateInitWaitFadeIn(float dt);
    void tickStateInitFadeToTitle(float dt);

    GameVSOpening m_vsOpening{*this};        // states 2 to 8
    GameResultScreen m_resultScreen{*this};  // states 14 and 15
    GameVSResult m_vsResult{*this};          // states 18 to 20
    GameCountBonus m_countBonus{*this};      // states 21 and 22
};
