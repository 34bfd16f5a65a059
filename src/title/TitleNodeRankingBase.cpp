#include "title/TitleNodeRankingBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "net/SocketManager.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "title/TitleNodePageCollectionBase.h"
#include "pagebase/TitleUtil.h"

namespace {
constexpr float kTopFirstY = 80;
constexpr float kAroundFirstY = 164;
constexpr float kRowHeight = 24;
constexpr float kRankX = 60;
constexpr float kAvatarX = 80;
constexpr float kNicknameX = 94;
constexpr float kScoreX = 268;
constexpr int kNodeZ = 10;
constexpr int kMyLineZ = 1;
// Until a rank is known the indent is computed from this (five digits).
constexpr int kNoRank = 99999;
const eng::Rect kAvatarFrameRect(0, 0, 18, 18);
}  // namespace

TitleNodeRankingBase::TitleNodeRankingBase(const eng::Rect& titleRect, const char* titleImage)
    : m_settings(nullptr),
      m_avatarInfo(nullptr),
      m_titleRect(titleRect),
      m_titleImage(titleImage ? titleImage : "main.png"),
      m_state(kStateRedraw) {
    m_isEnableShowAd = true;
}

TitleNodeRankingBase::~TitleNodeRankingBase() {
    // An avatar answer arriving after the page is gone must not reach it.
    SocketManager::sharedSocketManager()->Cancel(this);
}

bool TitleNodeRankingBase::Init() {
    TitleNodeBase::Init();
    m_settings = CSettings::sharedSettings();
    m_avatarInfo = m_settings->m_avatarInfo.get();
    MakeTitleSprite();
    if (eng::Sprite* back = eng::Sprite::create("screen_ranking_back.png")) {
        back->SetPosition(TitleUtil::ToGL(160, 230));
        AddChild(back, 1);
    }
    // The first step draws whatever ranking the last run left.
    m_state = kStateRedraw;
    ScheduleTick();
    return true;
}

void TitleNodeRankingBase::MakeTitleSprite() {
    eng::Sprite* title = eng::Sprite::create(m_titleImage, m_titleRect);
    if (!title) return;
    title->SetPosition(TitleUtil::ToGL(160, 24));
    AddChild(title);
}

void TitleNodeRankingBase::UpdateInfo() {
    m_state = kStateRedraw;
}

void TitleNodeRankingBase::OnRecvScoreResRanking() {
    m_state = kStateIdle;
    m_rankingReceived = true;
    // The parent's fan-out reaches this page's UpdateInfo (redraw at the next step) and the title
    // page's rank. A page shown on its own redraws by itself.
    if (m_parentCollection) {
        m_parentCollection->UpdateInfo();
    } else {
        UpdateInfo();
    }
}

void TitleNodeRankingBase::OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) {
    if (list.empty() || !m_avatarInfo || m_avatarInfo->m_nickname.empty()) return;
    // The server holds another nickname than the player's, or none at all (an upload that never
    // arrived): the next step sends the current avatar. The answer's connection has ended already.
    if (list.front().nickName == m_avatarInfo->m_nickname) return;
    m_state = kStateSendAvatarInfo;
}

void TitleNodeRankingBase::tick(float /*dt*/) {
    switch (m_state) {
        case kStateRedraw:
            UpdateRanking();
            // After the drawing: its refresh of the parent comes back here as UpdateInfo.
            m_state = kStateIdle;
            m_nicknameCheckPending = !m_avatarInfo->m_nickname.empty();
            break;
        case kStateSendAvatarInfo:
            SocketManager::sharedSocketManager()->SendAvatarInfo();
            m_state = kStateIdle;
            break;
        default:
            break;
    }
    // Without a friend ID the server has nothing to answer about: ask once the account exists.
    if (m_state == kStateIdle && m_nicknameCheckPending && !m_avatarInfo->m_friendID.empty()) {
        m_nicknameCheckPending = false;
        SocketManager::sharedSocketManager()->AvatarReqInfo({m_avatarInfo->m_friendID}, this);
    }
}

