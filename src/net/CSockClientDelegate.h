// CSockClientDelegate: receives the whole, checked payloads of one socket client and the news
// that the server closed the connection. Both calls come from the client's worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

class CSockClientDelegate {
public:
    virtual ~CSockClientDelegate() = default;
    virtual void OnDisconnect() = 0;
    virtual void OnRecv(const uint8_t* bytes, size_t length) = 0;
    // Never called by the client; kept for delegates that share this interface.
    virtual void OnRecvGameResSupport(const char* text, int value) {
        (void)text;
        (void)value;
    }
};
