// TitleNodeRankingBase: the world-ranking page: the world's top three and up to ten players around
// the player, with avatars, nicknames and scores, the player's own line highlighted and the world
// rank taken from it. It draws whatever ranking the avatar record holds (the page collection asks
// the server for it) and, after each redraw, checks that the server has the player's current
// nickname, resending the avatar when it does not. Listener of SocketManager; withdraws when
// destroyed. Main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Rect.h"
#include "engine/base/RefPtr.h"
#include "engine/gfx/DrawCommand.h"
#include "net/SocketManagerDelegate.h"
#include "pagebase/TitleNodeBase.h"

class CAvatarInfo;
class CSettings;
namespace eng {
class Node;
}

class TitleNodeRankingBase : public TitleNodeBase, public SocketManagerDelegate {
public:
    enum State { kStateIdle = 0, kStateRedraw = 3, kStateSendAvatarInfo = 4 };
    static constexpr int kTopCount = 3;      // the world's best, entries 0..2
    static constexpr int kAroundCount = 10;  // players around the player, from entry 3 on

    // titleImage null: "main.png".
    TitleNodeRankingBase(const eng::Rect& titleRect, const char* titleImage);
    ~TitleNodeRankingBase() override;

    bool Init() override;
    // The list is redrawn at the next step.
    void UpdateInfo() override;
    // A new ranking is stored (or avatars changed): refresh through the parent collection.
    void OnRecvScoreResRanking() override;
    virtual void MakeTitleSprite();
    // The server's view of the player's own avatar: an old nickname there is replaced.
    void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) override;
    virtual void GetScoreString(int score, std::string& out) = 0;
    void tick(float dt) override;

    // Replaces the nodes of the previous drawing with the stored ranking.
    void UpdateRanking();

    int GetState() const { return m_state; }
    bool IsNicknameCheckPending() const { return m_nicknameCheckPending; }
    const std::vector<eng::RefPtr<eng::Node>>& GetRankingNodes() const { return m_rankingNodes; }

protected:
    // Adds a node of the list to the page and remembers it for the next redraw.
    void AddRankingNode(eng::Node* node, int z);
    void AddRankingLabel(const std::string& text, const eng::Size& box, eng::TextHAlignment hAlign,
                         float anchorX, float uiX, float uiY);
    void AddAvatar(int avatarType, float uiX, float uiY);

    std::vector<eng::RefPtr<eng::Node>> m_rankingNodes;  // children of this page
    CSettings* m_settings;
    CAvatarInfo* m_avatarInfo;
    eng::Rect m_titleRect;
    std::string m_titleImage;
    int m_state;
    // The nickname check waits for the player's friend ID (no account yet): asked for as soon as
    // there is one.
    bool m_nicknameCheckPending = false;
    // A ranking arrived while this page lives: an empty list then means nobody has a score yet.
    bool m_rankingReceived = false;
    // Texture registrations made by the drawing on screen; released when it is replaced.
    std::vector<eng::Texture*> m_drawnTextures;
};
