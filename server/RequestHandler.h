// RequestHandler: what the server's event loop asks to turn one received request payload (one
// packet) into the connection's next step. Runs on the loop's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace server {

struct Reply {
    enum Kind {
        kNone,    // handled; the request has no response, the connection stays open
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
    // peer names the connection for log lines.
    virtual Reply Handle(const uint8_t* payload, size_t length, const char* peer) = 0;
};

}  // namespace server
