/*
 * Shows a ranking of the player and the registered friends and lets the player remove a friend
 * from it. Init lays out the frame and sends the request; the answer fills the row array and sets
 * a state, and the tick turns that state into sprites after a short delay. Touches go to the
 * confirmation box while one is open; otherwise a press is remembered and acted on at release. The
 * box reports back through CloseScreen, which drops the row and the stored id and lays the rows
 * out again. Row array, bar array and selected index share the same row numbers.
 */
#include "avatar/TitleNodeAvatarRankingBase.h"

#include <algorithm>

#include "avatar/TitleNodeAvatarDeleteRanking.h"
#include "engine/actions/Actions.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

TitleNodeAvatarRankingBase::TitleNodeAvatarRankingBase(TitleNodeAvatarDelegate* delegate)
    : m_delegate(delegate),
      m_statusLabel(nullptr),
      m_closeButton(nullptr),
      m_closeHighlight(nullptr),
      m_rowBars{},
      m_timer(0),
      m_state(kStateIdle),
      m_pressedItem(kItemNone),
      m_selectedRow(-1),
      m_openOverlay(nullptr) {}

TitleNodeAvatarRankingBase::~TitleNodeAvatarRankingBase() {
    // Without this the socket manager could deliver an answer to a destroyed listener.
    SocketManager::sharedSocketManager()->Cancel(this);
}

bool TitleNodeAvatarRankingBase::Init() {
    TitleNodeAvatarBase::Init();
    AddPicture("avatar_004.png", CentreColumn(160));
    // The text entry is used as a picture's file name; when it is empty the title is left out. The
    // left-centre anchor makes the title extend rightwards from x = 16.
    const std::string titleFile = Text("avatar_014");
    if (!titleFile.empty()) {
        if (eng::Sprite* title = AddPicture(titleFile, FramePoint(16, 28)))
            title->SetAnchorPoint(eng::Point(0, 0.5f));
    }
    // The highlight lies on the same point as the button and stays hidden until a press, so
    // showing it is all that marks the button as pressed.
    m_closeButton = AddPicture("avatar_009.png", FramePoint(296, 24));
    m_closeHighlight = AddPicture("avatar_012.png", FramePoint(296, 24));
    if (m_closeHighlight) m_closeHighlight->SetVisible(false);
    m_statusLabel = AddLabel("", 16, eng::Size(320, 150), false, CentreColumn(144), 100);
    AddFadeSprite(m_statusLabel);

    // Offline nothing is requested, so the state stays idle and no rows are built.
    if (!MyAPI::IsInternetConnection()) {
        m_statusLabel->SetString(Text("avatarMessage1"));
    } else {
        // A copy, because the player's own id may be added for the request and must not end up
        // among the stored friends.
        std::vector<std::string> ids = m_avatarInfo->m_rankingFriendID;
        const std::string& own = m_avatarInfo->m_friendID;
        if (!own.empty() && std::none_of(ids.begin(), ids.end(),
                                         [&](const std::string& id) { return IsSameFriendID(id, own); }))
            ids.push_back(own);
        // A single id makes no ranking: with no friends stored and the own id added the size is 1,
        // and no request goes out.
        if (ids.size() > 1) {
            SocketManager::sharedSocketManager()->AvatarReqInfo(ids, this);
            m_statusLabel->SetString(Text("avatarText8"));
        } else {
            m_statusLabel->SetString(Text("avatarText7"));
        }
    }
    // Counted down only once the answer is in, so the rows follow it by about 0.15 s however long
    // the server took.
    m_timer = kLayoutDelay;
    Fadein(0);
    ScheduleTick();
    return true;
}

void TitleNodeAvatarRankingBase::OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) {
    m_statusLabel->SetVisible(false);
    // Pointers into the caller's list are sorted, not the entries; they are used only during this
    // call.
    std::vector<const AvatarResInfo*> order;
    for (const AvatarResInfo& entry : list) order.push_back(&entry);
    auto key = [](const AvatarResInfo* e) { return e->score > 0 ? e->score : kNoScoreKey; };
    std::stable_sort(order.begin(), order.end(),
                     [&](const AvatarResInfo* a, const AvatarResInfo* b) { return key(a) < key(b); });
    if (IsSortTypeDesc()) std::reverse(order.begin(), order.end());
    m_rows.clear();
    for (const AvatarResInfo* e : order) {
        // The screen has eight rows; the request never names more players than that.
        if (m_rows.size() < static_cast<size_t>(kRowMax))
            m_rows.push_back(eng::RefPtr<AvatarRankingInfo>::Adopt(
                new AvatarRankingInfo(e->avatarType, e->score, e->friendID, e->nickName)));
        // Runs for every entry received, also for one that got no row, so the cache takes in the
        // whole answer.
        m_avatarInfo->UpdateAvatarInfoCache(e->avatarType, e->friendID.c_str(), e->nickName.c_str());
    }
    // Only marks the work: the sprites are made from the tick, once m_timer has run out.
    m_state = kStateRecvAvatarResInfo;
}

