// NoGameServer: where the screen tests without a game server of their own send the game's
// requests: a loopback port that is bound for the whole run and never listened on, so every
// connection is refused at once and no test reaches a server someone runs on the built-in
// address, nor one that took a port freed a moment ago. Main thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/SocketManagerBase.h"

// A loopback port bound for the whole run (the socket is kept open, so the port stays ours),
// listening or not; 0 when no socket could be had.
inline int KeptLoopbackPort(bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (listening && ::listen(fd, 64) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return int(ntohs(addr.sin_port));
}

struct NoGameServer {
    // The refusing port (0 when no socket could be bound, which a test then sees refused too).
    static int Port() {
        static const int port = KeptLoopbackPort(false);
        return port;
    }
    // The game's requests go to the refusing port until a test names another server.
    static void Use() { SocketManagerBase::SetServerAddress("127.0.0.1", Port()); }
};

// SilentGameServer: a loopback port that listens and never accepts: the game's requests connect
// and then hear nothing, as from a server that does not answer, so a test that hands a screen its
// answer by hand is never overtaken by a refusal. Bound for the whole run. Main thread.
struct SilentGameServer {
    static int Port() {
        static const int port = KeptLoopbackPort(true);
        return port;
    }
    static void Use() { SocketManagerBase::SetServerAddress("127.0.0.1", Port()); }
};
