/*
 * Sets up an IPv4 listening socket and hands out its waiting connections one per call. Open leaves
 * the descriptor in m_fd, and Accept only reads it, so concurrent callers change nothing but their
 * own reserveFd and output arguments. Close must not run while a thread can still be in Accept.
 */
#include "server/TcpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/ServerLog.h"

namespace server {

namespace {
constexpr int kListenBacklog = 1024;
}  // namespace

bool TcpListener::Open(const std::string& address, int port, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Checked before the narrowing to 16 bits: 65536 would wrap to 0, which binds a free port
    // instead of failing.
    if (port < 0 || port > 65535) {
        error = "port out of range: " + std::to_string(port);
        return false;
    }
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    // Non-blocking because several loops can wake for one connection: those that lose the race get
    // EAGAIN instead of hanging in accept.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // SO_REUSEADDR only, never SO_REUSEPORT: a second server on a taken port must fail, not
    // quietly share the connections.
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_fd, kListenBacklog) != 0) {
        // The message is built before Close, which may overwrite errno.
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // Reads back the bound address, since with port 0 the kernel picks the number.
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    return true;
}

void TcpListener::Close() {
    if (m_fd >= 0) close(m_fd);
    // Back to -1, so a second Close, such as the destructor's, does not close a reused descriptor
    // number.
    m_fd = -1;
}

TcpListener::AcceptStatus TcpListener::Accept(int& reserveFd, int& fd, std::string& address,
                                              uint16_t& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // An accepted socket does not inherit the listener's O_NONBLOCK on Linux, so both flags are
    // asked for again.
    fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) return kRetry;
        if ((errno == EMFILE || errno == ENFILE) && reserveFd >= 0) {
            // Out of descriptors: take the waiting connection with the spare one and drop
            // it, so the listener does not stay readable forever.
            Log(LogLevel::kError, "server", "out of file descriptors; dropping a connection");
            close(reserveFd);
            reserveFd = -1;
            // Gives -1 when another loop took the connection first; then there is nothing to drop.
            int dropped = accept(m_fd, nullptr, nullptr);
            if (dropped >= 0) close(dropped);
            reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            return kRetry;
        }
        return kEmpty;  // EAGAIN: nothing more waiting
    }
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    address = ip;
    port = ntohs(addr.sin_port);
    return kAccepted;
}

}  // namespace server