void TitleNodeAvatarRankingBase::tick(float dt) {
    if (m_state == kStateRecvAvatarResInfo) tickStateRecvAvatarResInfo(dt);
}

void TitleNodeAvatarRankingBase::tickStateRecvAvatarResInfo(float dt) {
    m_timer -= dt;
    if (m_timer > 0) return;
    UpdateAvatarRankingInfo();
    // Back to idle, so the rows are laid out once per answer and not on every tick.
    m_state = kStateIdle;
}

void TitleNodeAvatarRankingBase::UpdateAvatarRankingInfo() {
    // Each old node leaves the fade list before it leaves its parent, since removal may destroy it
    // and a later fade must not reach it. The bars are among these nodes, hence the reset of
    // m_rowBars below.
    for (eng::Node* node : m_rowSprites) {
        m_fadeList.erase(std::remove(m_fadeList.begin(), m_fadeList.end(), node), m_fadeList.end());
        node->RemoveFromParent(true);
    }
    m_rowSprites.clear();
    std::fill(std::begin(m_rowBars), std::end(m_rowBars), nullptr);

    const std::string& own = m_avatarInfo->m_friendID;
    const eng::Director& director = eng::Director::Get();
    for (size_t i = 0; i < m_rows.size() && i < static_cast<size_t>(kRowMax); ++i) {
        const AvatarRankingInfo& p = *m_rows[i];
        // Here y counts downwards and ConvertToGL flips it: row 0 is centred 64 below the frame's
        // origin, row 7 at 64 + 32 * 7 = 288.
        const float y = m_origin.y + 64 + 32 * static_cast<float>(i);
        std::vector<eng::Node*> made;

        // The bar is a one by one piece of the sheet stretched to 288 by 32. Its x picks the look:
        // 42 for the player's own row, otherwise 32 for odd and 22 for even indices.
        const float texelX = IsSameFriendID(p.m_friendID, own) ? 42 : (i % 2 == 1 ? 32 : 22);
        eng::Sprite* bar =
            AddSheetSprite(eng::Rect(texelX, 8, 1, 1),
                           director.ConvertToGL(eng::Point(m_winSize.width * 0.5f, y)), 1, false);
        if (bar) {
            bar->SetScaleX(288);
            bar->SetScaleY(32);
            made.push_back(bar);
        }
        // Stored even when null: the touch methods skip a null bar, so such a row cannot be
        // pressed.
        m_rowBars[i] = bar;

        made.push_back(AddLabel(std::to_string(i + 1), 18, eng::Size(32, 32), false,
                                director.ConvertToGL(eng::Point(m_origin.x + 32, y)), kRowLabelZ));

        eng::Rect avatarRect;
        CAvatarInfo::GetAvatarRect(p.m_avatarType, &avatarRect);
        if (eng::Sprite* avatar =
                AddSheetSprite(avatarRect, director.ConvertToGL(eng::Point(m_origin.x + 64, y)), 2, false))
            made.push_back(avatar);

        eng::Label* nickname = AddLabel(p.m_nickName, 16, eng::Size(128, 32), true,
                                        director.ConvertToGL(eng::Point(m_origin.x + 84, y + 2)), kRowLabelZ);
        nickname->SetAnchorPoint(eng::Point(0, 0.5f));
        made.push_back(nickname);

        std::string score;
        GetScoreString(p.m_score, score);
        eng::Label* scoreLabel =
            AddLabel(score, 18, eng::Size(128, 32), true,
                     director.ConvertToGL(eng::Point(m_origin.x + 230, y + 2)), kRowLabelZ);
        scoreLabel->SetAnchorPoint(eng::Point(0, 0.5f));
        made.push_back(scoreLabel);

        // Each node starts transparent and waits for its row's turn: row 0 fades in at once, row 3
        // after 0.05 * 3 = 0.15 s.
        for (eng::Node* node : made) {
            AddFadeSprite(node);
            m_rowSprites.push_back(node);
            node->SetOpacity(0);
            eng::Action* appear =
                eng::Sequence::create({eng::DelayTime::create(kRowStagger * static_cast<float>(i)),
                                       eng::FadeTo::create(kFadeDuration, 255)});
            appear->SetTag(kFadeActionTag);
            node->RunAction(appear);
        }
    }
}

