// SocketManagerImpl: the request manager's connection. Each Connect replaces the current
// CSockClient with a new one and a new connection id. The client's worker hands every payload and
// the server's close to the main-thread queue tagged with that id; on the main thread, events of
// a connection that is no longer current (replaced or closed by us) are dropped, the others reach
// OnRecv / OnDisconnect and the manager. Traces every frame sent and received and every
// connection event. Main thread, apart from the worker-side relay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "net/CSockClient.h"
#include "net/CSockClientDelegate.h"

class SocketManagerBase;

class SocketManagerImpl : public eng::Ref, public CSockClientDelegate {
public:
    // One reference owned by the caller.
    static SocketManagerImpl* create(SocketManagerBase* manager);
    ~SocketManagerImpl() override;

    void Connect(const std::string& host, int port);
    void Disconnect();
    void Send(const void* bytes, size_t length);

    // The current connection's events, on the main thread.
    void OnRecv(const uint8_t* bytes, size_t length) override;
    void OnDisconnect() override;

    // 0 before the first Connect.
    unsigned GetConnectionID() const { return m_connectionID; }
    bool IsConnectionOpen() const { return m_client && m_open; }

private:
    class Relay;
    struct Handle {
        SocketManagerImpl* impl;
    };

    explicit SocketManagerImpl(SocketManagerBase* manager);
    void ReleaseClient();
    void DeliverRecv(unsigned connectionID, const std::vector<uint8_t>& payload);
    void DeliverDisconnect(unsigned connectionID);

    SocketManagerBase* m_manager;
    // Checked by every queued event before it touches this object.
    std::shared_ptr<Handle> m_handle;
    std::unique_ptr<Relay> m_relay;  // the current client's delegate; outlives the client
    eng::RefPtr<CSockClient> m_client;
    unsigned m_connectionID = 0;
    bool m_open = false;
};
