// SocketManagerBase: the game's conversations with its server. Every request opens its own
// connection, waits for the server's connection-accepted packet, sends one request packet, handles
// the answer if there is one (records updated and saved, the listener registered for that kind
// called) and closes. Requests never replace one another: each keeps its packet, its state and its
// connection until its own end (its answer, the server's close or its time-out), and what was
// handed to a connection is written before the connection is let go. At most kMaxRequests live at
// once; each lives at most kRequestTimeout seconds of game time. Everything here runs on the main
// thread: payloads and the server's close arrive through the main-thread queue (SocketManagerImpl)
// tagged with their connection. The game's subclass is SocketManager.
//
// What the player changed (the avatar upload, the best score) is first written into the settings'
// pending-changes record and stays there, across launches, until the server confirms it by closing
// the connection after the write (it answers a write only once it is durable). Pending changes go
// out in the order made, one connection per kind at a time (a newer change waits for the one on
// the way), at the next contact with the server (any packet received), when the host's online
// answer turns on, or on the retry of tick(); reads of the player's own rows wait for them.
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
        kStateIdle = 0,        // sent (or nothing to send)
        kStateSendPacket = 1,  // a prepared request waits for the connection
        kStateMakeAccount = 2,
        kStateSendAvatar = 3,
        kStateCheckFriendID = 4,
        kStateAppIconClick = 5,
    };
    // Live requests at once, the ones whose connection only drains its last bytes included. A
    // request beyond it ends the oldest (the ones that answer true/false refuse instead).
    static constexpr size_t kMaxRequests = 8;
    // Game seconds from a request's start to its forced end; far beyond any real answer.
    static constexpr float kRequestTimeout = 15.0f;
    // What the screens can show: the world ranking's 3 best and 10 around the player; the VS
    // mode's waiting challengers.
    static constexpr int kMaxRankingRows = 13;
    static constexpr int kMaxChallengers = 20;
    // What the friend ID entry can hold.
    static constexpr size_t kMaxFriendIDLength = 10;
    // Game seconds between two tries of pending changes after one failed (or while offline): a
    // server that comes back has them within a few seconds.
    static constexpr float kPendingRetryInterval = 2.0f;

    // settings: the record the answers go into (the shared settings in the game).
    explicit SocketManagerBase(CSettings* settings);
    ~SocketManagerBase() override;

    // A whole payload of the connection being handled (GetCurrentConnection).
    virtual void OnRecv(const uint8_t* bytes, size_t length);
    // The server closed the connection being handled before its request was done.
    virtual void OnDisconnect();

    // From SocketManagerImpl: a payload or the server's close of one connection.
    void OnConnectionRecv(unsigned connectionID, const uint8_t* bytes, size_t length);
    void OnConnectionClosed(unsigned connectionID);
    // The client gave the connection up (refused, reset, a failed send, an impossible frame): it
    // ends as on a close, but a write on it is not confirmed.
    void OnConnectionAbandoned(unsigned connectionID);

    // ---- requests ----
    // The score becomes the pending score (replacing an older one) and is posted at once when
    // the host says online, else when the connection returns. The caller saves.
    void SendScore(int score);
    void SendAppIconClick(int screenType, int appNo);
    // The record's avatar becomes the pending avatar change (the caller saves). false when it
    // cannot go now (no internet connection, the bound on requests): it stays pending. While an
    // upload still waits for its connection it carries the newest avatar; while one is on its way
    // the newest follows once it has ended: true, no other connection now.
    bool SendAvatarInfo();
    // false also while an account request is under way.
    bool MakeNewAccount();
    void ReqRanking(SocketManagerDelegate* listener);
    void AvatarReqInfo(const std::vector<std::string>& friendIDs, SocketManagerDelegate* listener);
    // false also while another friend ID check is under way.
    bool ReqCheckFriendID(const std::string& friendID, SocketManagerDelegate* listener);

    // No request waits for its connection to be accepted.
    bool IsStateIdle() const { return GetState() == kStateIdle; }
    // Some request is still live (its answer, the server's close or its sending still to come).
    bool HasOpenConnection() const { return !m_requests.empty() || !m_deferred.empty(); }
    // Online, and room for one more request.
    bool IsEnableConnect() const;
    // The state of the newest request still waiting for its connection; kStateIdle when none.
    int GetState() const;
    // Requests not yet ended (answers awaited, connections draining).
    size_t GetRequestCount() const { return m_requests.size() + m_deferred.size(); }

    // ---- pending changes ----
    bool HasPendingChanges() const;
    // Starts every pending change not already on its way, in the order made; nothing while
    // offline, without an account or within the retry wait after a failed try.
    void SendPendingChanges();
    // Once per frame (the scene layers step it): retries pending changes every
    // kPendingRetryInterval while none is on its way, asking for the account they need first.
    void tick(float dt);

    // ---- listeners: one request kind per listener ----
    void AddDelegate(SocketManagerDelegate* listener, int category, int command);
    // Removes and returns the first listener (in the registry's order) waiting for that kind.
    SocketManagerDelegate* GetDelegate(int category, int command);
    void Cancel(SocketManagerDelegate* listener);

    // ---- the connection being handled (inside OnRecv / OnDisconnect and the listener calls) ----
    unsigned GetCurrentConnection() const { return m_current; }
    // Ends the request being handled (its connection closes once what it was given is written).
    void Disconnect();
    void Send(const void* bytes, size_t length);
    void SendPacket(CPacketBase* packet);

    // Where the game server is: the build settings DH_SERVER_HOST / DH_SERVER_PORT until changed
    // (the desktop program's flags, the runner's "server" command). Takes effect at the next request.
    // An empty host is no game server: requests are dropped unsent, as if it could not be reached.
    static void SetServerAddress(const std::string& host, int port);
    static std::string GetServerHost();
    static int GetServerPort();
    // A server is set: a host name and a port of 1..65535. Without one no request connects and
    // pending changes wait.
    static bool HasServer();

