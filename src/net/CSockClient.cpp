#include "net/CSockClient.h"

#include "engine/base/Log.h"

CSockClient* CSockClient::create(CSockClientDelegate* delegate) {
    auto* client = new CSockClient;
    client->Create(delegate);
    return client;
}

CSockClient::~CSockClient() {
    // Join the worker while everything it may call is still alive.
    CSockClientBase::Destroy();
}

void CSockClient::Create(CSockClientDelegate* delegate) {
    // The delegate is stored before the worker starts, so it never sees a half-made client.
    m_delegate = delegate;
    CSockClientBase::Create();
}

void CSockClient::Send(const void* payload, size_t length) {
    const std::vector<uint8_t> frame = m_codec.Encode(payload, length);
    CSockClientBase::Send(frame.data(), frame.size());
}

void CSockClient::OnDisconnect() {
    if (m_delegate) m_delegate->OnDisconnect();
    Disconnect();
}

void CSockClient::OnAbandon() {
    if (m_delegate) m_delegate->OnAbandon();
    Disconnect();
}

void CSockClient::Recv(const uint8_t* bytes, size_t length) {
    const auto result = m_codec.Feed(bytes, length, [this](const uint8_t* payload, size_t n) {
        if (m_delegate) m_delegate->OnRecv(payload, n);
    });
    if (result == CFrameCodec::kFeedHostile) {
        eng::Log("[net] impossible frame length from the server; connection abandoned");
        // The request waiting on this connection ends at once instead of hanging; it was our
        // decision, not the server's close.
        OnAbandon();
    }
}
