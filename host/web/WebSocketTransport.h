// WebSocketTransport: the socket client's transport in the web build. A page cannot open TCP, so
// each connection is a browser WebSocket to ws://HOST:PORT/ (the game server's WebSocket
// listener), whose binary messages carry exactly the bytes the TCP stream would. The browser calls
// back on the main thread between frames; the owner gets the bytes and the end as from the
// desktop's worker: the server's orderly end (a clean close with 1000) as OnDisconnect, every other
// end (refused, dropped, or closed with another code, as the server's listener does when the server
// could not complete the request) as OnAbandon, as a refused or reset TCP connection is told. Bytes
// sent before the connection opens wait for it. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/CSockTransport.h"

class WebSocketTransport : public CSockTransport {
public:
    WebSocketTransport() = default;
    ~WebSocketTransport() override;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    void Create(CSockClientBase* owner) override;
    void Connect(const std::string& host, int port) override;
    void Send(const void* bytes, size_t length) override;
    void Disconnect() override;
    void CloseWhenSent() override;
    bool IsSendQueueEmpty() const override;
    void Destroy() override;

private:
    struct Events;
    // Closes and lets go of the browser socket, if there is one.
    void CloseSocket();

    CSockClientBase* m_owner = nullptr;
    bool m_created = false;
    int m_socket = 0;  // the browser's WebSocket handle, 0 = none
    bool m_open = false;
    std::deque<std::vector<uint8_t>> m_waiting;  // sent before the connection opened
};
