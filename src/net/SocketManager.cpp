/*
 * Sends the challenger request through the base class's StartRequest and stores its answer. OnRecv
 * looks at the packet header first; an expected challenger answer is copied row by row into the
 * avatar record and saved, and only then is the listener told, which gets no arguments and finds
 * the rows in the record.
 */
#include "net/SocketManager.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "net/CPacketGameReqChallenger.h"
#include "net/CPacketGameResChallenger.h"
#include "persistence/CSettings.h"

SocketManager* SocketManager::sharedSocketManager() {
    static SocketManager* manager = new SocketManager(CSettings::sharedSettings());
    return manager;
}

void SocketManager::ReqChallengerInfo(SocketManagerDelegate* listener) {
    StartRequest(kStateSendPacket, CPacketBase::kCategoryGame, CPacketBase::kGameReqChallenger,
                 std::make_unique<CPacketGameReqChallenger>(m_avatarInfo->m_friendID), listener,
                 CPacketBase::kCategoryGame, CPacketBase::kGameResChallenger);
}

// The base class runs for game packets too. It has no case for their category, so it does nothing
// more with them, but it does log a payload too short for a header.
void SocketManager::OnRecv(const uint8_t* bytes, size_t length) {
    CPacketBase header;
    if (header.SetPacket(bytes, length) && header.GetCategory() == CPacketBase::kCategoryGame)
        OnRecvGame(bytes, length, header.GetCommand());
    SocketManagerBase::OnRecv(bytes, length);
}

void SocketManager::OnRecvGame(const uint8_t* bytes, size_t length, int command) {
    if (command == CPacketBase::kGameResChallenger) OnRecvGameResChallenger(bytes, length);
}

void SocketManager::OnRecvGameResChallenger(const uint8_t* bytes, size_t length) {
    if (!ExpectsAnswer(CPacketBase::kCategoryGame, CPacketBase::kGameResChallenger)) return;
    CPacketGameResChallenger packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed challenger answer; ignored");
        return;
    }
    // With a limit of 10 and 8 waiting, 2 rows are taken; a record already over the limit gives 0,
    // not a negative count.
    const int room = std::max(0, kMaxChallengers - m_avatarInfo->GetChallengerInfoCount());
    if (packet.GetResInfoCount() > room)
        eng::Log("[net] challenger answer of %d rows: %d kept (at most %d wait)", packet.GetResInfoCount(),
                 room, kMaxChallengers);
    for (int i = 0; i < packet.GetResInfoCount() && i < room; ++i) {
        const GameResChallengerInfo& entry = packet.GetResInfo(i);
        ChallengerInfo info;
        info.avatarType = entry.avatarType;
        info.score = entry.score;
        info.friendID = entry.friendID;
        info.nickName = entry.nickName;
        m_avatarInfo->AddChallengerInfo(info);
    }
    m_settings->Save();
    // Taken before FinishRequest, because a closing request no longer yields its listener.
    SocketManagerDelegate* listener =
        TakeListener(CPacketBase::kCategoryGame, CPacketBase::kGameReqChallenger);
    FinishRequest();
    if (listener) listener->OnRecvGameResChallengerInfo();
}
