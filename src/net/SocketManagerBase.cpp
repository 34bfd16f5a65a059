/*
 * Runs each network request on a connection of its own and routes the answer back to the listener
 * that asked. StartRequest opens the connection and records it in m_requests; the packet goes out
 * when the server's acceptance arrives, and the request ends through FinishRequest or
 * EndWithoutAnswer. While a payload or a close is handled, m_current names its connection, and
 * Send, TakeListener and FinishRequest work on that one. Changes to the score and the avatar are
 * also marked pending in the settings and sent again until the server's close confirms them; reads
 * that could show old values wait in m_deferred meanwhile. Only the server address has a lock, so
 * everything else must stay on one thread.
 */
#include "net/SocketManagerBase.h"

#include <mutex>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqCheckFriendID.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResCheckFriendID.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/CPacketSystemSendAppIconClick.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

namespace {

// Guards the host and the port below. They start with the build's DH_SERVER_HOST and
// DH_SERVER_PORT and are shared by all managers in the process.
std::mutex g_addressLock;
std::string g_serverHost = DH_SERVER_HOST;
int g_serverPort = DH_SERVER_PORT;

// A friend ID the friend ID entry can hold: 1 to 10 printable characters. Any server's own format
// fits inside that; only the limits are checked.
bool IsAcceptableFriendID(const std::string& id) {
    // Both limits matter: an empty ID fails, and so does one longer than kMaxFriendIDLength.
    if (id.empty() || id.size() > SocketManagerBase::kMaxFriendIDLength) return false;
    // Bytes are checked one by one, so text outside ASCII fails: a UTF-8 letter starting with 0xC3
    // (195) is above 0x7E (126). A space (0x20) passes.
    for (unsigned char c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

// Takes effect for requests started afterwards; connections already made keep the address they
// were given.
void SocketManagerBase::SetServerAddress(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(g_addressLock);
    g_serverHost = host;
    g_serverPort = port;
}

// Returns a copy made under the lock, so the caller never reads a string that SetServerAddress is
// replacing.
std::string SocketManagerBase::GetServerHost() {
    std::lock_guard<std::mutex> lock(g_addressLock);
    return g_serverHost;
}

int SocketManagerBase::GetServerPort() {
    std::lock_guard<std::mutex> lock(g_addressLock);
    return g_serverPort;
}

// An empty host or port 0 means there is no server. The upper bound matters because the TCP
// transport keeps only the low 16 bits of a port: 65537 would otherwise quietly become port 1.
bool SocketManagerBase::HasServer() {
    std::lock_guard<std::mutex> lock(g_addressLock);
    return !g_serverHost.empty() && g_serverPort > 0 && g_serverPort <= 65535;
}

// The settings must not be null: their avatar record is picked up here and used for the account,
// nickname and ranking from then on. m_alive is the token that posted sweeps hold weakly, so they
// can tell whether the manager still exists.
SocketManagerBase::SocketManagerBase(CSettings* settings)
    : m_settings(settings),
      m_avatarInfo(settings->m_avatarInfo.get()),
      m_impl(eng::RefPtr<SocketManagerImpl>::Adopt(SocketManagerImpl::create(this))),
      m_alive(std::make_shared<Alive>(Alive{this})) {
    // The protocol library's complaints go where the game's other diagnostics go.
    CPacketBase::SetErrorSink([](const char* line) { eng::Log("%s", line); });
}

SocketManagerBase::~SocketManagerBase() {
    m_alive.reset();  // a posted sweep finds nobody
    m_impl = nullptr;
}

bool SocketManagerBase::HasAccount() const {
    return !m_avatarInfo->m_accountID.empty();
}

// GetRequestCount is checked so that callers asking here first are refused at the limit. Calls
// that go straight to StartRequest are not refused; there MakeRoom ends the oldest request
// instead.
bool SocketManagerBase::IsEnableConnect() const {
    return MyAPI::IsInternetConnection() && GetRequestCount() < kMaxRequests;
}

// Reports the newest work not yet sent: first the last deferred read, then the latest open
// connection still waiting to send. A request that was sent and now waits for its answer does not
// count.
int SocketManagerBase::GetState() const {
    if (!m_deferred.empty()) return m_deferred.back().state;
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (!it->second.sent && !it->second.closing) return it->second.state;
    return kStateIdle;
}

// ---- requests ----

SocketManagerBase::Request* SocketManagerBase::StartRequest(int state, int category, int command,
                                                            std::unique_ptr<CPacketBase> packet,
                                                            SocketManagerDelegate* listener,
                                                            int answerCategory, int answerCommand) {
    // The listener is registered under the request's own category and command, not the answer's.
    // The token read back on the next line ties this request to exactly that registration.
    if (listener) AddDelegate(listener, category, command);
    const unsigned token = listener ? m_delegateTokens[listener] : 0;
    const bool read = ReadsOwnRow(RequestKind(category, command));
    // What the player changed goes before a read of it.
    if (read && !m_startingDeferred) SendPendingChanges();
    // A read of the player's own data waits until no write is under way, or the server could
    // answer with the values from before the write. A deferred read has no connection and no entry
    // in m_requests, so its time-out does not run yet.
    if (read && AnyWriteLive()) {
        Deferred d;
        d.state = state;
        d.category = category;
        d.command = command;
        d.answerCategory = answerCategory;
        d.answerCommand = answerCommand;
        d.packet = std::move(packet);
        d.listener = listener;
        d.token = token;
        m_deferred.push_back(std::move(d));
        // Null means that no connection was opened, here because the read was deferred and below
        // because there is no server. Callers that fill in more fields must check for it.
        return nullptr;
    }
    if (!HasServer()) {
        // No game server is set (an empty host or no port): nothing to connect to. A listener
        // keeps its registration and its own time-out, as for a server that never answers.
        eng::Log("[net] no game server is set; request (%d, %d) not sent", category, command);
        return nullptr;
    }
    // Must come before the new entry is made: ending an old request can call a listener and start
    // deferred reads, which changes m_requests.
    MakeRoom();
    const unsigned id = m_impl->Connect(GetServerHost(), GetServerPort());
    Request& r = m_requests[id];
    r.state = state;
    r.kind = RequestKind(category, command);
    // 0 stands for no answer expected; such a request is finished as soon as its packet has been
    // handed over.
    r.answer = answerCategory != 0 ? RequestKind(answerCategory, answerCommand) : 0;
    r.packet = std::move(packet);
    r.listener = listener;
    r.token = token;
    ScheduleSweep();
    // Points into m_requests, so it is good only until the request ends. Callers set their fields
    // at once and do not keep it.
    return &r;
}

// The score is stored and marked pending before anything is sent, so a failed post can be repeated
// by tick. The raised generation keeps the confirmation of an earlier post from clearing the mark
// for this score.
void SocketManagerBase::SendScore(int score) {
    m_settings->m_pendingScoreValue = score;
    m_settings->SetPending(CSettingsBase::kPendingScore);
    ++m_generation[CSettingsBase::kPendingScore];
    // Offline, the post waits for the connection to return.
    if (!MyAPI::IsInternetConnection()) return;
    StartScorePost();
}

void SocketManagerBase::StartScorePost() {
    const int score = m_settings->m_pendingScoreValue;
    Request* r =
        StartRequest(kStateSendPacket, CPacketBase::kCategoryScore, CPacketBase::kScoreSendScore,
                     std::make_unique<CPacketScoreSendScore>(m_avatarInfo->m_accountID, score), nullptr);
    if (r == nullptr) return;
    // The value and its generation are recorded together when the post starts, because the score
    // is fixed from here on. The avatar upload records its generation later, when its packet is
    // built.
    r->generation = m_generation[CSettingsBase::kPendingScore];
    r->value = score;
}

// Passes no packet: OnRecvConnectionAccepted builds it from the avatar record as it is at that
// moment.
void SocketManagerBase::StartAvatarUpload() {
    StartRequest(kStateSendAvatar, CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo, nullptr,
                 nullptr);
}

// Has neither a listener nor a pending mark, so a click whose request fails is not sent again.
void SocketManagerBase::SendAppIconClick(int screenType, int appNo) {
    StartRequest(kStateAppIconClick, CPacketBase::kCategorySystem, CPacketBase::kSystemSendAppIconClick,
                 std::make_unique<CPacketSystemSendAppIconClick>(screenType, appNo, MyAPI::GetOSType()),
                 nullptr);
}

// True means that an upload is started or already under way; false means that no connection can be
// made now. In both cases the change stays pending until an upload that contains it is confirmed.
bool SocketManagerBase::SendAvatarInfo() {
    m_settings->SetPending(CSettingsBase::kPendingAvatarInfo);
    ++m_generation[CSettingsBase::kPendingAvatarInfo];
    // One waiting for its connection is built from the record when accepted, so it carries this
    // change too; one on its way is followed by this change once it has ended (two uploads on
    // separate connections could reach the store in either order).
    if (WriteLive(CSettingsBase::kPendingAvatarInfo)) return true;
    if (!IsEnableConnect()) return false;
    StartAvatarUpload();
    return true;
}

bool SocketManagerBase::MakeNewAccount() {
    if (!IsEnableConnect()) return false;
    // Requests that are already closing do not count below, so a new account request may start
    // while an old connection is still winding down.
    const int kind = RequestKind(CPacketBase::kCategorySystem, CPacketBase::kSystemReqMakeAccount);
    for (const auto& entry : m_requests)
        if (entry.second.kind == kind && !entry.second.closing) return false;  // one account at a time
    StartRequest(kStateMakeAccount, CPacketBase::kCategorySystem, CPacketBase::kSystemReqMakeAccount, nullptr,
                 nullptr, CPacketBase::kCategorySystem, CPacketBase::kSystemResMakeAccount);
    return true;
}

void SocketManagerBase::ReqRanking(SocketManagerDelegate* listener) {
    StartRequest(kStateSendPacket, CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking,
                 std::make_unique<CPacketScoreReqRanking>(m_avatarInfo->m_accountID), listener,
                 CPacketBase::kCategoryScore, CPacketBase::kScoreResRanking);
}

// Each ID is added to the packet before the request starts, so a deferred read keeps its own list
// and does not depend on the caller's vector.
void SocketManagerBase::AvatarReqInfo(const std::vector<std::string>& friendIDs,
                                      SocketManagerDelegate* listener) {
    auto packet = std::make_unique<CPacketAvatarReqInfo>();
    for (const auto& id : friendIDs) packet->AddFriendID(id);
    StartRequest(kStateSendPacket, CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo,
                 std::move(packet), listener, CPacketBase::kCategoryAvatar, CPacketBase::kAvatarResInfo);
}

// False means that nothing was started and the listener was not registered, so it will hear
// nothing. Once started, it hears a result of -1 if the request ends without an answer.
bool SocketManagerBase::ReqCheckFriendID(const std::string& friendID, SocketManagerDelegate* listener) {
    if (!IsEnableConnect()) return false;
    const int kind = RequestKind(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID);
    for (const auto& entry : m_requests)
        if (entry.second.kind == kind && !entry.second.closing) return false;
    StartRequest(kStateCheckFriendID, CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID,
                 std::make_unique<CPacketSystemReqCheckFriendID>(friendID), listener,
                 CPacketBase::kCategorySystem, CPacketBase::kSystemResCheckFriendID);
    return true;
}

// ---- listeners ----

void SocketManagerBase::AddDelegate(SocketManagerDelegate* listener, int category, int command) {
    // A listener holds one registration at a time, and a new one replaces the old. Say it asks for
    // the ranking with token 7 and again with token 8: the answer to the first request finds 8
    // instead of 7 and is not delivered, while the second request still gets its own.
    if (listener == nullptr) return;
    m_delegates[listener] = RequestKind(category, command);
    m_delegateTokens[listener] = ++m_lastToken;
}

// Removes the registration it returns, so a listener is told once. With several listeners for the
// same kind, the container's order decides, not the order of registration.
SocketManagerDelegate* SocketManagerBase::GetDelegate(int category, int command) {
    const int kind = RequestKind(category, command);
    for (auto it = m_delegates.begin(); it != m_delegates.end(); ++it) {
        if (it->second == kind) {
            SocketManagerDelegate* listener = it->first;
            m_delegates.erase(it);
            m_delegateTokens.erase(listener);
            return listener;
        }
    }
    return nullptr;
}

// Ends the registration only; the request itself runs on. Its answer later finds no matching
// registration, so the pointer is compared but never called.
void SocketManagerBase::Cancel(SocketManagerDelegate* listener) {
    m_delegates.erase(listener);
    m_delegateTokens.erase(listener);
}

// The address alone is not enough, since a new object can be created where an old one was. Kind
// and token must match as well.
bool SocketManagerBase::IsRegistration(SocketManagerDelegate* listener, int kind, unsigned token) const {
    auto it = m_delegates.find(listener);
    if (it == m_delegates.end() || it->second != kind) return false;
    auto t = m_delegateTokens.find(listener);
    return t != m_delegateTokens.end() && t->second == token;
}

// Takes the category and command of the request, not of the answer. It needs an open current
// request, so it must be called before FinishRequest marks the request as closing.
SocketManagerDelegate* SocketManagerBase::TakeListener(int category, int command) {
    Request* r = CurrentRequest();
    if (r == nullptr) return nullptr;
    if (r->listener == nullptr) return GetDelegate(category, command);  // registered by hand
    // Only the registration this request made: a listener gone since (cancelled, and perhaps a new
    // one made at the same address, registered for its own request) hears nothing of it.
    if (!IsRegistration(r->listener, RequestKind(category, command), r->token)) return nullptr;
    m_delegates.erase(r->listener);
    m_delegateTokens.erase(r->listener);
    return r->listener;
}

// ---- connections ----

SocketManagerBase::Request* SocketManagerBase::CurrentRequest() {
    auto it = m_requests.find(m_current);
    if (it == m_requests.end() || it->second.closing) return nullptr;
    return &it->second;
}

void SocketManagerBase::Disconnect() {
    FinishRequest();
}

void SocketManagerBase::Send(const void* bytes, size_t length) {
    // 0 means that no connection is being handled, and the bytes are dropped.
    if (m_current != 0) m_impl->Send(m_current, bytes, length);
}

// Create builds the bytes, so it must run before the data and size are read. The packet stays the
// caller's.
void SocketManagerBase::SendPacket(CPacketBase* packet) {
    if (packet == nullptr) return;
    packet->Create();
    if (packet->IsWriteFailed()) return;  // not a whole packet: reported by the packet already
    Send(packet->GetData(), static_cast<size_t>(packet->GetDataSize()));
}

// Ends the current request in an orderly way; a second call does nothing. A score post that was
// sent without an answer is drained, while an answered ranking or a request never sent is not. The
// entry may be erased here, so no reference to the request may be used afterwards.
void SocketManagerBase::FinishRequest() {
    auto it = m_requests.find(m_current);
    if (it == m_requests.end() || it->second.closing) return;
    it->second.closing = true;
    it->second.packet.reset();
    // Sent and not answered: the server has not shown it read everything, so drain first.
    m_impl->Disconnect(m_current, it->second.sent && !it->second.answered);
    // Nothing left to write: gone at once. Otherwise it ends with the server's close.
    if (!m_impl->HasConnection(m_current)) m_requests.erase(it);
}

void SocketManagerBase::EndWithoutAnswer(unsigned connectionID, bool abort) {
    auto it = m_requests.find(connectionID);
    if (it == m_requests.end()) return;
    // A closing request has already had its outcome, so no listener is told about it again.
    const bool wasOpen = !it->second.closing;
    const bool friendCheck = wasOpen && it->second.kind == RequestKind(CPacketBase::kCategorySystem,
                                                                       CPacketBase::kSystemReqCheckFriendID);
    // TakeListener and FinishRequest work on m_current, which is therefore switched to this
    // connection and put back before any listener runs.
    const unsigned previous = m_current;
    m_current = connectionID;
    SocketManagerDelegate* listener =
        friendCheck ? TakeListener(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID)
                    : nullptr;
    // Keeps the kind after the entry is erased. WriteEnded must run after the erase, or the dead
    // write would still count as live.
    Request ended;
    ended.kind = it->second.kind;
    if (abort) {
        m_impl->Abort(connectionID);
        m_requests.erase(it);
    } else {
        FinishRequest();
    }
    m_current = previous;
    if (abort && PendingKindOf(ended.kind) >= 0) WriteEnded(ended, false);
    // Only the friend ID check reports a failure this way, and the nickname is null then.
    // Listeners of other requests keep their registration and hear nothing. The request is already
    // ended, so the listener may start a new one from here.
    if (listener) listener->OnRecvSystemResCheckFriendID(-1, nullptr);
    StartDeferred();
}

bool SocketManagerBase::ReadsOwnRow(int kind) {
    return kind == RequestKind(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo) ||
           kind == RequestKind(CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking);
}

// Maps a request to the pending mark it settles; -1 means that it is not a write. The result also
// serves as the index into m_generation.
int SocketManagerBase::PendingKindOf(int requestKind) {
    if (requestKind == RequestKind(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo))
        return CSettingsBase::kPendingAvatarInfo;
    if (requestKind == RequestKind(CPacketBase::kCategoryScore, CPacketBase::kScoreSendScore))
        return CSettingsBase::kPendingScore;
    return -1;
}

// Closing requests count on purpose: a write that is still draining has not been confirmed, and a
// second one could overtake it.
bool SocketManagerBase::WriteLive(int pendingKind) const {
    for (const auto& entry : m_requests)
        if (PendingKindOf(entry.second.kind) == pendingKind) return true;
    return false;
}

bool SocketManagerBase::AnyWriteLive() const {
    for (const auto& entry : m_requests)
        if (PendingKindOf(entry.second.kind) >= 0) return true;
    return false;
}

bool SocketManagerBase::HasPendingChanges() const {
    return m_settings->IsPending(CSettingsBase::kPendingAvatarInfo) ||
           m_settings->IsPending(CSettingsBase::kPendingScore);
}

void SocketManagerBase::SendPendingChanges() {
    // m_sendingPending stops this from being entered again through the requests it starts. The
    // retry wait is respected here too, so contacts that should send at once set it to 0 first.
    if (m_sendingPending || m_retryWait > 0 || !HasPendingChanges() || !HasAccount() || !HasServer()) return;
    if (!MyAPI::IsInternetConnection()) return;
    m_sendingPending = true;
    // Follows the order kept by the settings. A kind with a write still live is skipped; when that
    // write is confirmed, WriteEnded comes back here.
    for (CSettingsBase::PendingKind kind : m_settings->GetPendingOrder()) {
        if (WriteLive(kind)) continue;
        if (GetRequestCount() >= kMaxRequests) break;  // the rest at the next chance
        if (kind == CSettingsBase::kPendingAvatarInfo) {
            StartAvatarUpload();
        } else {
            StartScorePost();
        }
    }
    m_sendingPending = false;
}

void SocketManagerBase::WriteEnded(const Request& request, bool confirmed) {
    const int kind = PendingKindOf(request.kind);
    if (kind < 0) return;
    if (!confirmed) {
        // Tried again after the retry wait (or at the next contact), not at once.
        m_retryWait = kPendingRetryInterval;
        return;
    }
    const auto pending = CSettingsBase::PendingKind(kind);
    // Clears the mark only if nothing changed since the packet was made. Example: an upload
    // carries generation 3 and the player edits the avatar again, making it 4. The confirmation
    // for 3 leaves the mark set, and the call to SendPendingChanges below sends the newer record.
    if (request.generation == m_generation[kind] && m_settings->IsPending(pending)) {
        m_settings->ClearPending(pending);
        // Kept, so a later launch does not send it again.
        m_settings->Save();
    }
    // The server is there: what else is pending (a newer change included) goes now.
    m_retryWait = 0;
    SendPendingChanges();
}

void SocketManagerBase::tick(float dt) {
    // Several layers may step it in one frame: once is enough.
    const uint64_t frame = eng::Director::Get().GetFrameCount();
    if (frame == m_lastTickFrame) return;
    m_lastTickFrame = frame;
    // The wait below runs down only while there is something to send and no write is live.
    if (!HasPendingChanges() || AnyWriteLive() || !HasServer()) return;
    if (m_retryWait > 0) {
        // The frame that uses up the wait only counts: with 0.010 s left and a step of 0.016 s it
        // drops to -0.006, and the next frame's tick sends.
        m_retryWait -= dt;
        return;
    }
    if (!MyAPI::IsInternetConnection()) {
        // Asked again after the interval: the changes go once the connection returns.
        m_retryWait = kPendingRetryInterval;
        return;
    }
    if (!HasAccount()) {
        // The changes need the player's account first; its answer sends them.
        MakeNewAccount();
        m_retryWait = kPendingRetryInterval;
        return;
    }
    SendPendingChanges();
}

void SocketManagerBase::StartDeferred() {
    // Called after every ending, and does nothing until the last write is gone.
    if (m_startingDeferred || m_deferred.empty() || AnyWriteLive()) return;
    m_startingDeferred = true;
    std::vector<Deferred> waiting;
    // The list is swapped out first because StartRequest may defer a read again, which would
    // otherwise change the list during the loop.
    waiting.swap(m_deferred);
    for (Deferred& d : waiting) {
        if (d.listener) {
            // A listener that cancelled or registered for something else while waiting gets no
            // request. The others are registered afresh by StartRequest, with a new token.
            if (!IsRegistration(d.listener, RequestKind(d.category, d.command), d.token)) continue;
        }
        StartRequest(d.state, d.category, d.command, std::move(d.packet), d.listener, d.answerCategory,
                     d.answerCommand);
    }
    m_startingDeferred = false;
}

void SocketManagerBase::MakeRoom() {
    // A loop, because ending one request can start others that take the freed place. The first key
    // counts as the oldest, which relies on connection numbers that grow.
    while (m_requests.size() >= kMaxRequests) {
        const unsigned oldest = m_requests.begin()->first;
        eng::Log("[net] %zu requests under way: the oldest (connection %u) is ended", m_requests.size(),
                 oldest);
        EndWithoutAnswer(oldest, true);
    }
}

void SocketManagerBase::ScheduleSweep() {
    // At most one sweep is posted at a time, however many requests start.
    if (m_sweepPosted) return;
    m_sweepPosted = true;
    m_lastSweepFrame = eng::Director::Get().GetFrameCount();
    // Holds the manager only weakly: a sweep that runs after the destructor finds the token gone
    // and does nothing.
    eng::MainThreadQueue::Get().Post([alive = std::weak_ptr<Alive>(m_alive)] {
        if (auto a = alive.lock()) a->manager->Sweep();
    });
}

void SocketManagerBase::Sweep() {
    // Cleared first, so that requests started while old ones are being ended can post the next
    // sweep.
    m_sweepPosted = false;
    // Ages advance with the game's frames only (a queue drained outside a frame adds nothing).
    const eng::Director& director = eng::Director::Get();
    const uint64_t frame = director.GetFrameCount();
    const float dt = frame != m_lastSweepFrame ? director.GetDeltaTime() : 0.0f;
    // The numbers are collected first because EndWithoutAnswer erases entries and may end or start
    // others. A number that is gone by its turn is ignored there. Closing requests age too, so a
    // server that never closes cannot hold one forever.
    std::vector<unsigned> expired;
    for (auto& entry : m_requests) {
        entry.second.age += dt;
        if (entry.second.age >= kRequestTimeout) expired.push_back(entry.first);
    }
    for (unsigned id : expired) {
        eng::Log("[net] request on connection %u timed out", id);
        EndWithoutAnswer(id, true);
    }
    if (!m_requests.empty()) ScheduleSweep();
    m_lastSweepFrame = frame;
}

// ---- receiving ----

void SocketManagerBase::OnConnectionRecv(unsigned connectionID, const uint8_t* bytes, size_t length) {
    auto it = m_requests.find(connectionID);
    if (it == m_requests.end() || it->second.closing) return;
    // The previous value is restored afterwards, so nested handling does not lose its place. The
    // iterator is not used after OnRecv, which may have erased the entry.
    const unsigned previous = m_current;
    m_current = connectionID;
    OnRecv(bytes, length);
    m_current = previous;
    // The server answered: it is reachable, so what is pending goes now.
    m_retryWait = 0;
    SendPendingChanges();
    StartDeferred();
}

void SocketManagerBase::OnConnectionClosed(unsigned connectionID) {
    auto it = m_requests.find(connectionID);
    if (it == m_requests.end()) return;
    // Closing means that this side had already finished, so the close is the expected end. An open
    // request goes to EndAsDisconnect instead, where a write counts as failed and stays pending.
    if (it->second.closing) {
        // Drained and closed: done. After a write the server's close is its confirmation.
        const bool sent = it->second.sent;
        const int kind = it->second.kind;
        const unsigned generation = it->second.generation;
        m_requests.erase(it);
        if (sent && PendingKindOf(kind) >= 0) {
            Request ended;
            ended.kind = kind;
            ended.generation = generation;
            WriteEnded(ended, true);
        }
        StartDeferred();
        return;
    }
    EndAsDisconnect(connectionID);
}

// A request that ends before its answer: its listener hears the end as its own connection's.
void SocketManagerBase::EndAsDisconnect(unsigned connectionID) {
    const unsigned previous = m_current;
    m_current = connectionID;
    OnDisconnect();
    m_current = previous;
    StartDeferred();
}

void SocketManagerBase::OnConnectionAbandoned(unsigned connectionID) {
    auto it = m_requests.find(connectionID);
    if (it == m_requests.end()) return;
    if (it->second.closing) {
        // Given up while its last bytes were going out: a write on it is not confirmed.
        Request ended;
        ended.kind = it->second.kind;
        m_requests.erase(it);
        WriteEnded(ended, false);
        StartDeferred();
        return;
    }
    EndAsDisconnect(connectionID);
}

void SocketManagerBase::OnRecv(const uint8_t* bytes, size_t length) {
    // Parsed as a bare packet only to read the category and command; each handler parses the whole
    // payload again as its own type. Unknown categories and commands are ignored.
    CPacketBase header;
    if (!header.SetPacket(bytes, length)) {
        eng::Log("[net] payload of %zu bytes is too short for a packet; ignored", length);
        return;
    }
    switch (header.GetCategory()) {
        case CPacketBase::kCategorySystem:
            OnRecvSystem(bytes, length, header.GetCommand());
            break;
        case CPacketBase::kCategoryAvatar:
            if (header.GetCommand() == CPacketBase::kAvatarResInfo) OnRecvAvatarResInfo(bytes, length);
            break;
        case CPacketBase::kCategoryScore:
            if (header.GetCommand() == CPacketBase::kScoreResRanking) OnRecvScoreResRanking(bytes, length);
            break;
        default:
            break;
    }
}

void SocketManagerBase::OnRecvSystem(const uint8_t* bytes, size_t length, int command) {
    switch (command) {
        case CPacketBase::kSystemConnectionAccepted:
            OnRecvConnectionAccepted();
            break;
        case CPacketBase::kSystemResMakeAccount:
            OnRecvSystemResMakeAccount(bytes, length);
            break;
        case CPacketBase::kSystemResCheckFriendID:
            OnRecvSystemResCheckFriendID(bytes, length);
            break;
        default:
            break;
    }
}

// Accepts an answer only on the connection that asked for it and after the request was sent.
// Marking it as answered means that FinishRequest need not drain. If the payload then proves
// malformed, the request stays open until the server closes or the time-out ends it.
bool SocketManagerBase::ExpectsAnswer(int category, int command) {
    Request* r = CurrentRequest();
    if (r && r->sent && r->answer == RequestKind(category, command)) {
        r->answered = true;
        return true;
    }
    eng::Log("[net] answer (%d, %d) on connection %u that did not ask for it; ignored", category, command,
             m_current);
    return false;
}

void SocketManagerBase::SendPendingPacket(Request& request) {
    // Moved out of the request, so the packet belongs to this function while the request may be
    // erased.
    std::unique_ptr<CPacketBase> packet = std::move(request.packet);
    if (PendingKindOf(request.kind) == CSettingsBase::kPendingScore) {
        // With the account as it is now (it may have arrived since the post started).
        packet = std::make_unique<CPacketScoreSendScore>(m_avatarInfo->m_accountID, request.value);
    }
    if (!HasAccount()) {
        // Every request here needs an account: not sent.
        EndWithoutAnswer(m_current, false);
        return;
    }
    SendPacket(packet.get());
    request.sent = true;
    request.state = kStateIdle;
    // With an answer to come the connection stays for it; otherwise it closes once written.
    if (request.answer == 0) FinishRequest();
}

void SocketManagerBase::OnRecvConnectionAccepted() {
    Request* r = CurrentRequest();
    if (r == nullptr || r->sent) return;  // a repeated acceptance changes nothing
    switch (r->state) {
        case kStateIdle:
        case kStateSendPacket:
        case kStateCheckFriendID:
        case kStateAppIconClick:
            SendPendingPacket(*r);
            break;
        case kStateMakeAccount:
            if (!HasAccount()) {
                CPacketSystemReqMakeAccount request(MyAPI::GetOSType());
                SendPacket(&request);
                r->sent = true;  // stays in this state until the account arrives (or the end)
            } else {
                FinishRequest();  // already have one: nothing to ask for
            }
            break;
        case kStateSendAvatar:
            if (HasAccount()) {
                CPacketAvatarSetAvatarInfo request(m_avatarInfo->m_accountID, m_avatarInfo->m_nickname,
                                                   m_avatarInfo->m_type);
                SendPacket(&request);
                r->sent = true;
                // Recorded as the packet is built from the record, so changes made while waiting
                // for the connection are covered by this upload.
                r->generation = m_generation[CSettingsBase::kPendingAvatarInfo];
                r->state = kStateIdle;
            } else {
                // Sent once an account exists (after the account answer).
                m_settings->m_reserveSendAvatarInfoFirst = true;
            }
            FinishRequest();
            break;
        default:
            break;
    }
}

void SocketManagerBase::OnRecvSystemResMakeAccount(const uint8_t* bytes, size_t length) {
    if (!ExpectsAnswer(CPacketBase::kCategorySystem, CPacketBase::kSystemResMakeAccount)) return;
    CPacketSystemResMakeAccount packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed account answer; ignored");
        return;
    }
    // Checked before anything is stored, so an unusable answer leaves the current account
    // untouched.
    if (packet.GetAccountID().empty() || !IsAcceptableFriendID(packet.GetFriendID())) {
        eng::Log(
            "[net] account answer with an empty account ID or an unusable friend ID (%zu bytes); ignored",
            packet.GetFriendID().size());
        return;
    }
    m_avatarInfo->m_accountID = packet.GetAccountID();
    m_avatarInfo->m_friendID = packet.GetFriendID();
    // Saved before the request is finished and follow-up uploads start, so the new account is kept
    // first.
    m_settings->Save();
    FinishRequest();
    if (m_settings->m_reserveSendAvatarInfoFirst) {
        m_settings->m_reserveSendAvatarInfoFirst = false;
        if (!SendAvatarInfo()) m_settings->m_reserveSendAvatarInfoFirst = true;  // next account check
    }
}

void SocketManagerBase::OnRecvSystemResCheckFriendID(const uint8_t* bytes, size_t length) {
    if (!ExpectsAnswer(CPacketBase::kCategorySystem, CPacketBase::kSystemResCheckFriendID)) return;
    CPacketSystemResCheckFriendID packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed friend ID answer; ignored");
        return;
    }
    // The order matters: TakeListener finds only an open request, so after FinishRequest it would
    // return null and the listener would never hear the answer.
    SocketManagerDelegate* listener =
        TakeListener(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID);
    // Finished before the listener runs, so a listener may start the next request at once.
    FinishRequest();
    if (listener) listener->OnRecvSystemResCheckFriendID(packet.GetResult(), packet.GetNickname().c_str());
}

void SocketManagerBase::OnRecvAvatarResInfo(const uint8_t* bytes, size_t length) {
    if (!ExpectsAnswer(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarResInfo)) return;
    CPacketAvatarResInfo packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed avatar answer; ignored");
        return;
    }
    SocketManagerDelegate* listener = TakeListener(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo);
    FinishRequest();
    if (listener) listener->OnRecvAvatarResInfo(packet.GetAvatarResInfo());
}

