// SocketManagerBase: the game's conversations with its server. Every request opens a new
// connection, waits for the server's connection-accepted packet, sends one request packet, handles
// the answer if there is one (records updated and saved, the listener registered for that kind
// called) and closes. Everything here runs on the main thread: payloads and the server's close
// arrive through the main-thread queue (SocketManagerImpl). The game's subclass is SocketManager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "net/CPacketBase.h"
#include "net/SocketManagerDelegate.h"
#include "net/SocketManagerImpl.h"

class CSettings;
class CAvatarInfo;

class SocketManagerBase : public eng::Ref {
public:
    enum State {
        kStateIdle = 0,
        kStateSendPacket = 1,  // a prepared request waits for the connection
        kStateMakeAccount = 2,
        kStateSendAvatar = 3,
        kStateCheckFriendID = 4,
        kStateAppIconClick = 5,
    };

    // settings: the record the answers go into (the shared settings in the game).
    explicit SocketManagerBase(CSettings* settings);
    ~SocketManagerBase() override;

    // A whole payload of the current connection.
    virtual void OnRecv(const uint8_t* bytes, size_t length);
    // The server closed the current connection.
    virtual void OnDisconnect();

    // ---- requests ----
    void SendScore(int score);
    void SendAppIconClick(int screenType, int appNo);
    // false (nothing changed) without an internet connection or while a connection is being set up.
    bool SendAvatarInfo();
    bool MakeNewAccount();
    void ReqRanking(SocketManagerDelegate* listener);
    void AvatarReqInfo(const std::vector<std::string>& friendIDs, SocketManagerDelegate* listener);
    bool ReqCheckFriendID(const std::string& friendID, SocketManagerDelegate* listener);

    bool IsStateIdle() const { return m_state == kStateIdle; }
    // A connection is open (a request sent and its answer or the server's close still to come).
    bool HasOpenConnection() const;
    bool IsEnableConnect() const;
    int GetState() const { return m_state; }

    // ---- listeners: one request kind per listener ----
    void AddDelegate(SocketManagerDelegate* listener, int category, int command);
    // Removes and returns the first listener (in the registry's order) waiting for that kind.
    SocketManagerDelegate* GetDelegate(int category, int command);
    void Cancel(SocketManagerDelegate* listener);

    // ---- connection ----
    void Connect();
    void Disconnect();
    void Send(const void* bytes, size_t length);
    void SendPacket(CPacketBase* packet);

    // Where the game server is: the build settings DH_SERVER_HOST / DH_SERVER_PORT until changed
    // (the desktop program's flags, the runner's "server" command). Takes effect at the next request.
    static void SetServerAddress(const std::string& host, int port);
    static std::string GetServerHost();
    static int GetServerPort();

protected:
    static int RequestKind(int category, int command) {
        return (category & 0xFFFF) << 16 | (command & 0xFFFF);
    }
    bool HasAccount() const;
    void SetPendingPacket(std::unique_ptr<CPacketBase> packet) { m_packet = std::move(packet); }
    // The request is done with this connection: idle, connection closed.
    void FinishRequest();

    CSettings* m_settings;
    CAvatarInfo* m_avatarInfo;
    eng::RefPtr<SocketManagerImpl> m_impl;
    std::unique_ptr<CPacketBase> m_packet;
    std::map<SocketManagerDelegate*, int> m_delegates;
    int m_state = kStateIdle;

private:
    void OnRecvSystem(const uint8_t* bytes, size_t length, int command);
    void OnRecvConnectionAccepted();
    void OnRecvSystemResMakeAccount(const uint8_t* bytes, size_t length);
    void OnRecvSystemResCheckFriendID(const uint8_t* bytes, size_t length);
    void OnRecvAvatarResInfo(const uint8_t* bytes, size_t length);
    void OnRecvScoreResRanking(const uint8_t* bytes, size_t length);
    // States 0, 1, 4: the prepared packet goes out if there is an account.
    void SendPendingPacket();
};
