// SocketManager: the game's request manager, SocketManager::sharedSocketManager(). Adds the VS
// mode's challenger request to SocketManagerBase. Main thread.
#pragma once

#include "net/SocketManagerBase.h"

class SocketManager : public SocketManagerBase {
public:
    // Created on first use on the shared settings; never destroyed.
    static SocketManager* sharedSocketManager();

    // The game uses the shared instance; tests make their own on their own settings.
    explicit SocketManager(CSettings* settings) : SocketManagerBase(settings) {}

    void ReqChallengerInfo(SocketManagerDelegate* listener);
    void OnRecv(const uint8_t* bytes, size_t length) override;

protected:
    void OnRecvGame(const uint8_t* bytes, size_t length, int command);
    void OnRecvGameResChallenger(const uint8_t* bytes, size_t length);
};
