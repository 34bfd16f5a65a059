// SocketManagerDelegate: a listener for one kind of server answer. Every callback has an empty
// default; all run on the main thread. Listeners copy what they are given and set a flag or
// state, and withdraw with SocketManagerBase::Cancel when they are destroyed or give up.
#pragma once

#include <vector>

#include "net/AvatarResInfo.h"

class SocketManagerDelegate {
public:
    virtual ~SocketManagerDelegate() = default;
    // result: 0 = no such friend ID, non-zero = found, -1 = the connection ended without an
    // answer (nickname is then null).
    virtual void OnRecvSystemResCheckFriendID(int result, const char* nickname) {
        (void)result;
        (void)nickname;
    }
    // The records are valid during the call only.
    virtual void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) { (void)list; }
    // The ranking has been stored in the avatar record.
    virtual void OnRecvScoreResRanking() {}
    // Challengers have been stored in the avatar record.
    virtual void OnRecvGameResChallengerInfo() {}
};
