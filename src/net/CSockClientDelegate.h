// CSockClientDelegate: receives the whole, checked payloads of one socket client and the news
// that the connection ended: closed by the server, or given up by the client itself. Every call
// comes from the client's worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

class CSockClientDelegate {
public:
    virtual ~CSockClientDelegate() = default;
    virtual void OnDisconnect() = 0;
    virtual void OnRecv(const uint8_t* bytes, size_t length) = 0;
    // The client gave the connection up (an impossible frame, a failed send, a refused or reset
    // connection): it ended without the server closing it. By default told as a close.
    virtual void OnAbandon() { OnDisconnect(); }
    // Never called by the client; kept for delegates that share this interface.
    virtual void OnRecvGameResSupport(const char* text, int value) {
        (void)text;
        (void)value;
    }
};
