// WebSocketFrames: the RFC 6455 pieces the game server's WebSocket listener needs, kept apart
// from any socket so they can be tested and fuzzed alone: the opening handshake (a GET with
// Upgrade: websocket, version 13 and a key, answered by 101 and the key's accept hash) and a
// reader of client frames (masked, as clients must; binary messages, possibly fragmented, pings
// and close; text refused). Nothing a peer sends makes the reader buffer more than its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace server {

// Opening handshake. Feed the bytes received so far: kNeedMore until the header block is whole.
struct WsHandshake {
    enum Result { kNeedMore, kAccepted, kRefused };
    static constexpr size_t kMaxRequestBytes = 8192;
    // On kAccepted, `reply` is the 101 answer and `consumed` the request's length; on kRefused,
    // `reply` is an HTTP error answer and `reason` why.
    static Result Parse(const std::string& received, std::string& reply, size_t& consumed,
                        std::string& reason);
    static std::string AcceptKey(const std::string& key);
};

// Close codes the listener uses.
enum WsCloseCode : uint16_t {
    kWsCloseNormal = 1000,
    kWsCloseProtocol = 1002,
    kWsCloseUnsupported = 1003,
    kWsCloseTooBig = 1009,
};

class WsReader {
public:
    struct Event {
        enum Kind { kMessage, kPing, kClose } kind;
        std::vector<uint8_t> data;  // the message, the ping's payload, or the close's body
    };
    // maxMessage bounds one (reassembled) binary message.
    explicit WsReader(size_t maxMessage) : m_maxMessage(maxMessage) {}
    // Appends bytes and returns the events they complete; false with `closeCode` set when the
    // peer broke the protocol (the connection is then closed with that code).
    bool Feed(const uint8_t* bytes, size_t length, std::vector<Event>& events, uint16_t& closeCode);
    // Bytes held for frames and messages not yet whole.
    size_t GetBufferedSize() const { return m_buffer.size() + m_message.size(); }

private:
    // One whole, unmasked frame; false with closeCode set when it breaks the protocol.
    bool TakeFrame(uint8_t opcode, bool fin, std::vector<uint8_t> payload, std::vector<Event>& events,
                   uint16_t& closeCode);
    // A message's first (or only) frame, and the fragments that follow it.
    bool TakeBinary(bool fin, std::vector<uint8_t> payload, std::vector<Event>& events, uint16_t& closeCode);
    bool TakeContinuation(bool fin, std::vector<uint8_t> payload, std::vector<Event>& events,
                          uint16_t& closeCode);

    size_t m_maxMessage;
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_message;  // fragments of a message still open
    bool m_inMessage = false;
};

// One unmasked server frame (FIN set) of the given opcode.
std::vector<uint8_t> WsEncodeFrame(uint8_t opcode, const uint8_t* payload, size_t length);

}  // namespace server