protected:
    struct Request {
        int state = kStateIdle;
        int kind = 0;           // the request packet's kind
        int answer = 0;         // the kind of the answer it awaits once sent; 0 = none
        bool sent = false;      // the request packet has been handed to the connection
        bool answered = false;  // its answer has arrived
        bool closing = false;   // done: the connection only drains what it was given
        std::unique_ptr<CPacketBase> packet;
        SocketManagerDelegate* listener = nullptr;
        unsigned token = 0;  // the listener's registration for this request
        float age = 0;       // game seconds since the start
        // A pending change's write: the change it carries (the kind's generation when built) and,
        // for a score, the score.
        unsigned generation = 0;
        int value = 0;
    };

    static int RequestKind(int category, int command) {
        return (category & 0xFFFF) << 16 | (command & 0xFFFF);
    }
    bool HasAccount() const;
    // Opens a connection for a new request; the request's answer (if any) is (answerCategory,
    // answerCommand). A read of the player's own row waits, unconnected, while an avatar upload is
    // under way (see StartDeferred).
    // The new request, or null when it waits unconnected.
    Request* StartRequest(int state, int category, int command, std::unique_ptr<CPacketBase> packet,
                          SocketManagerDelegate* listener, int answerCategory = 0, int answerCommand = 0);
    // The request of the connection being handled; null when it has ended.
    Request* CurrentRequest();
    // The request being handled has sent its packet and awaits exactly this answer. Otherwise
    // (a stray answer) one diagnostics line, and the caller ignores the packet.
    bool ExpectsAnswer(int category, int command);
    // The listener of the request being handled, taken from the registry if it still waits for
    // this kind (a listener that cancelled or waits for another kind hears nothing).
    SocketManagerDelegate* TakeListener(int category, int command);
    // The request being handled is done: its connection closes once what it was given is written.
    void FinishRequest();

    CSettings* m_settings;
    CAvatarInfo* m_avatarInfo;
    eng::RefPtr<SocketManagerImpl> m_impl;
    std::map<SocketManagerDelegate*, int> m_delegates;
    // Each registration's number: a listener is known by its address, which a new listener may
    // reuse once the old one is gone, so answers go only to the registration their request made.
    std::map<SocketManagerDelegate*, unsigned> m_delegateTokens;
    unsigned m_lastToken = 0;
    bool IsRegistration(SocketManagerDelegate* listener, int kind, unsigned token) const;

private:
    struct Alive {
        SocketManagerBase* manager;
    };
    void OnRecvSystem(const uint8_t* bytes, size_t length, int command);
    void OnRecvConnectionAccepted();
    void OnRecvSystemResMakeAccount(const uint8_t* bytes, size_t length);
    void OnRecvSystemResCheckFriendID(const uint8_t* bytes, size_t length);
    void OnRecvAvatarResInfo(const uint8_t* bytes, size_t length);
    void OnRecvScoreResRanking(const uint8_t* bytes, size_t length);
    // States 0, 1, 4 and 5: the prepared packet goes out if there is an account.
    void SendPendingPacket(Request& request);
    // A request that ends without its answer: a friend ID check tells its listener -1.
    void EndWithoutAnswer(unsigned connectionID, bool abort);
    // Requests on separate connections are not ordered at the server, so a read of the player's
    // own row (avatar info, ranking) started while an avatar upload is under way waits, without a
    // connection, until the upload has ended (the server closes it once the write is durable);
    // then it starts. A listener cancelled meanwhile drops its waiting read.
    struct Deferred {
        int state = 0, category = 0, command = 0, answerCategory = 0, answerCommand = 0;
        std::unique_ptr<CPacketBase> packet;
        SocketManagerDelegate* listener = nullptr;
        unsigned token = 0;
    };
    static bool ReadsOwnRow(int kind);
    // The pending-change kind a request kind writes, or -1.
    static int PendingKindOf(int requestKind);
    // A write of that pending kind is under way (waiting for its connection, sent or draining).
    bool WriteLive(int pendingKind) const;
    bool AnyWriteLive() const;
    void StartAvatarUpload();
    void StartScorePost();
    // A write ended: confirmed by the server's close after it was sent, or failed.
    void WriteEnded(const Request& request, bool confirmed);
    void StartDeferred();
    void EndAsDisconnect(unsigned connectionID);
    // Room for one more request: ends the oldest at the bound.
    void MakeRoom();
    // Once per frame while requests live: their ages, and the time-outs.
    void ScheduleSweep();
    void Sweep();

    std::map<unsigned, Request> m_requests;  // by connection id, oldest first
    unsigned m_current = 0;
    std::shared_ptr<Alive> m_alive;
    bool m_sweepPosted = false;
    std::vector<Deferred> m_deferred;  // in start order
    bool m_startingDeferred = false;
    uint64_t m_lastSweepFrame = 0;
    // Bumped at every change of a pending kind, so the confirmation of an older write leaves a
    // newer change pending.
    unsigned m_generation[2] = {0, 0};
    // Game seconds before pending changes are tried again after a failed try; 0: at once.
    float m_retryWait = 0;
    bool m_sendingPending = false;
    uint64_t m_lastTickFrame = ~uint64_t(0);
};
