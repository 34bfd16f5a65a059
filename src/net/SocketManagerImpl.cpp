#include "net/SocketManagerImpl.h"

#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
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
            if (auto h = handle.lock()) h->impl->DeliverDisconnect(id);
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
    ReleaseClient();
    m_handle.reset();  // events still queued find nobody
}

void SocketManagerImpl::ReleaseClient() {
    // The client goes first: releasing it joins its worker, which may still be using the relay.
    m_client = nullptr;
    m_relay.reset();
    m_open = false;
}

void SocketManagerImpl::Connect(const std::string& host, int port) {
    ReleaseClient();
    ++m_connectionID;
    m_relay.reset(new Relay(m_handle, m_connectionID));
    m_client = eng::RefPtr<CSockClient>::Adopt(CSockClient::create(m_relay.get()));
    m_client->Connect(host, port);
    m_open = true;
    if (eng::TraceEnabled())
        eng::TraceEvent("connect").Add("host", host).Add("port", port).Add("conn", m_connectionID);
}

void SocketManagerImpl::Disconnect() {
    if (!m_client) return;
    m_client->Disconnect();
    if (m_open && eng::TraceEnabled())
        eng::TraceEvent("disconnect").Add("by", "client").Add("conn", m_connectionID);
    m_open = false;
}

void SocketManagerImpl::Send(const void* bytes, size_t length) {
    if (!m_client) return;
    TraceFrame("frame-sent", m_connectionID, static_cast<const uint8_t*>(bytes), length);
    m_client->Send(bytes, length);
}

void SocketManagerImpl::DeliverRecv(unsigned connectionID, const std::vector<uint8_t>& payload) {
    TraceFrame("frame-recv", connectionID, payload.data(), payload.size());
    if (connectionID != m_connectionID || !m_open) return;  // a replaced or closed connection
    OnRecv(payload.data(), payload.size());
}

void SocketManagerImpl::DeliverDisconnect(unsigned connectionID) {
    if (eng::TraceEnabled()) eng::TraceEvent("disconnect").Add("by", "server").Add("conn", connectionID);
    if (connectionID != m_connectionID || !m_open) return;
    m_open = false;
    OnDisconnect();
}

void SocketManagerImpl::OnRecv(const uint8_t* bytes, size_t length) {
    if (m_manager) m_manager->OnRecv(bytes, length);
}

void SocketManagerImpl::OnDisconnect() {
    if (m_manager) m_manager->OnDisconnect();
}