void TitleNodeRankingBase::AddRankingNode(eng::Node* node, int z) {
    if (!node) return;
    AddChild(node, z);
    m_rankingNodes.emplace_back(node);
}

void TitleNodeRankingBase::AddRankingLabel(const std::string& text, const eng::Size& box,
                                           eng::TextHAlignment hAlign, float anchorX, float uiX, float uiY) {
    eng::Label* label = eng::Label::create(text, "Arial", 13, box, hAlign, eng::TextVAlignment::Center);
    label->SetColor(eng::kColorBlack);
    label->SetAnchorPoint(eng::Point(anchorX, 0.5f));
    label->SetPosition(TitleUtil::ToGL(uiX, uiY));
    AddRankingNode(label, kNodeZ);
}

void TitleNodeRankingBase::AddAvatar(int avatarType, float uiX, float uiY) {
    eng::Rect pictureRect;
    CAvatarInfo::GetAvatarRect(avatarType, &pictureRect);
    for (const eng::Rect& rect : {kAvatarFrameRect, pictureRect}) {
        eng::Sprite* sprite = eng::Sprite::create("avatar_000.png", rect);
        if (!sprite) continue;
        sprite->SetPosition(TitleUtil::ToGL(uiX, uiY));
        AddUpdateNeedTexture(sprite->GetTexture());
        m_drawnTextures.push_back(sprite->GetTexture());
        AddRankingNode(sprite, kNodeZ);
    }
}

