// CSockClientBase: the transport half of a socket client. Owns its CSockTransport (on the desktop
// the CSockClientImpl worker thread, socket and send queue) and forwards Create, Connect,
// Disconnect and Send to it; the worker calls back Recv and OnDisconnect. Create, Connect, Send,
// Disconnect and Destroy: main thread (or the thread that owns the client); Recv and
// OnDisconnect: the worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CSockTransport;

class CSockClientBase {
public:
    CSockClientBase();
    virtual ~CSockClientBase();
    CSockClientBase(const CSockClientBase&) = delete;
    CSockClientBase& operator=(const CSockClientBase&) = delete;

    // Starts the worker thread and returns once it runs.
    virtual void Create();
    // Closes the socket, stops and joins the worker. A subclass calls it first thing in its
    // destructor, so the worker never runs into a half-destroyed object.
    virtual void Destroy();
    virtual void Disconnect();
    // The server closed the connection (worker thread).
    virtual void OnDisconnect() = 0;
    // The worker gave the connection up itself (worker thread); by default told as a close.
    virtual void OnAbandon() { OnDisconnect(); }
    // Queues bytes exactly as given; dropped when there is no socket.
    virtual void Send(const void* bytes, size_t length);
    // A chunk of received bytes (worker thread).
    virtual void Recv(const uint8_t* bytes, size_t length) = 0;

    // Asks the worker to connect; only the first request of a client has an effect once connected.
    void Connect(const std::string& host, int port);
    // Ends the conversation without losing what was queued: once every queued byte is written the
    // worker closes the sending side; the connection then ends with the server's close.
    void CloseWhenSent();
    // Nothing is waiting in the send queue (or there is no socket any more).
    bool IsSendQueueEmpty() const;

private:
    std::unique_ptr<CSockTransport> m_impl;
};
