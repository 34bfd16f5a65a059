// TcpListener: the game server's one listening socket (IPv4 TCP, non-blocking), shared by all of
// its event loops. The GameServer owns it, opens it in Bind and closes it after its loops are
// gone; Accept is called by every loop's thread at once (the kernel hands each waiting connection
// to one of them).
#pragma once

#include <cstdint>
#include <string>

namespace server {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener() { Close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds address:port (port 0: a free one) and listens; false with a reason in error.
    bool Open(const std::string& address, int port, std::string& error);
    void Close();
    int GetFd() const { return m_fd; }
    // The port bound by the last successful Open.
    int GetPort() const { return m_port; }

    enum AcceptStatus {
        kAccepted,  // fd, address and port name a new non-blocking connection
        kRetry,     // nothing taken this time, but more may be waiting
        kEmpty,     // nothing more waiting
    };
    // Takes one waiting connection. reserveFd is the caller's spare descriptor (or -1): when the
    // process is out of descriptors it is spent to take the waiting connection and drop it, so
    // the listener does not stay readable forever, and then opened again.
    AcceptStatus Accept(int& reserveFd, int& fd, std::string& address, uint16_t& port) const;

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace server