void TitleNodeRankingBase::UpdateRanking() {
    for (const eng::RefPtr<eng::Node>& node : m_rankingNodes) node->RemoveFromParent();
    m_rankingNodes.clear();
    // The new drawing registers its textures before the old registrations go, so a texture both
    // use never drops out of the cache in between.
    std::vector<eng::Texture*> previousTextures;
    previousTextures.swap(m_drawnTextures);

    const int count = m_avatarInfo->GetScoreRankingInfoCount();
    auto rankText = [](int64_t place) { return std::to_string(place); };

    // The world's best: a row tied with the one above shares its place and shows no number.
    int row = 0;
    int place = 0;
    int previousScore = 0;
    for (int i = 0; i < std::min(count, kTopCount); ++i) {
        const ScoreRankingInfo* entry = m_avatarInfo->GetScoreRankingInfo(i);
        if (!entry || entry->score <= 0) continue;
        const float y = kTopFirstY + kRowHeight * float(row);
        if (row == 0 || entry->score != previousScore) {
            ++place;
            AddRankingLabel(rankText(place), eng::Size(24, 24), eng::TextHAlignment::Center, 0.5f, kRankX, y);
        }
        AddAvatar(entry->avatarType, kAvatarX, y);
        AddRankingLabel(entry->nickName, eng::Size(256, 18), eng::TextHAlignment::Left, 0, kNicknameX, y);
        std::string score;
        GetScoreString(entry->score, score);
        AddRankingLabel(score, eng::Size(128, 18), eng::TextHAlignment::Right, 1, kScoreX, y);
        previousScore = entry->score;
        ++row;
    }

    // The players around the player, places counted on from the best rank among them. Every
    // rank digit beyond two moves the rows right by 8 points.
    bool ownRowDrawn = false;
    const int around = std::min(count - kTopCount, kAroundCount);
    if (around > 0) {
        int minRank = kNoRank;
        int extraDigits = 0;
        for (int j = kTopCount; j < kTopCount + around; ++j) {
            const ScoreRankingInfo* entry = m_avatarInfo->GetScoreRankingInfo(j);
            // Ranks below 1 (unknown, or a broken answer) do not count as seen.
            if (entry && entry->rank > 0) minRank = std::min(minRank, entry->rank);
            extraDigits = std::max(extraDigits, int(std::log10(double(minRank))) - 1);
        }
        const float indent = 8.0f * float(extraDigits);
        int64_t aroundPlace = int64_t(minRank) - 1;
        row = 0;
        previousScore = 0;
        for (int j = kTopCount; j < kTopCount + around; ++j) {
            const ScoreRankingInfo* entry = m_avatarInfo->GetScoreRankingInfo(j);
            if (!entry || entry->score <= 0) continue;
            const float y = kAroundFirstY + kRowHeight * float(row);
            if (row == 0 || entry->score != previousScore) {
                ++aroundPlace;
                AddRankingLabel(rankText(aroundPlace), eng::Size(96, 24), eng::TextHAlignment::Center, 0.5f,
                                kRankX + indent / 2, y);
            }
            int avatarType = entry->avatarType;
            std::string nickname = entry->nickName;
            const std::string& myFriendID = m_avatarInfo->m_friendID;
            if (CAvatarInfo::SameFriendID(entry->friendID, myFriendID)) {
                if (eng::Sprite* myLine = eng::Sprite::create("screen_ranking_myline.png")) {
                    myLine->SetPosition(TitleUtil::ToGL(160, y));
                    AddRankingNode(myLine, kMyLineZ);
                }
                // The player's own line shows what the player has now, not what the server kept.
                avatarType = m_avatarInfo->m_type;
                nickname = m_avatarInfo->m_nickname;
                m_settings->UpdateWorldRank(int(std::min<int64_t>(aroundPlace, INT_MAX)));
                ownRowDrawn = true;
            }
            AddAvatar(avatarType, kAvatarX + indent, y);
            AddRankingLabel(nickname, eng::Size(256, 18), eng::TextHAlignment::Left, 0, kNicknameX + indent,
                            y);
            std::string score;
            GetScoreString(entry->score, score);
            AddRankingLabel(score, eng::Size(128, 18), eng::TextHAlignment::Right, 1, kScoreX, y);
            previousScore = entry->score;
            ++row;
        }
    }

    if (m_rankingNodes.empty()) {
        // Nothing to list: one line says why. Offline; online before the first answer; or an
        // answer with nobody's score in it yet.
        const bool online = MyAPI::IsInternetConnection();
        const char* key = !online ? "rankingEmptyHint" : m_rankingReceived ? "rankingNoScoreHint" : "rankingLoadingHint";
        std::string hint = !online            ? "Connect to join the ranking"
                           : m_rankingReceived ? "Play a game to join the ranking"
                                               : "Loading the ranking...";
        MyAPI::GetString(key, hint, -1);
        AddRankingLabel(hint, eng::Size(320, 24), eng::TextHAlignment::Center, 0.5f, 160, kTopFirstY);
    }
    // A player with an account but no score yet is not in the answer: the own line still shows
    // the player, with a dash for the score, where the players around the player would be.
    const bool known = count > 0 || m_rankingReceived;
    if (known && !ownRowDrawn && !m_avatarInfo->m_friendID.empty() && !m_avatarInfo->m_nickname.empty() &&
        around <= 0) {
        if (eng::Sprite* myLine = eng::Sprite::create("screen_ranking_myline.png")) {
            myLine->SetPosition(TitleUtil::ToGL(160, kAroundFirstY));
            AddRankingNode(myLine, kMyLineZ);
        }
        AddAvatar(m_avatarInfo->m_type, kAvatarX, kAroundFirstY);
        AddRankingLabel(m_avatarInfo->m_nickname, eng::Size(256, 18), eng::TextHAlignment::Left, 0, kNicknameX,
                        kAroundFirstY);
        AddRankingLabel("\xE2\x80\x94", eng::Size(128, 18), eng::TextHAlignment::Right, 1, kScoreX, kAroundFirstY);
    }

    for (eng::Texture* texture : previousTextures) DeleteUpdateNeedTexture(texture);

    // The title page shows the new world rank.
    if (m_parentCollection) m_parentCollection->UpdateInfo();
}
