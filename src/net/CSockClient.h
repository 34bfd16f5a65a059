// CSockClient: one connection to the game server. Frames, masks and checks what goes out and
// comes in (CFrameCodec) on top of CSockClientBase's worker, and hands every whole payload to its
// delegate. Created on the main thread with one reference that its creator owns; Send, Connect and
// Disconnect from the creator's thread; the delegate is called on the worker thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/Ref.h"
#include "net/CFrameCodec.h"
#include "net/CSockClientBase.h"
#include "net/CSockClientDelegate.h"

class CSockClient : public eng::Ref, public CSockClientBase {
public:
    // A started client with one reference owned by the caller (not autoreleased).
    static CSockClient* create(CSockClientDelegate* delegate);
    ~CSockClient() override;

    void Create(CSockClientDelegate* delegate);
    // Frames one payload (mask selector and filler from lrand48) and queues it.
    void Send(const void* payload, size_t length) override;
    // Worker thread: the server closed the connection.
    void OnDisconnect() override;
    // Worker thread: the connection was given up on this side.
    void OnAbandon() override;
    // Worker thread: a received chunk; whole checked frames go to the delegate. A hostile stream
    // (impossible frame length) abandons the connection (the delegate's OnAbandon).
    void Recv(const uint8_t* bytes, size_t length) override;

private:
    CSockClient() = default;
    using CSockClientBase::Create;

    CFrameCodec m_codec;  // Encode on the caller's thread, Feed on the worker: disjoint state
    CSockClientDelegate* m_delegate = nullptr;
};
