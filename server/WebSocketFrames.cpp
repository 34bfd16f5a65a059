/*
 * Parses a browser's opening request and its frames, and builds the server's frames, all on bytes
 * the caller supplies. WsHandshake::Parse is called with everything received so far until it
 * accepts or refuses; bytes beyond the request belong to WsReader::Feed. The reader keeps
 * unfinished frames and messages between calls, so input may be split anywhere. A refusal or a
 * false from Feed is final: the caller sends the reply or close code and ends the connection.
 */
#include "server/WebSocketFrames.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace server {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Looks for one whole entry of a comma-separated header value: "keep-alive, Upgrade" holds
// "upgrade". Only value is lowered, so token has to be passed in lower case.
bool HasToken(const std::string& value, const std::string& token) {
    size_t start = 0;
    const std::string v = Lower(value);
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        if (Trim(v.substr(start, comma - start)) == token) return true;
        start = comma + 1;
    }
    return false;
}

// Turns each three bytes into four characters and pads a short last group with "=". The single
// byte 0x4D gives the indices 19 and 16, so "TQ=="; a 20-byte SHA-1 digest gives 28 characters,
// the last one "=".
std::string Base64(const uint8_t* data, size_t n) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < n) v |= data[i + 2];
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < n ? k[(v >> 6) & 63] : '=';
        out += i + 2 < n ? k[v & 63] : '=';
    }
    return out;
}

std::string Refuse(int status, const char* text) {
    return "HTTP/1.1 " + std::to_string(status) + " " + text +
           "\r\nConnection: close\r\nContent-Length: 0\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

}  // namespace

std::string WsHandshake::AcceptKey(const std::string& key) {
    // RFC 6455 fixes this suffix. The key is joined as received, without decoding its base64, and
    // the raw digest bytes are encoded, not their hex form.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Base64(digest, sizeof digest);
}

WsHandshake::Result WsHandshake::Parse(const std::string& received, std::string& reply, size_t& consumed,
                                       std::string& reason) {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        // A header that ends within the limit would have shown its blank line by now, since the
        // 8192 bytes include it. The check further down covers a longer header that arrives
        // complete.
        if (received.size() >= kMaxRequestBytes) {
            reason = "request header too large";
            reply = Refuse(431, "Request Header Fields Too Large");
            return kRefused;
        }
        return kNeedMore;
    }
    if (end + 4 > kMaxRequestBytes) {
        reason = "request header too large";
        reply = Refuse(431, "Request Header Fields Too Large");
        return kRefused;
    }
    consumed = end + 4;
    const std::string head = received.substr(0, end);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // The shortest line that passes is "GET / HTTP/1.1", 14 characters. The length is tested
    // before the subtraction of 9, which could wrap on a shorter line.
    if (requestLine.compare(0, 4, "GET ") != 0 || requestLine.size() < 14 ||
        requestLine.compare(requestLine.size() - 9, 9, " HTTP/1.1") != 0) {
        reason = "not an HTTP/1.1 GET";
        reply = Refuse(400, "Bad Request");
        return kRefused;
    }
    std::string upgrade, connection, key, version;
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        // The last header in head has no line break of its own, because head stops before the
        // blank line.
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            reason = "malformed header line";
            reply = Refuse(400, "Bad Request");
            return kRefused;
        }
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "upgrade") upgrade = value;
        if (name == "connection") connection = value;
        if (name == "sec-websocket-key") key = value;
        if (name == "sec-websocket-version") version = value;
    }
    if (!HasToken(upgrade, "websocket") || !HasToken(connection, "upgrade")) {
        reason = "not a WebSocket upgrade";
        reply = Refuse(426, "Upgrade Required");
        return kRefused;
    }
    if (version != "13") {
        reason = "unsupported WebSocket version";
        reply = Refuse(426, "Upgrade Required");
        return kRefused;
    }
    // The key is 16 random bytes in base64: 24 characters ending in "==".
    if (key.size() != 24 || key.compare(22, 2, "==") != 0 ||
        !std::all_of(key.begin(), key.begin() + 22, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        })) {
        reason = "bad Sec-WebSocket-Key";
        reply = Refuse(400, "Bad Request");
        return kRefused;
    }
    reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        AcceptKey(key) + "\r\n\r\n";
    return kAccepted;
}

