// CSockTransport: what a socket client's transport must provide, one per client: the desktop's
// worker thread over a TCP socket (CSockClientImpl), the browser's WebSocket in the web build
// (host/web/WebSocketTransport). The owner's Recv and OnDisconnect are called back with the bytes
// and the end of the connection. Called from the thread that owns the client.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CSockClientBase;

class CSockTransport {
public:
    virtual ~CSockTransport() = default;
    // Stores the owner and makes the transport ready to queue bytes and connect.
    virtual void Create(CSockClientBase* owner) = 0;
    virtual void Connect(const std::string& host, int port) = 0;
    // Queues bytes exactly as given, sent in order once connected; dropped without a transport.
    virtual void Send(const void* bytes, size_t length) = 0;
    // Lets go of the connection and the owner; nothing more is called back.
    virtual void Disconnect() = 0;
    // Once the queue is written, closes the sending side (the server then sees the end and closes).
    virtual void CloseWhenSent() = 0;
    virtual bool IsSendQueueEmpty() const = 0;
    // Disconnects and releases what the transport runs (its thread, its browser socket).
    virtual void Destroy() = 0;
};

// A new transport of this build's kind.
std::unique_ptr<CSockTransport> CreateSockTransport();
