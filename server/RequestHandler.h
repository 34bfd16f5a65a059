// RequestHandler: what the server's event loop asks to turn one received request payload (one
// packet) into the connection's next step. Called with the server's handler lock held (one
// request at a time).
//
// Group commit: a handler may apply its writes without making them durable at once, when
// DeferCommits(true) was called. LastWrite numbers the latest write applied; Commit ends the
// transaction holding every write applied so far, and Sync (called without the handler lock,
// so new writes go on meanwhile) makes what Commit ended durable. The server holds each answer
// until a Commit and Sync that cover the writes before it have succeeded, so nothing is
// acknowledged before it is on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace server {

struct Reply {
    enum Kind {
        kNone,    // handled; the request has no response: the connection closes
        kAnswer,  // send payload, then close the connection
        kClose,   // close the connection without an answer (bad request or failure)
    };
    Kind kind = kNone;
    std::vector<uint8_t> payload;  // one packet, unframed; only for kAnswer
};

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // The payload that greets every new connection (the connection-accepted packet).
    virtual std::vector<uint8_t> Greeting() = 0;
    // peer names the connection as "address:port"; the address part keys per-client limits.
    virtual Reply Handle(const uint8_t* payload, size_t length, const char* peer) = 0;

    virtual void DeferCommits(bool /*defer*/) {}
    virtual uint64_t LastWrite() { return 0; }
    virtual bool Commit() { return true; }
    virtual bool Sync() { return true; }
    // Grows when a write fails in the store; a request during which it grew is not answered.
    virtual uint64_t LostWrites() { return 0; }
};

}  // namespace server
