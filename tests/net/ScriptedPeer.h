// ScriptedPeer: a TCP server on loopback that plays the game server from a script, built from the
// project's own frame codec and packet classes. Each accepted connection runs the next script in
// order on the peer's thread; a script can answer, split its frames, corrupt them or close
// without a word. What the peer received is kept for the test to inspect.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "net/CFrameCodec.h"
#include "net/CPacketBase.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

// One accepted connection, used by its script on the peer thread.
class PeerConnection {
public:
    PeerConnection(int fd, uint32_t seed);
    ~PeerConnection();

    // A frame of payload with a random selector and filler.
    Bytes Frame(const Bytes& payload);
    bool SendRaw(const Bytes& bytes);
    bool SendPayload(const Bytes& payload) { return SendRaw(Frame(payload)); }
    bool SendPacket(CPacketBase& packet);
    bool SendAccepted();  // connection accepted (system 1, 1)

    // Waits for the next whole payload; false when the client closed, the stream was hostile or
    // the guard time passed (a hang guard for broken code, not a timing check).
    bool ReceivePayload(Bytes& out, int guardMs = 5000);
    // Waits until the client closes its side; false if it is still open after guardMs.
    bool WaitForClientClose(int guardMs = 5000);
    void Close();

    const std::vector<Bytes>& GetReceived() const { return m_received; }

private:
    int m_fd;
    CFrameCodec m_codec;
    std::mt19937 m_rng;
    std::deque<Bytes> m_pending;
    std::vector<Bytes> m_received;
    bool m_clientClosed = false;
};

class ScriptedPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    ScriptedPeer();  // listens on 127.0.0.1 at a free port
    ~ScriptedPeer();

    int GetPort() const { return m_port; }
    // Scripts for the successive connections; connections beyond them run the default script
    // (none: accepted and closed at once).
    void AddScript(Script script);
    void SetDefaultScript(Script script);
    // Every payload received so far, over all finished connections, in order.
    std::vector<Bytes> GetReceived() const;
    int GetConnectionCount() const { return m_connections.load(); }
    // Blocks until n connections have run their scripts to the end (false after guardMs).
    bool WaitForFinished(int n, int guardMs = 5000) const;

private:
    void Run();

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Script> m_scripts;
    Script m_defaultScript;
    std::vector<Bytes> m_received;
    int m_finished = 0;
    std::thread m_thread;
};

// Header of a payload: (category, command), or (-1, -1) when too short.
std::pair<int, int> PacketKind(const Bytes& payload);

}  // namespace nettest
