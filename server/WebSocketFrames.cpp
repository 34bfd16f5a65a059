/*
 * Parses the opening WebSocket handshake and the client's frames from plain byte buffers, and
 * builds the server's frames, without touching a socket. Parse is given the request bytes from
 * their start on every call; the bytes past its consumed count are frames and belong in Feed. Feed
 * collects input in m_buffer, cuts off each whole frame, unmasks it and hands it to TakeFrame,
 * which emits an event, joins a fragment to m_message or sets a close code. m_buffer, m_message
 * and m_inMessage carry the state from one Feed to the next, so a stream may be split at any byte.
 */
#include "server/WebSocketFrames.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace server {

namespace {

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a header byte above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Looks for token as a whole entry of a comma-separated list, ignoring case in value only, so
// token must be given in lower case. "keep-alive, Upgrade" holds "upgrade"; "upgrades" does not.
bool HasToken(const std::string& value, const std::string& token) {
    size_t start = 0;
    const std::string v = Lower(value);
    while (start <= v.size()) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        if (Trim(v.substr(start, comma - start)) == token) return true;
        // After the last entry comma is v.size(), so start passes the end and the loop stops.
        start = comma + 1;
    }
    return false;
}

std::string Base64(const uint8_t* data, size_t n) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters, and a short last group is padded. A 20-byte SHA-1 digest
    // ends with a group of two bytes, giving 28 characters with one '=' at the end.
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
    // The suffix is the fixed GUID of RFC 6455. The client computes the same hash and drops the
    // connection if the answer differs, so the text must stay exact.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Base64(digest, sizeof digest);
}

namespace {

// The headers an upgrade is judged by; any others are read past.
struct UpgradeHeaders {
    std::string upgrade, connection, key, version;
};

// Fills both outputs and returns kRefused, so each check in Parse can refuse in a single return.
WsHandshake::Result RefuseWith(int status, const char* text, const char* why, std::string& reply,
                               std::string& reason) {
    reason = why;
    reply = Refuse(status, text);
    return WsHandshake::kRefused;
}

bool IsGetHttp11(const std::string& requestLine) {
    // 14 is the length of "GET / HTTP/1.1", the shortest line accepted. The size test must come
    // before the last compare, where size() - 9 would wrap around on a shorter line.
    return requestLine.compare(0, 4, "GET ") == 0 && requestLine.size() >= 14 &&
           requestLine.compare(requestLine.size() - 9, 9, " HTTP/1.1") == 0;
}

// Reads the header lines of head from pos on; false at a line that is not "name: value".
bool ReadHeaderLines(const std::string& head, size_t pos, UpgradeHeaders& out) {
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        // The last header line has no line break of its own, because Parse cuts head off before
        // the blank line.
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(pos, next - pos);
        pos = next + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "upgrade") out.upgrade = value;
        if (name == "connection") out.connection = value;
        if (name == "sec-websocket-key") out.key = value;
        if (name == "sec-websocket-version") out.version = value;
    }
    return true;
}

// The key is 16 random bytes in base64: 24 characters ending in "==".
bool IsWellFormedKey(const std::string& key) {
    // 16 bytes make 22 significant characters and two of padding. The length is tested first, so
    // the compare at 22 and the iterator range stay within the string.
    return key.size() == 24 && key.compare(22, 2, "==") == 0 &&
           std::all_of(key.begin(), key.begin() + 22, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
           });
}

}  // namespace

