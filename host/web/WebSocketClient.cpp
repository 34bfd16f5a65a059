// The socket client's transport in the web build: a page cannot open TCP, so each connection is a
// browser WebSocket to ws://HOST:PORT/ (the game server's WebSocket listener), whose binary
// messages carry exactly the bytes the TCP stream would. The browser calls back on the main thread
// between frames; the owner gets the bytes and the close as from the desktop's worker. Bytes sent
// before the connection opens wait for it; a failed connection is left to the request's own
// time-out, as on TCP.
#include <emscripten/websocket.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/base/Log.h"
#include "net/CSockClientBase.h"
#include "net/CSockClientImpl.h"

namespace {

// The browser socket of each client, and what waits for it to open. Kept out of the object so the
// shared header stays the desktop's.
struct WebSocketState {
    CSockClientBase* owner = nullptr;
    EMSCRIPTEN_WEBSOCKET_T socket = 0;
    bool open = false;
    std::deque<std::vector<uint8_t>> waiting;
};

std::vector<std::pair<const CSockClientImpl*, WebSocketState>>& States() {
    static std::vector<std::pair<const CSockClientImpl*, WebSocketState>> states;
    return states;
}

WebSocketState& StateOf(const CSockClientImpl* client) {
    for (auto& entry : States())
        if (entry.first == client) return entry.second;
    States().emplace_back(client, WebSocketState());
    return States().back().second;
}

void DropState(const CSockClientImpl* client) {
    auto& states = States();
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (it->first == client) {
            states.erase(it);
            return;
        }
    }
}

uint64_t g_connects = 0;

}  // namespace

// The browser's callbacks find their client by the socket handle, so a socket already let go never
// reaches a client again.
namespace {
struct WebSocketEvents {
    static CSockClientImpl* Find(EMSCRIPTEN_WEBSOCKET_T socket) {
        for (auto& entry : States())
            if (entry.second.socket == socket) return const_cast<CSockClientImpl*>(entry.first);
        return nullptr;
    }
    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent* e, void*) {
        CSockClientImpl* client = Find(e->socket);
        if (!client) return EM_TRUE;
        WebSocketState& s = StateOf(client);
        s.open = true;
        while (!s.waiting.empty()) {
            std::vector<uint8_t> bytes = std::move(s.waiting.front());
            s.waiting.pop_front();
            emscripten_websocket_send_binary(s.socket, bytes.data(), uint32_t(bytes.size()));
        }
        return EM_TRUE;
    }
    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void*) {
        CSockClientImpl* client = Find(e->socket);
        if (!client || e->isText) return EM_TRUE;
        CSockClientBase* owner = StateOf(client).owner;
        if (owner && e->numBytes > 0) owner->Recv(e->data, e->numBytes);
        return EM_TRUE;
    }
    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void*) {
        CSockClientImpl* client = Find(e->socket);
        if (!client) return EM_TRUE;
        WebSocketState& s = StateOf(client);
        emscripten_websocket_delete(s.socket);
        s.socket = 0;
        s.open = false;
        s.waiting.clear();
        CSockClientBase* owner = s.owner;
        if (owner) owner->OnDisconnect();
        return EM_TRUE;
    }
};
}  // namespace

CSockClientImpl::CSockClientImpl() = default;

CSockClientImpl::~CSockClientImpl() {
    Destroy();
}

uint64_t CSockClientImpl::GetIterationCount() {
    return 0;
}

uint64_t CSockClientImpl::GetLookupCount() {
    return g_connects;
}

void CSockClientImpl::Create(CSockClientBase* owner) {
    m_owner = owner;
    StateOf(this).owner = owner;
    m_socket = 0;  // "made": bytes may be queued before the connection
}

void CSockClientImpl::Connect(const std::string& host, int port) {
    if (m_socket < 0) return;
    WebSocketState& s = StateOf(this);
    if (s.socket) {
        emscripten_websocket_close(s.socket, 1000, "");
        emscripten_websocket_delete(s.socket);
        s.socket = 0;
        s.open = false;
    }
    m_host = host;
    m_port = port;
    const std::string url = "ws://" + host + ":" + std::to_string(port) + "/";
    EmscriptenWebSocketCreateAttributes attrs;
    emscripten_websocket_init_create_attributes(&attrs);
    attrs.url = url.c_str();
    attrs.protocols = nullptr;
    attrs.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attrs);
    ++g_connects;
    if (socket <= 0) {
        eng::Log("[net] WebSocket to %s could not be made", url.c_str());
        return;
    }
    s.socket = socket;
    emscripten_websocket_set_onopen_callback(socket, nullptr, &WebSocketEvents::OnOpen);
    emscripten_websocket_set_onmessage_callback(socket, nullptr, &WebSocketEvents::OnMessage);
    emscripten_websocket_set_onclose_callback(socket, nullptr, &WebSocketEvents::OnClose);
}

void CSockClientImpl::Send(const void* bytes, size_t length) {
    if (m_socket < 0 || length == 0) return;
    WebSocketState& s = StateOf(this);
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (s.open) {
        emscripten_websocket_send_binary(s.socket, const_cast<uint8_t*>(p), uint32_t(length));
    } else {
        s.waiting.emplace_back(p, p + length);
    }
}

void CSockClientImpl::Disconnect() {
    if (m_socket >= 0) DisconnectCore();
}

void CSockClientImpl::DisconnectCore() {
    m_owner = nullptr;
    m_socket = -1;
    WebSocketState& s = StateOf(this);
    if (s.socket) {
        emscripten_websocket_close(s.socket, 1000, "");
        emscripten_websocket_delete(s.socket);
    }
    DropState(this);
}

void CSockClientImpl::Destroy() {
    DisconnectCore();
}

// The browser writes what was handed to it before a close it is asked for; a request without an
// answer is ended by the server's close, as on TCP, so nothing more is needed here than to keep
// sending what waits for the connection to open.
void CSockClientImpl::CloseWhenSent() {
    m_closeWhenSent = true;
}

bool CSockClientImpl::IsSendQueueEmpty() const {
    auto& states = States();
    for (auto& entry : states) {
        if (entry.first != this) continue;
        const WebSocketState& s = entry.second;
        if (!s.waiting.empty()) return false;
        unsigned long long buffered = 0;
        if (s.open && emscripten_websocket_get_buffered_amount(s.socket, &buffered) == EMSCRIPTEN_RESULT_SUCCESS)
            return buffered == 0;
        return true;
    }
    return true;
}
