#include "net/SocketManagerBase.h"

#include <mutex>

#include "engine/base/Log.h"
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

std::mutex g_addressLock;
std::string g_serverHost = DH_SERVER_HOST;
int g_serverPort = DH_SERVER_PORT;

}  // namespace

void SocketManagerBase::SetServerAddress(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(g_addressLock);
    g_serverHost = host;
    g_serverPort = port;
}

std::string SocketManagerBase::GetServerHost() {
    std::lock_guard<std::mutex> lock(g_addressLock);
    return g_serverHost;
}

int SocketManagerBase::GetServerPort() {
    std::lock_guard<std::mutex> lock(g_addressLock);
    return g_serverPort;
}

SocketManagerBase::SocketManagerBase(CSettings* settings)
    : m_settings(settings),
      m_avatarInfo(settings->m_avatarInfo.get()),
      m_impl(eng::RefPtr<SocketManagerImpl>::Adopt(SocketManagerImpl::create(this))) {}

SocketManagerBase::~SocketManagerBase() {
    m_impl = nullptr;
}

bool SocketManagerBase::HasAccount() const {
    return !m_avatarInfo->m_accountID.empty();
}

bool SocketManagerBase::HasOpenConnection() const {
    return m_impl && m_impl->IsConnectionOpen();
}

bool SocketManagerBase::IsEnableConnect() const {
    return MyAPI::IsInternetConnection() && IsStateIdle();
}

// ---- requests ----

void SocketManagerBase::SendScore(int score) {
    SetPendingPacket(std::make_unique<CPacketScoreSendScore>(m_avatarInfo->m_accountID, score));
    Connect();
    m_state = kStateSendPacket;
}

void SocketManagerBase::SendAppIconClick(int screenType, int appNo) {
    SetPendingPacket(std::make_unique<CPacketSystemSendAppIconClick>(screenType, appNo, MyAPI::GetOSType()));
    Connect();
    m_state = kStateAppIconClick;
}

bool SocketManagerBase::SendAvatarInfo() {
    if (!IsEnableConnect()) return false;
    Connect();
    m_state = kStateSendAvatar;
    return true;
}

bool SocketManagerBase::MakeNewAccount() {
    if (!IsEnableConnect()) return false;
    Connect();
    m_state = kStateMakeAccount;
    return true;
}

void SocketManagerBase::ReqRanking(SocketManagerDelegate* listener) {
    SetPendingPacket(std::make_unique<CPacketScoreReqRanking>(m_avatarInfo->m_accountID));
    AddDelegate(listener, CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking);
    Connect();
    m_state = kStateSendPacket;
}

void SocketManagerBase::AvatarReqInfo(const std::vector<std::string>& friendIDs,
                                      SocketManagerDelegate* listener) {
    auto packet = std::make_unique<CPacketAvatarReqInfo>();
    for (const auto& id : friendIDs) packet->AddFriendID(id);
    SetPendingPacket(std::move(packet));
    AddDelegate(listener, CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo);
    Connect();
    m_state = kStateSendPacket;
}

bool SocketManagerBase::ReqCheckFriendID(const std::string& friendID, SocketManagerDelegate* listener) {
    if (!IsEnableConnect()) return false;
    SetPendingPacket(std::make_unique<CPacketSystemReqCheckFriendID>(friendID));
    AddDelegate(listener, CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID);
    Connect();
    m_state = kStateCheckFriendID;
    return true;
}

// ---- listeners ----

void SocketManagerBase::AddDelegate(SocketManagerDelegate* listener, int category, int command) {
    if (listener == nullptr) return;
    m_delegates[listener] = RequestKind(category, command);
}

SocketManagerDelegate* SocketManagerBase::GetDelegate(int category, int command) {
    const int kind = RequestKind(category, command);
    for (auto it = m_delegates.begin(); it != m_delegates.end(); ++it) {
        if (it->second == kind) {
            SocketManagerDelegate* listener = it->first;
            m_delegates.erase(it);
            return listener;
        }
    }
    return nullptr;
}

void SocketManagerBase::Cancel(SocketManagerDelegate* listener) {
    m_delegates.erase(listener);
}

// ---- connection ----

void SocketManagerBase::Connect() {
    m_impl->Connect(GetServerHost(), GetServerPort());
}

void SocketManagerBase::Disconnect() {
    m_impl->Disconnect();
}

void SocketManagerBase::Send(const void* bytes, size_t length) {
    m_impl->Send(bytes, length);
}

void SocketManagerBase::SendPacket(CPacketBase* packet) {
    if (packet == nullptr) return;
    packet->Create();
    Send(packet->GetData(), static_cast<size_t>(packet->GetDataSize()));
}

