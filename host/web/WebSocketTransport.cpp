#include "host/web/WebSocketTransport.h"

#include <emscripten/websocket.h>

#include <algorithm>
#include <utility>

#include "engine/base/Log.h"
#include "net/CSockClientBase.h"

namespace {

// The transports with a browser socket: the browser's callbacks find theirs by the socket handle,
// so a socket already let go never reaches a transport again.
std::vector<WebSocketTransport*>& Live() {
    static std::vector<WebSocketTransport*> live;
    return live;
}

// The WebSocket close code of an orderly end (RFC 6455, 7.4.1).
constexpr unsigned short kNormalClosure = 1000;

// Whether a close event is the server's orderly end of the request.
bool IsOrderlyEnd(const EmscriptenWebSocketCloseEvent& e) {
    return e.wasClean && e.code == kNormalClosure;
}

}  // namespace

std::unique_ptr<CSockTransport> CreateSockTransport() {
    return std::make_unique<WebSocketTransport>();
}

struct WebSocketTransport::Events {
    static WebSocketTransport* Find(EMSCRIPTEN_WEBSOCKET_T socket) {
        for (WebSocketTransport* t : Live())
            if (t->m_socket == socket) return t;
        return nullptr;
    }
    static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent* e, void*) {
        WebSocketTransport* t = Find(e->socket);
        if (!t) return EM_TRUE;
        t->m_open = true;
        while (!t->m_waiting.empty()) {
            std::vector<uint8_t> bytes = std::move(t->m_waiting.front());
            t->m_waiting.pop_front();
            emscripten_websocket_send_binary(t->m_socket, bytes.data(), uint32_t(bytes.size()));
        }
        return EM_TRUE;
    }
    static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void*) {
        WebSocketTransport* t = Find(e->socket);
        if (!t || e->isText) return EM_TRUE;
        if (t->m_owner && e->numBytes > 0) t->m_owner->Recv(e->data, e->numBytes);
        return EM_TRUE;
    }
    static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void*) {
        WebSocketTransport* t = Find(e->socket);
        if (!t) return EM_TRUE;
        emscripten_websocket_delete(t->m_socket);
        t->m_socket = 0;
        t->m_open = false;
        t->m_waiting.clear();
        if (!t->m_owner) return EM_TRUE;
        // Only the server's orderly end, a clean close with 1000, is the close that confirms a
        // request without an answer, as the orderly close of TCP does. Anything else (refused,
        // dropped, reset, or closed with another code because the server could not complete the
        // request) is an abandoned connection, as a refused or reset TCP connection is.
        if (IsOrderlyEnd(*e))
            t->m_owner->OnDisconnect();
        else
            t->m_owner->OnAbandon();
        return EM_TRUE;
    }
};

WebSocketTransport::~WebSocketTransport() {
    Destroy();
}

void WebSocketTransport::Create(CSockClientBase* owner) {
    m_owner = owner;
    m_created = true;  // bytes may be queued before the connection
}

void WebSocketTransport::CloseSocket() {
    if (m_socket) {
        emscripten_websocket_close(m_socket, kNormalClosure, "");
        emscripten_websocket_delete(m_socket);
    }
    m_socket = 0;
    m_open = false;
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void WebSocketTransport::Connect(const std::string& host, int port) {
    if (!m_created) return;
    CloseSocket();
    const std::string url = "ws://" + host + ":" + std::to_string(port) + "/";
    EmscriptenWebSocketCreateAttributes attrs;
    emscripten_websocket_init_create_attributes(&attrs);
    attrs.url = url.c_str();
    attrs.protocols = nullptr;
    attrs.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attrs);
    if (socket <= 0) {
        eng::Log("[net] WebSocket to %s could not be made", url.c_str());
        return;
    }
    m_socket = socket;
    Live().push_back(this);
    emscripten_websocket_set_onopen_callback(socket, nullptr, &Events::OnOpen);
    emscripten_websocket_set_onmessage_callback(socket, nullptr, &Events::OnMessage);
    emscripten_websocket_set_onclose_callback(socket, nullptr, &Events::OnClose);
}

void WebSocketTransport::Send(const void* bytes, size_t length) {
    if (!m_created || length == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (m_open) {
        emscripten_websocket_send_binary(m_socket, const_cast<uint8_t*>(p), uint32_t(length));
    } else {
        m_waiting.emplace_back(p, p + length);
    }
}

void WebSocketTransport::Disconnect() {
    if (!m_created) return;
    m_owner = nullptr;
    m_created = false;
    m_waiting.clear();
    CloseSocket();
}

void WebSocketTransport::Destroy() {
    Disconnect();
}

// The browser writes what was handed to it before a close it is asked for; a request without an
// answer is ended by the server's close, as on TCP, so nothing more is needed here than to keep
// sending what waits for the connection to open.
void WebSocketTransport::CloseWhenSent() {}

bool WebSocketTransport::IsSendQueueEmpty() const {
    if (!m_waiting.empty()) return false;
    unsigned long long buffered = 0;
    if (m_open && emscripten_websocket_get_buffered_amount(m_socket, &buffered) == EMSCRIPTEN_RESULT_SUCCESS)
        return buffered == 0;
    return true;
}