bool TitleNodeAvatarRankingBase::ToucheBegan(const eng::TouchSet& touches) {
    // An open box gets the touches instead, so nothing beneath it can be pressed.
    if (m_openOverlay) return m_openOverlay->ToucheBegan(touches);
    eng::Point gl;
    if (!TouchPoint(touches, nullptr, &gl)) return true;
    if (IsHitButton(m_closeButton, gl)) {
        if (m_closeHighlight) m_closeHighlight->SetVisible(true);
        m_pressedItem = kItemClose;
    }
    // The item number carries the row: 2 + 3 = 5 stands for row 3.
    for (int i = 0; i < kRowMax; ++i) {
        if (m_rowBars[i] && MyAPI::IsHit(m_rowBars[i], gl)) {
            m_pressedItem = kItemRow + i;
            break;
        }
    }
    return true;
}

bool TitleNodeAvatarRankingBase::ToucheMoved(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheMoved(touches);
    return true;
}

bool TitleNodeAvatarRankingBase::ToucheEnded(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheEnded(touches);
    // The delegate may drop this screen inside CloseScreen; the reference keeps the object alive
    // until the method returns.
    eng::RefPtr<TitleNodeAvatarRankingBase> keep(this);
    eng::Point gl;
    if (!TouchPoint(touches, nullptr, &gl)) {
        ClearPress();
        return true;
    }
    if (m_pressedItem == kItemClose) {
        ClearPress();
        MyAPI::PlayEffectAsync("se00", false);
        if (m_delegate) m_delegate->CloseScreen(0);
        return true;
    }
    for (int i = 0; i < kRowMax; ++i) {
        if (!m_rowBars[i] || !MyAPI::IsHit(m_rowBars[i], gl)) continue;
        // A row counts only when press and release fall on the same one: sliding from row 2 to row
        // 3 does nothing.
        if (m_pressedItem != kItemRow + i || i >= static_cast<int>(m_rows.size())) continue;
        m_selectedRow = i;
        // The player's own row opens nothing.
        if (!IsSameFriendID(m_rows[i]->m_friendID, m_avatarInfo->m_friendID)) {
            MyAPI::PlayEffectAsync("se00", false);
            TitleNodeAvatarDeleteRanking* box =
                TitleNodeAvatarDeleteRanking::create(this, m_rows[i]->m_nickName);
            AddChild(box, kOverlayZ);
            m_openOverlay = box;
        }
        break;
    }
    ClearPress();
    return true;
}

void TitleNodeAvatarRankingBase::ClearPress() {
    m_pressedItem = kItemNone;
    if (m_closeHighlight) m_closeHighlight->SetVisible(false);
}

void TitleNodeAvatarRankingBase::CloseScreen(int value) {
    if (value == 1 && m_selectedRow >= 0 && m_selectedRow < static_cast<int>(m_rows.size())) {
        // Copied before the erase, which may destroy the row holding the string.
        const std::string friendID = m_rows[m_selectedRow]->m_friendID;
        m_rows.erase(m_rows.begin() + m_selectedRow);
        const std::vector<std::string>& stored = m_avatarInfo->m_rankingFriendID;
        // The rows follow the sort and the stored list has its own order, so the row index is no
        // use here and the friend is looked up by id.
        auto it = std::find_if(stored.begin(), stored.end(),
                               [&](const std::string& id) { return IsSameFriendID(id, friendID); });
        // Only a friend the list holds: an index of 0 or less would take the first one.
        if (it != stored.end()) m_avatarInfo->DeleteRankingFriendID(static_cast<int>(it - stored.begin()));
        // A further call with 1 removes nothing until another row is selected.
        m_selectedRow = -1;
        UpdateAvatarRankingInfo();
        m_settings->Save();
    }
    // Done for either answer of the box. Clearing the pointer hands touches back to the ranking.
    if (m_openOverlay) {
        m_openOverlay->RemoveFromParent();
        m_openOverlay = nullptr;
    }
}

void TitleNodeAvatarRankingBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
