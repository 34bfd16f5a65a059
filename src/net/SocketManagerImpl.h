// SocketManagerImpl: the request manager's connections. Every Connect makes a new CSockClient
// with a new connection id and leaves the others alone: a connection lives until its own end (the
// manager closes it once its request is done, or the server closes it). The client's worker hands
// every payload, the server's close and its own abandon of the connection (an impossible frame, a
// failed send, a refused or reset connection) to the main-thread queue tagged with that id; on the main
// thread, events of a connection that has ended are dropped, the others reach the manager with
// their id. Traces every frame sent and received and every connection event. Main thread, apart
// from the worker-side relay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "net/CSockClient.h"

class SocketManagerBase;

class SocketManagerImpl : public eng::Ref {
public:
    // One reference owned by the caller.
    static SocketManagerImpl* create(SocketManagerBase* manager);
    ~SocketManagerImpl() override;

    // A new connection; its id (never 0, never reused).
    unsigned Connect(const std::string& host, int port);
    // Ends a connection. With drain (what was sent has not been answered), everything handed to
    // it is written first: the sending side is closed once the queue is empty, and the client is
    // let go when the server closes. Without, the socket closes now unless bytes are still queued.
    void Disconnect(unsigned connectionID, bool drain);
    // Ends a connection at once, queued bytes included (time-outs and the bound on connections).
    void Abort(unsigned connectionID);
    void Send(unsigned connectionID, const void* bytes, size_t length);

    // Not ended by either side.
    bool IsConnectionOpen(unsigned connectionID) const;
    // Still held, possibly only draining its last bytes after Disconnect.
    bool HasConnection(unsigned connectionID) const { return m_connections.count(connectionID) != 0; }
    // Connections not yet ended, the ones draining their last bytes included.
    size_t GetConnectionCount() const { return m_connections.size(); }
    // The newest id handed out; 0 before the first Connect.
    unsigned GetConnectionID() const { return m_lastID; }

private:
    class Relay;
    struct Handle {
        SocketManagerImpl* impl;
    };
    struct Connection {
        std::unique_ptr<Relay> relay;  // the client's delegate; outlives the client
        eng::RefPtr<CSockClient> client;
        bool ending = false;  // the manager is done with it; it only drains its queue
    };

    explicit SocketManagerImpl(SocketManagerBase* manager);
    void ReleaseConnection(unsigned connectionID);
    void DeliverRecv(unsigned connectionID, const std::vector<uint8_t>& payload);
    // abandoned: the client gave the connection up (traced "by":"client"), not the server's close.
    void DeliverDisconnect(unsigned connectionID, bool abandoned);

    SocketManagerBase* m_manager;
    // Checked by every queued event before it touches this object.
    std::shared_ptr<Handle> m_handle;
    std::map<unsigned, Connection> m_connections;
    unsigned m_lastID = 0;
};