void SocketManagerBase::FinishRequest() {
    m_state = kStateIdle;
    Disconnect();
}

// ---- receiving ----

void SocketManagerBase::OnRecv(const uint8_t* bytes, size_t length) {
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

void SocketManagerBase::SendPendingPacket() {
    std::unique_ptr<CPacketBase> packet = std::move(m_packet);
    if (HasAccount()) {
        SendPacket(packet.get());
        m_state = kStateIdle;  // the connection stays open for the answer
    } else {
        FinishRequest();  // every request here needs an account: not sent
    }
}

void SocketManagerBase::OnRecvConnectionAccepted() {
    switch (m_state) {
        case kStateIdle:
        case kStateSendPacket:
        case kStateCheckFriendID:
            SendPendingPacket();
            break;
        case kStateMakeAccount:
            if (!HasAccount()) {
                CPacketSystemReqMakeAccount request(MyAPI::GetOSType());
                SendPacket(&request);
                // Stays in this state until the account arrives (or the server closes).
            } else {
                FinishRequest();  // already have one: nothing to ask for
            }
            break;
        case kStateSendAvatar:
            if (HasAccount()) {
                CPacketAvatarSetAvatarInfo request(m_avatarInfo->m_accountID, m_avatarInfo->m_nickname,
                                                   m_avatarInfo->m_type);
                SendPacket(&request);
                m_state = kStateIdle;
            } else {
                // Sent once an account exists (after the account answer).
                m_settings->m_reserveSendAvatarInfoFirst = true;
                FinishRequest();
            }
            break;
        case kStateAppIconClick: {
            std::unique_ptr<CPacketBase> packet = std::move(m_packet);
            if (HasAccount()) {
                SendPacket(packet.get());
                m_state = kStateIdle;
            } else {
                FinishRequest();
            }
            break;
        }
        default:
            break;
    }
}

void SocketManagerBase::OnRecvSystemResMakeAccount(const uint8_t* bytes, size_t length) {
    CPacketSystemResMakeAccount packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed account answer; ignored");
        return;
    }
    m_avatarInfo->m_accountID = packet.GetAccountID();
    m_avatarInfo->m_friendID = packet.GetFriendID();
    m_settings->Save();
    FinishRequest();
    if (m_settings->m_reserveSendAvatarInfoFirst) {
        // Main thread, so the new connection may replace the one that just answered.
        m_settings->m_reserveSendAvatarInfoFirst = false;
        SendAvatarInfo();
    }
}

void SocketManagerBase::OnRecvSystemResCheckFriendID(const uint8_t* bytes, size_t length) {
    CPacketSystemResCheckFriendID packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed friend ID answer; ignored");
        return;
    }
    // Finished before the listener runs, so a listener may start the next request at once.
    FinishRequest();
    if (SocketManagerDelegate* listener =
            GetDelegate(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID))
        listener->OnRecvSystemResCheckFriendID(packet.GetResult(), packet.GetNickname().c_str());
}

void SocketManagerBase::OnRecvAvatarResInfo(const uint8_t* bytes, size_t length) {
    CPacketAvatarResInfo packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed avatar answer; ignored");
        return;
    }
    FinishRequest();
    if (SocketManagerDelegate* listener =
            GetDelegate(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo))
        listener->OnRecvAvatarResInfo(packet.GetAvatarResInfo());
}

void SocketManagerBase::OnRecvScoreResRanking(const uint8_t* bytes, size_t length) {
    CPacketScoreResRanking packet;
    if (!packet.SetPacket(bytes, length)) {
        eng::Log("[net] malformed ranking answer; ignored");
        return;
    }
    m_avatarInfo->ClearScoreRankingInfo();
    for (const auto& entry : packet.GetScoreResRankingInfo()) {
        ScoreRankingInfo info;
        info.avatarType = entry.avatarType;
        info.score = entry.score;
        info.rank = entry.rank;
        info.friendID = entry.friendID;
        // The player's own entry shows the local nickname, whatever the server has.
        info.nickName =
            entry.friendID == m_avatarInfo->m_friendID ? m_avatarInfo->m_nickname : entry.nickName;
        m_avatarInfo->AddScoreRankingInfo(info);
    }
    m_settings->Save();
    FinishRequest();
    if (SocketManagerDelegate* listener =
            GetDelegate(CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking))
        listener->OnRecvScoreResRanking();
}

void SocketManagerBase::OnDisconnect() {
    m_packet.reset();
    FinishRequest();
    if (SocketManagerDelegate* listener =
            GetDelegate(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID))
        listener->OnRecvSystemResCheckFriendID(-1, nullptr);
}
