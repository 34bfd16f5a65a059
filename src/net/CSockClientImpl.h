// CSockClientImpl: the worker thread of one socket client. The thread owns a non-blocking IPv4
// TCP socket made when it starts; each iteration it connects when asked, sends the queued buffers
// and reads at most 1024 bytes, handing them to its owner. Between iterations it waits at most
// 1 ms, and less when the socket has something to read (or room for a blocked send) or the owner
// asks for something (connect, send, stop): a wake-up pipe ends the wait. The lock guards the
// host and port, the send queue, the socket and the owner link; it is released before the owner
// is called, so the owner may Send and Disconnect from its callbacks.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "net/CEventFlg.h"
#include "net/CLockUtil.h"
#include "net/CSockTransport.h"

class CSockClientBase;

class CSockClientImpl : public CSockTransport {
public:
    CSockClientImpl();
    ~CSockClientImpl() override;
    CSockClientImpl(const CSockClientImpl&) = delete;
    CSockClientImpl& operator=(const CSockClientImpl&) = delete;

    // Stores the owner, starts the worker and waits until it reports started.
    void Create(CSockClientBase* owner) override;
    void Connect(const std::string& host, int port) override;
    void Send(const void* bytes, size_t length) override;
    void Disconnect() override;
    // Once the queue is written, closes the sending side (the server then sees the end and closes).
    void CloseWhenSent() override;
    bool IsSendQueueEmpty() const override;
    // Disconnects, stops and joins the worker. Must not run on the worker itself.
    void Destroy() override;

    // Process-wide counts of worker iterations and host name lookups (diagnostics and tests).
    static uint64_t GetIterationCount();
    static uint64_t GetLookupCount();

private:
    static void ThreadMainEntry(CSockClientImpl* self);
    void ThreadMain();
    // One iteration; true when it moved bytes or saw the close (so a wake-up by the socket was real).
    bool ThreadMainCore();
    // Lock held: clears the owner, closes the socket, drops the queue.
    void DisconnectCore();
    // Lock held on entry and exit; released around a name lookup.
    void HandleConnectRequest();
    // Lock held: false when the connection had to be abandoned; progressed is set when bytes went out.
    bool FlushSendQueue(bool& progressed);
    // The pause between iterations: 1 ms, or less when woken by the wake-up pipe or, with
    // watchSocket, by the socket. true when the socket ended it.
    bool Pause(bool watchSocket);
    void Wake();

    CSockClientBase* m_owner = nullptr;
    std::thread m_thread;
    CEventFlg m_started;
    CEventFlg m_quit;
    CEventFlg m_sendPending;
    CEventFlg m_connectRequested;
    mutable CLockUtil m_lock;
    int m_socket = -1;  // -1 = none
    sockaddr_in m_address{};
    uint8_t m_recvBuffer[1024];
    std::deque<std::vector<uint8_t>> m_sendQueue;
    size_t m_sendOffset = 0;  // bytes of the front buffer already sent
    std::string m_host;
    int m_port = 0;
    int m_wakePipe[2] = {-1, -1};  // read end, write end; one byte per request, drained by Pause
    // Set by CloseWhenSent; the write side is shut once the queue is empty (m_writeClosed).
    bool m_closeWhenSent = false;
    bool m_writeClosed = false;
    // Worker only: connect has been started on the socket, so its readiness means something.
    bool m_connectIssued = false;
    // Worker only: a failed host lookup is retried no sooner than this.
    std::chrono::steady_clock::time_point m_nextLookup{};
};