void SocketManagerBase::OnRecvScoreResRanking(const uint8_t* bytes, size_t length) {
    if (!ExpectsAnswer(CPacketBase::kCategoryScore, CPacketBase::kScoreResRanking)) return;
    CPacketScoreResRanking packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed ranking answer; ignored");
        return;
    }
    const auto& rows = packet.GetScoreResRankingInfo();
    if (rows.size() > size_t(kMaxRankingRows))
        eng::Log("[net] ranking answer of %zu rows: the first %d kept", rows.size(), kMaxRankingRows);
    // The old list is dropped only after the new answer has been parsed, so a malformed one leaves
    // the previous ranking in place.
    m_avatarInfo->ClearScoreRankingInfo();
    for (size_t i = 0; i < rows.size() && i < size_t(kMaxRankingRows); ++i) {
        const ScoreResRankingInfo& entry = rows[i];
        ScoreRankingInfo info;
        info.avatarType = entry.avatarType;
        info.score = entry.score;
        info.rank = entry.rank;
        info.friendID = entry.friendID;
        // The player's own entry shows the local nickname, whatever the server has.
        info.nickName = CAvatarInfo::SameFriendID(entry.friendID, m_avatarInfo->m_friendID)
                            ? m_avatarInfo->m_nickname
                            : entry.nickName;
        m_avatarInfo->AddScoreRankingInfo(info);
    }
    // Saved before the listener is told. It gets no rows as arguments; they are in the avatar
    // record by now.
    m_settings->Save();
    SocketManagerDelegate* listener =
        TakeListener(CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking);
    FinishRequest();
    if (listener) listener->OnRecvScoreResRanking();
}

void SocketManagerBase::OnDisconnect() {
    // The server closed before the request was done: it ends here.
    auto it = m_requests.find(m_current);
    if (it == m_requests.end()) return;
    EndWithoutAnswer(m_current, true);
}
