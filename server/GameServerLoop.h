// GameServer::Loop: one event loop of the game server. An epoll loop over the shared listening
// socket, its wake-up eventfd and the connections it accepted or was handed (Adopt): each gets the
// greeting, its request is collected and run through the loop's handler slot, and its answer waits
// for its commit and is sent. It keeps its connections in two time orders: those still reading
// their request (by accept time, for the request deadline and for making room) and those sending
// their answer (by last progress, for the idle time-out). The GameServer owns its loops; Run on
// the loop's own thread, Wake, Adopt, RequestEviction and GetOldestReading from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/CFrameCodec.h"
#include "server/GameServer.h"
#include "server/RequestReader.h"

namespace server {

class GameServer::Loop {
public:
    Loop(GameServer& owner, size_t slot);
    ~Loop();

    // Serves connections of the shared listening socket (owned by the GameServer).
    bool Attach(const TcpListener& listener, std::string& error);
    void Run();
    void Wake();

    // Accept time (steady clock ticks) of this loop's oldest connection still reading its
    // request; INT64_MAX when there is none. Any thread.
    int64_t GetOldestReading() const { return m_oldestReading.load(); }
    // Queues fd as a connection from address:port for this loop (any thread).
    void Adopt(int fd, const std::string& address, uint16_t port);
    // Asks this loop (from any thread) to close its oldest connection still reading.
    void RequestEviction();

private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        enum State {
            kReading,    // waiting for the whole request
            kDurable,    // the answer waits for its writes to be committed
            kAnswering,  // the answer is being sent
            kAnswered,   // the answer is out: close
        };
        int fd = -1;
        std::string address;
        uint16_t port = 0;
        RequestReader reader;
        size_t accounted = 0;  // bytes of reader counted in the server's buffered total
        std::vector<uint8_t> out;
        size_t outPos = 0;
        std::vector<uint8_t> answer;  // while kDurable
        bool silent = false;          // while kDurable: a request without an answer
        Ticket ticket;
        bool watchingWrite = false;
        bool peerDone = false;  // the peer ended its sending side (it may still read)
        bool adopted = false;   // handed over by another listener (one end of a socket pair)
        State state = kReading;
        Clock::time_point since;  // accept time while reading, then the last progress
        std::list<int>::iterator orderPos;
        bool inReading = true;  // which order list holds orderPos
    };

    struct Adopted {
        int fd;
        std::string address;
        uint16_t port;
    };

    void AcceptAll();
    // Applies the admission limits to a new connection and starts it with the greeting; closes
    // fd when refused.
    void Admit(int fd, std::string address, uint16_t port, bool tcp);
    void AdmitAdopted();
    void CloseAdopted();
    bool MakeRoom();
    void OnReadable(Connection& c);
    bool Feed(Connection& c, const uint8_t* bytes, size_t n);
    void Account(Connection& c);
    void StartAnswer(Connection& c, std::vector<uint8_t> answer);
    void QueueFrame(Connection& c, const std::vector<uint8_t>& payload);
    bool Flush(Connection& c);
    void MoveToAnswering(Connection& c);
    void Touch(Connection& c);
    // Sets the connection's epoll interest from watchingWrite and peerDone.
    void Watch(Connection& c);
    void Close(int fd);
    // Ends a request whose write was not committed: a reset, so a client waiting for the close
    // of a request without an answer never takes it for the orderly end that means "stored"
    // (on an adopted socket pair, which has no reset, the abort mark before the close).
    void Abort(int fd);
    void CloseAll();
    void ReleaseDurable();
    void EvictForBuffer();
    int NextTimeoutMs();
    void Expire();
    std::string PeerName(const Connection& c) const { return c.address + ":" + std::to_string(c.port); }
    void PublishOldest();

    GameServer& m_owner;
    const size_t m_slot;                      // the handler this loop uses
    const TcpListener* m_listener = nullptr;  // not owned
    int m_epollFd = -1;
    int m_wakeFd = -1;
    int m_reserveFd = -1;  // released to accept-and-close when out of descriptors
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::list<int> m_readingOrder;    // oldest accept first
    std::list<int> m_answeringOrder;  // least recent progress first
    std::vector<int> m_waitingDurable;
    // One codec per loop: it checks whole request frames and frames answers.
    CFrameCodec m_codec;
    std::mt19937 m_random;  // mask selectors and filler bytes of sent frames
    std::atomic<int64_t> m_oldestReading{INT64_MAX};
    std::atomic<int> m_evictionsWanted{0};
    std::mutex m_adoptLock;
    std::vector<Adopted> m_adopted;  // handed over by Adopt, not yet admitted
};

}  // namespace server