// Decodes as many whole frames as the buffer holds. Breaking out before the offset moves leaves a
// partial frame in m_buffer, and the next call parses it again from its first byte.
bool WsReader::Feed(const uint8_t* bytes, size_t length, std::vector<Event>& events, uint16_t& closeCode) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    size_t at = 0;
    bool ok = true;
    while (ok) {
        const size_t avail = m_buffer.size() - at;
        if (avail < 2) break;
        const uint8_t* p = m_buffer.data() + at;
        const bool fin = (p[0] & 0x80) != 0;
        const uint8_t opcode = p[0] & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        uint64_t len = p[1] & 0x7F;
        size_t header = 2;
        if ((p[0] & 0x70) != 0 || !masked) {  // no extensions agreed; clients must mask
            closeCode = kWsCloseProtocol;
            ok = false;
            break;
        }
        if (len == 126) {
            if (avail < 4) break;
            len = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (len == 127) {
            if (avail < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
            header = 10;
        }
        const bool control = (opcode & 0x08) != 0;
        // Control frames must be short and unfragmented. They may come between the fragments of a
        // message, and so leave m_message alone.
        if (control && (len > 125 || !fin)) {
            closeCode = kWsCloseProtocol;
            ok = false;
            break;
        }
        // Judged from the header alone, so an oversized frame is refused without waiting for its
        // payload. It also keeps len small enough for the size_t conversion below.
        if (!control && len > m_maxMessage) {
            closeCode = kWsCloseTooBig;
            ok = false;
            break;
        }
        header += 4;
        // The subtraction cannot wrap because the first test ensures avail >= header. The 4 bytes
        // just added are the mask, so a short frame's payload starts at byte 6.
        if (avail < header || avail - header < len) break;
        const uint8_t* mask = p + header - 4;
        std::vector<uint8_t> payload(p + header, p + header + len);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
        at += header + size_t(len);
        switch (opcode) {
            case 0x0:  // continuation
                if (!m_inMessage) {
                    closeCode = kWsCloseProtocol;
                    ok = false;
                    break;
                }
                // Each fragment passed the limit by itself, so the sum has to be checked too: with
                // a limit of 100, fragments of 60 and 50 are refused.
                if (m_message.size() + payload.size() > m_maxMessage) {
                    closeCode = kWsCloseTooBig;
                    ok = false;
                    break;
                }
                m_message.insert(m_message.end(), payload.begin(), payload.end());
                if (fin) {
                    events.push_back(Event{Event::kMessage, std::move(m_message)});
                    // A moved-from vector has no guaranteed content, and GetBufferedSize needs it
                    // empty.
                    m_message.clear();
                    m_inMessage = false;
                }
                break;
            case 0x1:  // text: the game speaks binary only
                closeCode = kWsCloseUnsupported;
                ok = false;
                break;
            case 0x2:
                if (m_inMessage) {
                    closeCode = kWsCloseProtocol;
                    ok = false;
                    break;
                }
                if (fin) {
                    events.push_back(Event{Event::kMessage, std::move(payload)});
                } else {
                    m_message = std::move(payload);
                    m_inMessage = true;
                }
                break;
            case 0x8:
                // A close body is either empty or starts with a two-byte code, so a single byte is
                // malformed.
                if (payload.size() == 1) {
                    closeCode = kWsCloseProtocol;
                    ok = false;
                    break;
                }
                events.push_back(Event{Event::kClose, std::move(payload)});
                break;
            case 0x9:
                events.push_back(Event{Event::kPing, std::move(payload)});
                break;
            case 0xA:  // an unasked pong is allowed and means nothing
                break;
            default:
                closeCode = kWsCloseProtocol;
                ok = false;
                break;
        }
    }
    // Consumed bytes go in one erase after the loop, since p points into m_buffer while frames are
    // being read.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(std::min(at, m_buffer.size())));
    return ok;
}

// Picks the shortest length form: a length of 5 is the one byte 05, 300 is 7E 01 2C, and from
// 65536 on eight length bytes follow the 127. The mask bit stays clear, as a server must not mask.
std::vector<uint8_t> WsEncodeFrame(uint8_t opcode, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(0x80 | (opcode & 0x0F)));
    if (length < 126) {
        out.push_back(uint8_t(length));
    } else if (length <= 0xFFFF) {
        out.push_back(126);
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(127);
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    // The payload pointer may be null when length is 0, as for the pong to an empty ping.
    if (length) out.insert(out.end(), payload, payload + length);
    return out;
}

}  // namespace server