WsHandshake::Result WsHandshake::Parse(const std::string& received, std::string& reply, size_t& consumed,
                                       std::string& reason) {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos && received.size() < kMaxRequestBytes) return kNeedMore;
    // The limit includes the four bytes of the blank line: an end of 8188 is the last one
    // accepted, as 8188 + 4 = 8192.
    if (end == std::string::npos || end + 4 > kMaxRequestBytes)
        return RefuseWith(431, "Request Header Fields Too Large", "request header too large", reply, reason);
    consumed = end + 4;
    const std::string head = received.substr(0, end);
    const size_t lineEnd = head.find("\r\n");
    if (!IsGetHttp11(head.substr(0, lineEnd)))
        return RefuseWith(400, "Bad Request", "not an HTTP/1.1 GET", reply, reason);
    UpgradeHeaders headers;
    // A request line without headers starts the reader at the end of head; it reads nothing and
    // the upgrade check below then refuses the request.
    if (!ReadHeaderLines(head, lineEnd == std::string::npos ? head.size() : lineEnd + 2, headers))
        return RefuseWith(400, "Bad Request", "malformed header line", reply, reason);
    if (!HasToken(headers.upgrade, "websocket") || !HasToken(headers.connection, "upgrade"))
        return RefuseWith(426, "Upgrade Required", "not a WebSocket upgrade", reply, reason);
    if (headers.version != "13")
        return RefuseWith(426, "Upgrade Required", "unsupported WebSocket version", reply, reason);
    if (!IsWellFormedKey(headers.key))
        return RefuseWith(400, "Bad Request", "bad Sec-WebSocket-Key", reply, reason);
    reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        AcceptKey(headers.key) + "\r\n\r\n";
    return kAccepted;
}

namespace {

// A frame's first bytes: its flags, opcode and where its payload lies.
struct FrameHead {
    bool fin = false;
    uint8_t opcode = 0;
    size_t header = 0;  // bytes before the payload, the mask included
    uint64_t length = 0;
};

enum class HeadRead { kNeedMore, kWhole, kBroken };

// Reads the frame at p (avail bytes). kWhole once the frame and its payload are all there;
// kBroken, with closeCode set, as soon as the bytes so far break the protocol.
HeadRead ReadHead(const uint8_t* p, size_t avail, size_t maxMessage, FrameHead& head, uint16_t& closeCode) {
    if (avail < 2) return HeadRead::kNeedMore;
    head.fin = (p[0] & 0x80) != 0;
    head.opcode = p[0] & 0x0F;
    const bool masked = (p[1] & 0x80) != 0;
    head.length = p[1] & 0x7F;
    head.header = 2;
    // Tested before the length is decoded, so two bytes are enough to refuse such a frame.
    if ((p[0] & 0x70) != 0 || !masked) {  // no extensions agreed; clients must mask
        closeCode = kWsCloseProtocol;
        return HeadRead::kBroken;
    }
    if (head.length == 126) {
        if (avail < 4) return HeadRead::kNeedMore;
        // The extended length is big-endian: bytes 1 and 0 mean 256.
        head.length = uint64_t(p[2]) << 8 | p[3];
        head.header = 4;
    } else if (head.length == 127) {
        if (avail < 10) return HeadRead::kNeedMore;
        head.length = 0;
        for (int i = 0; i < 8; ++i) head.length = head.length << 8 | p[2 + i];
        head.header = 10;
    }
    const bool control = (head.opcode & 0x08) != 0;
    // Length marks 126 and 127 decode first, so a control frame is judged by its real length.
    if (control && (head.length > 125 || !head.fin)) {
        closeCode = kWsCloseProtocol;
        return HeadRead::kBroken;
    }
    // Judged from the header alone, before waiting for the payload; otherwise a peer could
    // announce a huge frame and have m_buffer grow towards it.
    if (!control && head.length > maxMessage) {
        closeCode = kWsCloseTooBig;
        return HeadRead::kBroken;
    }
    head.header += 4;
    // Subtracting the header from avail, once it is known to fit, avoids a sum that could
    // overflow. A masked 5-byte payload has a 6-byte header and needs 11 bytes.
    if (avail < head.header || avail - head.header < head.length) return HeadRead::kNeedMore;
    return HeadRead::kWhole;
}

std::vector<uint8_t> Unmask(const uint8_t* p, const FrameHead& head) {
    // The four mask bytes lie just before the payload and repeat along it: payload byte 5 is XORed
    // with mask[1].
    const uint8_t* mask = p + head.header - 4;
    std::vector<uint8_t> payload(p + head.header, p + head.header + head.length);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
    return payload;
}

}  // namespace

