#include "net/SocketManagerImpl.h"

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "net/CSockClientDelegate.h"
#include "net/SocketManagerBase.h"

namespace {

// (category, command) of a payload, or (-1, -1) when it is too short to hold a packet header.
std::pair<int, int> PacketKind(const uint8_t* p, size_t n) {
    if (n < 8) return {-1, -1};
    auto be = [p](size_t i) {
        return static_cast<int>(uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 |
                                uint32_t(p[i + 3]));
    };
    return {be(0), be(4)};
}

void TraceFrame(const char* event, unsigned connectionID, const uint8_t* bytes, size_t length) {
    if (!eng::TraceEnabled()) return;
    const auto kind = PacketKind(bytes, length);
    eng::TraceEvent(event)
        .Add("category", kind.first)
        .Add("command", kind.second)
        .Add("length", static_cast<long long>(length))
        .Add("conn", connectionID);
}

}  // namespace

// Worker side of one connection: copies what the worker delivers and posts it to the main
// thread with the connection id. Touches nothing else.
class SocketManagerImpl::Relay : public CSockClientDelegate {
public:
    Relay(std::weak_ptr<Handle> handle, unsigned connectionID)
        : m_handle(std::move(handle)), m_id(connectionID) {}

    void OnRecv(const uint8_t* bytes, size_t length) override {
        std::vector<uint8_t> payload(bytes, bytes + length);
        eng::MainThreadQueue::Get().Post([handle = m_handle, id = m_id, payload = std::move(payload)] {
            if (auto h = handle.lock()) h->impl->DeliverRecv(id, payload);
        });
    }
    void OnDisconnect() override {
        eng::MainThreadQueue::Get().Post([handle = m_handle, id = m_id] {
            if (auto h = handle.lock()) h->impl->DeliverDisconnect(id, false);
        });
    }
    void OnAbandon() override {
        eng::MainThreadQueue::Get().Post([handle = m_handle, id = m_id] {
            if (auto h = handle.lock()) h->impl->DeliverDisconnect(id, true);
        });
    }

private:
    std::weak_ptr<Handle> m_handle;
    unsigned m_id;
};

SocketManagerImpl* SocketManagerImpl::create(SocketManagerBase* manager) {
    return new SocketManagerImpl(manager);
}

SocketManagerImpl::SocketManagerImpl(SocketManagerBase* manager)
    : m_manager(manager), m_handle(std::make_shared<Handle>(Handle{this})) {}

SocketManagerImpl::~SocketManagerImpl() {
    while (!m_connections.empty()) ReleaseConnection(m_connections.begin()->first);
    m_handle.reset();  // events still queued find nobody
}

void SocketManagerImpl::ReleaseConnection(unsigned connectionID) {
    auto it = m_connections.find(connectionID);
    if (it == m_connections.end()) return;
    // The client goes first: releasing it joins its worker, which may still be using the relay.
    it->second.client = nullptr;
    it->second.relay.reset();
    m_connections.erase(it);
}

unsigned SocketManagerImpl::Connect(const std::string& host, int port) {
    const unsigned id = ++m_lastID;
    Connection& c = m_connections[id];
    c.relay.reset(new Relay(m_handle, id));
    c.client = eng::RefPtr<CSockClient>::Adopt(CSockClient::create(c.relay.get()));
    c.client->Connect(host, port);
    if (eng::TraceEnabled()) eng::TraceEvent("connect").Add("host", host).Add("port", port).Add("conn", id);
    return id;
}

void SocketManagerImpl::Disconnect(unsigned connectionID, bool drain) {
    auto it = m_connections.find(connectionID);
    if (it == m_connections.end() || it->second.ending) return;
    it->second.ending = true;
    if (eng::TraceEnabled()) eng::TraceEvent("disconnect").Add("by", "client").Add("conn", connectionID);
    // A plain close could still lose bytes the kernel holds (a reset discards them), so an
    // unanswered request always ends by the orderly way.
    if (!drain && it->second.client->IsSendQueueEmpty()) {
        it->second.client->Disconnect();
        ReleaseConnection(connectionID);
    } else {
        // Still writing: the rest goes out, then the server's close lets the client go.
        it->second.client->CloseWhenSent();
    }
}

void SocketManagerImpl::Abort(unsigned connectionID) {
    auto it = m_connections.find(connectionID);
    if (it == m_connections.end()) return;
    if (!it->second.ending && eng::TraceEnabled())
        eng::TraceEvent("disconnect").Add("by", "client").Add("conn", connectionID);
    it->second.client->Disconnect();
    ReleaseConnection(connectionID);
}

void SocketManagerImpl::Send(unsigned connectionID, const void* bytes, size_t length) {
    auto it = m_connections.find(connectionID);
    if (it == m_connections.end() || it->second.ending) return;
    TraceFrame("frame-sent", connectionID, static_cast<const uint8_t*>(bytes), length);
    it->second.client->Send(bytes, length);
}

bool SocketManagerImpl::IsConnectionOpen(unsigned connectionID) const {
    auto it = m_connections.find(connectionID);
    return it != m_connections.end() && !it->second.ending;
}

void SocketManagerImpl::DeliverRecv(unsigned connectionID, const std::vector<uint8_t>& payload) {
    TraceFrame("frame-recv", connectionID, payload.data(), payload.size());
    if (!IsConnectionOpen(connectionID)) return;  // ended (by us) before its payload was handled
    if (m_manager) m_manager->OnConnectionRecv(connectionID, payload.data(), payload.size());
}

void SocketManagerImpl::DeliverDisconnect(unsigned connectionID, bool abandoned) {
    auto it = m_connections.find(connectionID);
    // An abandon after our own close was traced with that close.
    const bool tracedAlready = abandoned && it != m_connections.end() && it->second.ending;
    if (eng::TraceEnabled() && !tracedAlready)
        eng::TraceEvent("disconnect").Add("by", abandoned ? "client" : "server").Add("conn", connectionID);
    if (it == m_connections.end()) return;
    if (abandoned && !it->second.ending)
        eng::Log("[net] connection %u given up (refused, reset, unwritable or an impossible frame)",
                 connectionID);
    ReleaseConnection(connectionID);
    if (!m_manager) return;
    if (abandoned) {
        m_manager->OnConnectionAbandoned(connectionID);
    } else {
        m_manager->OnConnectionClosed(connectionID);
    }
}
