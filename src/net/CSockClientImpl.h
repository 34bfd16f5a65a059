// CSockClientImpl: the worker thread of one socket client. The thread owns a non-blocking IPv4
// TCP socket made when it starts; every 1 ms it connects when asked, sends the queued buffers and
// reads at most 1024 bytes, handing them to its owner. The 1 ms pause between iterations ends
// early when the owner asks for something (connect, send, stop), so commands never wait a poll. The lock
// guards the host and port, the send queue, the socket and the owner link; it is released before the owner is
// called, so the owner may Send and Disconnect from its callbacks.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/CEventFlg.h"
#include "net/CLockUtil.h"

class CSockClientBase;

class CSockClientImpl {
public:
    CSockClientImpl() = default;
    ~CSockClientImpl();
    CSockClientImpl(const CSockClientImpl&) = delete;
    CSockClientImpl& operator=(const CSockClientImpl&) = delete;

    // Stores the owner, starts the worker and waits until it reports started.
    void Create(CSockClientBase* owner);
    void Connect(const std::string& host, int port);
    void Send(const void* bytes, size_t length);
    void Disconnect();
    // Disconnects, stops and joins the worker. Must not run on the worker itself.
    void Destroy();

    // Process-wide counts of worker iterations and host name lookups (diagnostics and tests).
    static uint64_t GetIterationCount();
    static uint64_t GetLookupCount();

private:
    static void ThreadMainEntry(CSockClientImpl* self);
    void ThreadMain();
    void ThreadMainCore();
    // Lock held: clears the owner, closes the socket, drops the queue.
    void DisconnectCore();
    // Lock held on entry and exit; released around a name lookup.
    void HandleConnectRequest();
    // Lock held: false when the connection had to be abandoned.
    bool FlushSendQueue();
    // The pause between iterations: 1 ms, or less when woken.
    void Pause();
    void Wake();

    CSockClientBase* m_owner = nullptr;
    std::thread m_thread;
    CEventFlg m_started;
    CEventFlg m_quit;
    CEventFlg m_sendPending;
    CEventFlg m_connectRequested;
    CLockUtil m_lock;
    int m_socket = -1;  // -1 = none
    sockaddr_in m_address{};
    uint8_t m_recvBuffer[1024];
    std::deque<std::vector<uint8_t>> m_sendQueue;
    size_t m_sendOffset = 0;  // bytes of the front buffer already sent
    std::string m_host;
    int m_port = 0;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_wakeRequested = false;
    // Worker only: a failed host lookup is retried no sooner than this.
    std::chrono::steady_clock::time_point m_nextLookup{};
};
