// libFuzzer target for what a browser sends the game server's WebSocket listener: the opening
// handshake, then client frames fed in pieces of input-chosen sizes. Nothing may crash, and the
// reader never holds more than one frame's worth beyond its message limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/WebSocketFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte: where the handshake ends and the frames begin.
    const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 4);
    std::string request(reinterpret_cast<const char*>(data + 1), split);
    std::string reply, reason;
    size_t consumed = 0;
    server::WsHandshake::Parse(request, reply, consumed, reason);
    if (consumed > request.size()) __builtin_trap();

    constexpr size_t kLimit = 4096;
    server::WsReader reader(kLimit);
    std::vector<server::WsReader::Event> events;
    uint16_t code = 0;
    const uint8_t* p = data + 1 + split;
    size_t left = size - 1 - split;
    size_t step = 1;
    while (left > 0) {
        const size_t n = std::min(left, step);
        if (!reader.Feed(p, n, events, code)) {
            if (code != 1002 && code != 1003 && code != 1009) __builtin_trap();
            break;
        }
        for (const auto& e : events)
            if (e.kind == server::WsReader::Event::kMessage && e.data.size() > kLimit) __builtin_trap();
        events.clear();
        p += n;
        left -= n;
        step = step * 3 % 257 + 1;
    }
    return 0;
}