// Events completed before an error stay in events even when the result is false.
bool WsReader::Feed(const uint8_t* bytes, size_t length, std::vector<Event>& events, uint16_t& closeCode) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    size_t at = 0;
    bool ok = true;
    // m_buffer is not changed inside the loop, so p stays valid; the frames taken are erased
    // together afterwards. With nothing left, ReadHead asks for more and ends the loop.
    while (ok) {
        const uint8_t* p = m_buffer.data() + at;
        FrameHead head;
        const HeadRead read = ReadHead(p, m_buffer.size() - at, m_maxMessage, head, closeCode);
        if (read == HeadRead::kNeedMore) break;
        if (read == HeadRead::kBroken) {
            ok = false;
            break;
        }
        std::vector<uint8_t> payload = Unmask(p, head);
        at += head.header + size_t(head.length);
        ok = TakeFrame(head.opcode, head.fin, std::move(payload), events, closeCode);
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(std::min(at, m_buffer.size())));
    return ok;
}

// Ping, pong and close leave m_message and m_inMessage alone, so they may arrive between the
// fragments of a message.
bool WsReader::TakeFrame(uint8_t opcode, bool fin, std::vector<uint8_t> payload, std::vector<Event>& events,
                         uint16_t& closeCode) {
    switch (opcode) {
        case 0x0:
            return TakeContinuation(fin, std::move(payload), events, closeCode);
        case 0x1:  // text: the game speaks binary only
            closeCode = kWsCloseUnsupported;
            return false;
        case 0x2:
            return TakeBinary(fin, std::move(payload), events, closeCode);
        case 0x8:
            if (payload.size() == 1) {  // a close body is empty or starts with a two-byte code
                closeCode = kWsCloseProtocol;
                return false;
            }
            events.push_back(Event{Event::kClose, std::move(payload)});
            return true;
        case 0x9:
            events.push_back(Event{Event::kPing, std::move(payload)});
            return true;
        case 0xA:  // an unasked pong is allowed and means nothing
            return true;
        default:
            closeCode = kWsCloseProtocol;
            return false;
    }
}

bool WsReader::TakeBinary(bool fin, std::vector<uint8_t> payload, std::vector<Event>& events,
                          uint16_t& closeCode) {
    // A new binary frame may not start while an earlier message still awaits its final fragment.
    if (m_inMessage) {
        closeCode = kWsCloseProtocol;
        return false;
    }
    if (fin) {
        events.push_back(Event{Event::kMessage, std::move(payload)});
    } else {
        m_message = std::move(payload);
        m_inMessage = true;
    }
    return true;
}

bool WsReader::TakeContinuation(bool fin, std::vector<uint8_t> payload, std::vector<Event>& events,
                                uint16_t& closeCode) {
    if (!m_inMessage) {
        closeCode = kWsCloseProtocol;
        return false;
    }
    // ReadHead bounds each fragment, but only this bounds their sum: with a limit of 100, 60 bytes
    // held and 50 arriving are refused.
    if (m_message.size() + payload.size() > m_maxMessage) {
        closeCode = kWsCloseTooBig;
        return false;
    }
    m_message.insert(m_message.end(), payload.begin(), payload.end());
    if (fin) {
        events.push_back(Event{Event::kMessage, std::move(m_message)});
        // A moved-from vector has unspecified contents; clearing it keeps GetBufferedSize right
        // and the next message empty at its start.
        m_message.clear();
        m_inMessage = false;
    }
    return true;
}

// Uses the shortest length form: 125 bytes take a 2-byte header, 126 take 4 and 65536 take 10. The
// mask bit stays clear, as server frames are unmasked.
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
    // An empty frame skips the copy, so payload may be null when length is 0.
    if (length) out.insert(out.end(), payload, payload + length);
    return out;
}

}  // namespace server
